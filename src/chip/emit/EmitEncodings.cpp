/*
 * Low-level helpers for Emit messages: little-endian field reads, production-year and MTR clock
 * conversion, strict integer parsing, the time texts of emiTag and ETR lines, trimming, tab field
 * splitting and the 8-bit sum used for check bytes. Time texts are read at fixed 1-based positions
 * through numberAt. The parsers return 0 or kNoTime on a malformed field rather than reporting an
 * error.
 */
#include "chip/emit/EmitEncodings.h"

#include "chip/ByteOrder.h"
#include "chip/StempelRec.h"
#include "chip/emit/EmitDateTime.h"
#include "platform/Allgemein.h"

#include <QDate>

namespace emitenc {

qint32 LittleEndian(QByteArrayView msg, qsizetype at, int len)
{
    // Only 2 to 4 bytes lying inside msg are read; anything else returns 0.
    if (at < 0 || len < 2 || len > 4 || at + len > msg.size())
        return 0;
    quint32 v = 0;
    // Bytes are assembled from the highest offset down, with no sign extension for 3 bytes: B0 2E
    // 03 gives 208560, and FF FF FF FF gives -1.
    for (int i = len - 1; i >= 0; --i)
        v = (v << 8) | bytes::u8(msg, at + i);
    return qint32(v);
}

qint32 ProdYear(quint8 y)
{
    // 19 gives 2019, and 95 gives 1995.
    return y <= 90 ? 2000 + y : 1900 + y;
}

double MtrClock(QByteArrayView six)
{
    if (six.size() != 6)
        return 0.0;
    bool allZero = true;
    for (char c : six)
        allZero = allZero && c == 0;
    // Six zero bytes mean no clock; an impossible date or time also yields 0.
    if (allZero)
        return 0.0;
    const int y = ProdYear(quint8(six[0]));
    const QDate date(y, quint8(six[1]), quint8(six[2]));
    const int h = quint8(six[3]), m = quint8(six[4]), s = quint8(six[5]);
    if (!date.isValid() || h > 23 || m > 59 || s > 59)
        return 0.0;
    return emitdt::FromDate(date) + emitdt::FromTime(h, m, s, 0);
}

bool ParseInt(const QByteArray& text, qint32& value)
{
    if (text.isEmpty())
        return false;
    // Only an optional sign followed by digits is accepted, so "", "+" and " 12" fail while "+12"
    // gives 12. Values outside the int32 range fail as well.
    qsizetype i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size())
        return false;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = qint32(v);
    return true;
}

qint32 IntOr(const QByteArray& text, qint32 fallback)
{
    qint32 v = 0;
    return ParseInt(text, v) ? v : fallback;
}

namespace {
// Number at 1-based positions [from, from+len); false when not a plain number.
bool numberAt(const QByteArray& text, int from, int len, qint32& v)
{
    const QByteArray part = AnsiCopy(text, from, len);
    // Signs are refused here, so a field such as "-5" counts as malformed.
    if (part.isEmpty() || part[0] == '-' || part[0] == '+')
        return false;
    return ParseInt(part, v);
}
} // namespace

double RunTimeOfDay(const QByteArray& text)
{
    // The separators at positions 3, 6 and 9 are not checked; "12:30:05.250" gives FromTime(12,
    // 30, 5, 250).
    if (text.size() != 12 || text == QByteArray(12, ' ') || text == QByteArray(12, '0'))
        return 0.0;
    qint32 h, m, s, ms;
    if (!numberAt(text, 1, 2, h) || !numberAt(text, 4, 2, m) || !numberAt(text, 7, 2, s)
        || !numberAt(text, 10, 3, ms))
        return 0.0;
    if (h > 23 || m > 59 || s > 59)
        return 0.0;
    return emitdt::FromTime(h, m, s, ms);
}

qint32 RunTimeHundredths(const QByteArray& text)
{
    if (text.size() < 12)
        return kNoTime;
    QByteArray t = text;
    // Two-digit hours are widened to three by prepending '0'. "01:02:05.250" becomes
    // "001:02:05.250", giving 360000 + 12000 + 500 + 25 = 372525.
    if (t.indexOf(':') == 2)
        t.prepend('0');
    if (t.indexOf(':') != 3)
        return kNoTime;
    qint32 h, m, s, z;
    if (!numberAt(t, 1, 3, h) || !numberAt(t, 5, 2, m) || !numberAt(t, 8, 2, s) || !numberAt(t, 11, 3, z))
        return kNoTime;
    return h * 360000 + m * 6000 + s * 100 + z / 10;
}

qint32 EtrTimeHundredths(const QByteArray& text)
{
    if (text.size() != 10)
        return kNoTime;
    qint32 m, s, z;
    // Minutes are unbounded: "012:34.567" gives 72000 + 3400 + 56 = 75456.
    if (!numberAt(text, 1, 3, m) || !numberAt(text, 5, 2, s) || !numberAt(text, 8, 3, z))
        return kNoTime;
    if (s >= 60)
        return kNoTime;
    return m * 6000 + s * 100 + z / 10;
}

double EtrTimeOfDay(const QByteArray& text)
{
    if (text.size() != 10 || text == QByteArray(10, ' ') || text == QByteArray(10, '0'))
        return 0.0;
    qint32 mmm, s, z;
    if (!numberAt(text, 1, 3, mmm) || !numberAt(text, 5, 2, s) || !numberAt(text, 8, 3, z))
        return 0.0;
    // Minutes beyond 59 roll into hours, so "125:10.500" is 2 h 5 m 10 s 500 ms. A result past 23
    // hours yields 0.
    const int h = mmm / 60, m = mmm % 60;
    if (h > 23 || s > 59)
        return 0.0;
    return emitdt::FromTime(h, m, s, z);
}

QByteArray Trim(const QByteArray& text)
{
    qsizetype b = 0, e = text.size();
    // Any byte <= 0x20 counts as blank here, NUL and other control bytes included.
    while (b < e && quint8(text[b]) <= 0x20)
        ++b;
    while (e > b && quint8(text[e - 1]) <= 0x20)
        --e;
    return text.mid(b, e - b);
}

QList<QByteArray> SplitFields(const QByteArray& frame)
{
    QList<QByteArray> fields;
    // Only a real STX and ETX are frame bytes: a frame without them keeps
    // every byte of its first and last field.
    QByteArrayView inner(frame);
    if (!inner.isEmpty() && inner.front() == STX)
        inner = inner.sliced(1);
    if (!inner.isEmpty() && inner.back() == ETX)
        inner = inner.chopped(1);
    QByteArray current;
    for (char c : inner) {
        if (c == TAB) {
            fields << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Empty fields between tabs are kept, but an empty last field is dropped: "a\t\tb" gives a,
    // "", b while "a\t" gives only a.
    if (!current.isEmpty())
        fields << current;
    return fields;
}

quint8 Sum(QByteArrayView msg, qsizetype from, qsizetype to)
{
    quint32 s = 0;
    // to is inclusive and clamped to the buffer, and a negative from starts at 0; a to below from
    // sums nothing and gives 0.
    for (qsizetype i = qMax<qsizetype>(from, 0); i <= to && i < msg.size(); ++i)
        s += quint8(msg[i]);
    return quint8(s & 0xFF);
}

} // namespace emitenc
