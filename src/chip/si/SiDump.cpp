// Protocol dumps of a read card and of an online punch (debug mode only).

#include "chip/si/SiTreiber.h"

#include "chip/si/SiOnlineStempel.h"

#include <QTime>

namespace {

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// Hundredths since midnight as a clock time; markers show as dashes.
QString punchTime(qint32 zeit, bool withHundredths)
{
    if (!IsRealTime(zeit))
        return withHundredths ? QStringLiteral("--:--:--,--") : QStringLiteral("--:--:--");
    // 4512345 hundredths are 45123 s, which prints as 12:32:03,45.
    const int s = zeit / 100;
    QString t = QStringLiteral("%1:%2:%3")
                    .arg(s / 3600, 2, 10, QLatin1Char('0'))
                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(s % 60, 2, 10, QLatin1Char('0'));
    if (withHundredths)
        t += QStringLiteral(",%1").arg(zeit % 100, 2, 10, QLatin1Char('0'));
    return t;
}

} // namespace

// An invalid card gets only one line, with its number and version.
void TSITreiber::DumpCard(const TSIControlCard& c)
{
    // A blank line separates each dump.
    WritetoProtokoll(QString());
    if (!c.IsValid()) {
        WritetoProtokoll(now() + QStringLiteral(" ********** SICard no. ") + QString::number(c.ChipNr)
                         + QStringLiteral(" Version ") + QString::number(c.SCVersion) + QStringLiteral(" Invalid!!"));
        return;
    }
    // For SIAC cards every time shows hundredths, not just start and finish.
    const bool siac = IsSIACCard();
    WritetoProtokoll(now() + QStringLiteral(" ---------- SICard no. ") + QString::number(c.ChipNr));
    WritetoProtokoll(QStringLiteral("Version ") + QString::number(c.SCVersion) + (siac ? QStringLiteral("  SIAC") : QString()));
    const auto rec = [&](const TStempelRec& r, bool fine) {
        return QString::number(r.CodeNr) + QLatin1Char(' ') + punchTime(r.CodeZeit, fine || siac);
    };
    WritetoProtokoll(QStringLiteral("Clear: ") + rec(c.ClearStempel, false) + QStringLiteral("  Check: ")
                     + rec(c.CHeckStempel, false));
    WritetoProtokoll(QStringLiteral("Start: ") + rec(c.StartStempel, true) + QStringLiteral("  Finish: ")
                     + rec(c.ZielStempel, true));
    // The pointer offset here matches PunchCount but has no clamp, so the printed count is the raw
    // value; the loop below caps entries at TPostenArray::Count.
    const int n = c.SCVersion == 5 ? int(c.PostenZeiger) - 1 : int(c.PostenZeiger);
    WritetoProtokoll(QStringLiteral("No of punches: ") + QString::number(n));
    QString line;
    int inLine = 0;
    // Posten are indexed from 1, seven to a line; a partial last line is written after the loop.
    for (int i = 1; i <= qMin(n, TPostenArray::Count); ++i) {
        line += QStringLiteral("  ") + rec(c.Posten[i], false);
        if (++inLine == 7) {
            WritetoProtokoll(line);
            line.clear();
            inLine = 0;
        }
    }
    if (inLine > 0)
        WritetoProtokoll(line);
}

void TSITreiber::DumpPunch()
{
    // Dumps the newest list item, and nothing when there is no list or that item is not an online
    // punch.
    const auto item = PunchListe ? PunchListe->GetLastItem() : nullptr;
    const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get());
    if (!p)
        return;
    DumpPunch(*p, PunchListe->GetCount());
}

void TSITreiber::DumpPunch(const TBaseOnlineStempel& p, qint32 waiting)
{
    // The number after the arrow is the list's item count at dump time.
    WritetoProtokoll(now() + QStringLiteral(" ---------- SICard no. ") + QString::number(p.ChipNr) + QStringLiteral("   ->")
                     + QString::number(waiting));
    WritetoProtokoll(QStringLiteral("Codeno ") + QString::number(p.CodeNr) + QStringLiteral("  Time ")
                     + QString::number(p.CodeTag) + QLatin1Char(' ') + punchTime(p.CodeZeit, true));
}
