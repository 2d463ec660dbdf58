// Protocol dumps of what the Emit driver read.

#include "chip/emit/EmitTreiber.h"

#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitOnlineStempel.h"
#include "chip/emit/EmitTimeText.h"
#include "i18n/Translate.h"

#include <QLocale>
#include <QTime>

namespace {
// Zero or any value ToDateTime rejects prints as "0"; other values use the locale's short
// date-time form.
QString dateTimeText(double v)
{
    const QDateTime dt = emitdt::ToDateTime(v);
    return dt.isValid() ? QLocale().toString(dt, QLocale::ShortFormat) : QStringLiteral("0");
}
QString flag(bool b)
{
    // True prints as "-1" and false as "0".
    return b ? QStringLiteral("-1") : QStringLiteral("0");
}
} // namespace

void TEmitTreiber::DumpCard(const TEmitControlCard& card)
{
    // Nothing is logged unless DebugShowCalc is set; the card is framed by blank lines.
    if (!DebugShowCalc)
        return;
    WritetoProtokoll(QString());
    WritetoProtokoll(QStringLiteral("---------- ECard no. %1  %2/%3").arg(card.ChipNr).arg(card.ProdWeek).arg(card.ProdYear));
    WritetoProtokoll(QStringLiteral("Device ") + EmitTypeName(card.emTyp, IsRadioControl)
                     + QStringLiteral(" Id %1  Timestamp ").arg(card.MTRId) + dateTimeText(card.TimeStamp));
    WritetoProtokoll(QString::fromLatin1(card.InfoStr));
    QString line;
    // Posten is indexed from 1 to Count, seven entries per protocol line. The i == Count test
    // flushes a last partial line, so with a Count of 10 the lines would break after entries 7 and
    // 10.
    for (int i = 1; i <= TPostenArray::Count; ++i) {
        line += QStringLiteral("  %1 ").arg(card.Posten[i].CodeNr) + EmitTimeText(card.Posten[i].CodeZeit);
        if (i % 7 == 0 || i == TPostenArray::Count) {
            WritetoProtokoll(line);
            line.clear();
        }
    }
    WritetoProtokoll(QString());
}

void TEmitTreiber::DumpOnlinePunch(const TOnlineItemPtr& item)
{
    const auto* p = dynamic_cast<const TEmitOnlineStempel*>(item.get());
    // Items that are not TEmitOnlineStempel print nothing, just as when DebugShowCalc is off.
    if (!DebugShowCalc || !p)
        return;
    // opTyp 255 is logged as a time from the station rather than as a card punch.
    if (p->opTyp == 255)
        WritetoProtokoll(QStringLiteral("---------- Time from ETS/ECB --------------"));
    else
        WritetoProtokoll(QStringLiteral("---------- ECard/Emitag no. %1  %2/%3").arg(p->ChipNr).arg(p->ProdWeek).arg(p->ProdYear));
    WritetoProtokoll(QStringLiteral("Codeno %1  Time ").arg(p->CodeNr) + dateTimeText(p->Uhrzeit));
}

void TEmitTreiber::DumpTimePunch(const TOnlineItemPtr& item)
{
    const auto* p = dynamic_cast<const TTimeOnlineStempel*>(item.get());
    if (!DebugShowCalc || !p)
        return;
    WritetoProtokoll(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat)
                     + QStringLiteral(" ---------- Startno. %1 Leg %2").arg(p->StartNr).arg(p->LNr));
    // zTyp 1 is labelled Start and any other value Ziel, both passed through Translate.
    WritetoProtokoll(Translate(p->zTyp == 1 ? QStringLiteral("Start") : QStringLiteral("Ziel")) + QStringLiteral("  Time ")
                     + EmitTimeText(p->CodeZeit, true));
}

void TEmitTreiber::DumpMTRStatus()
{
    if (!DebugShowCalc)
        return;
    const TMTRStatusRec& s = MTRStatus;
    // The device name comes from EmitTypeName for type 1 together with IsRadioControl.
    WritetoProtokoll(QStringLiteral("***** Status Device ") + EmitTypeName(1, IsRadioControl)
                     + QStringLiteral(" Id %1  Time ").arg(s.MTRId) + dateTimeText(s.CurrentTime));
    WritetoProtokoll(QStringLiteral("Batt %1 RecPac %2 OldPac %3 CurrSess %4")
                         .arg(s.BatteryStatus)
                         .arg(s.RecentPackage)
                         .arg(s.OldestPackage)
                         .arg(s.CurrentSessionStart));
    QString prev = QStringLiteral("PrevSess");
    // All previous session starts go on one line after "PrevSess".
    for (qint32 v : s.PrevSessionStart)
        prev += QStringLiteral(" %1").arg(v);
    WritetoProtokoll(prev);
}

void TEmitTreiber::DumpEmitagStatus()
{
    if (!DebugShowCalc)
        return;
    const TEmitagStatusRec& s = EmitagStatus;
    // Date and time are stored as separate day values and converted separately; only the date part
    // of one and the time part of the other are shown. A value of exactly 0, including a time of
    // midnight, prints as "0".
    const QDateTime date = emitdt::ToDateTime(s.CurrentDate);
    const QDateTime time = emitdt::ToDateTime(s.CurrentTime);
    WritetoProtokoll(QStringLiteral("***** Status Device ") + EmitTypeName(5, IsRadioControl) + QStringLiteral(" Type ")
                     + QString::fromLatin1(s.EmitagTyp) + QStringLiteral(" SW-Ver ") + QString::fromLatin1(s.SWVersion));
    WritetoProtokoll(QStringLiteral("SerNo %1 DAte ").arg(s.EmitagId)
                     + (date.isValid() ? QLocale().toString(date.date(), QLocale::ShortFormat) : QStringLiteral("0"))
                     + QStringLiteral(" Time ")
                     + (time.isValid() ? QLocale().toString(time.time(), QLocale::ShortFormat) : QStringLiteral("0")));
    WritetoProtokoll(QStringLiteral("CodeNo %1 Incidents ").arg(s.CodeNr) + QString::fromLatin1(s.Incidents));
    WritetoProtokoll(QStringLiteral("Battery %1V %2%").arg(s.BatteryVolt).arg(s.BatteryPercent));
    // Each status flag prints as -1 or 0 through flag.
    WritetoProtokoll(QStringLiteral("Loop1:") + flag(s.Loop1OK) + QStringLiteral(" Loop2:") + flag(s.Loop2OK)
                     + QStringLiteral(" Radio:") + flag(s.RadioOK) + QStringLiteral(" GPRS:") + flag(s.GprsOK));
}
