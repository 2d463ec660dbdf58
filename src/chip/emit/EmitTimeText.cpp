/*
 * Formats hundredths of a second as clock text, working on the magnitude as a 64-bit value so that
 * negating any negative input stays in range.
 */
#include "chip/emit/EmitTimeText.h"

#include "chip/StempelRec.h"

QString EmitTimeText(qint32 hundredths, bool withHundredths)
{
    if (hundredths == kNoTime)
        return {};
    const bool negative = hundredths < 0;
    const qint64 v = negative ? -qint64(hundredths) : qint64(hundredths);
    const qint64 secs = v / 100;
    // Example: 366150 gives 3661 seconds, "1:01:01", and ",50" appended when hundredths are
    // wanted.
    const qint64 h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
    QString text = h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    if (withHundredths)
        text += QStringLiteral(",%1").arg(v % 100, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}
