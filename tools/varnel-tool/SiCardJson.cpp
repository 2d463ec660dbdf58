/*
 * Turns a decoded SPORTident card into a JSON object keyed by the card's own field names. Each
 * punch appears as CodeNr, CodeTag and CodeZeit, and the name fields are read as Latin-1. The same
 * fields appear twice: at the top level, and again inside a "card" member that also carries
 * "system":"si".
 */
#include "SiCardJson.h"

#include <QJsonArray>

namespace {

// Only code number, day and time are kept; any other fields of the record are left out.
QJsonObject punch(const TStempelRec& r)
{
    return QJsonObject{{QStringLiteral("CodeNr"), int(r.CodeNr)},
                       {QStringLiteral("CodeTag"), r.CodeTag},
                       {QStringLiteral("CodeZeit"), r.CodeZeit}};
}

// Names are single-byte text from the card; shown as Latin-1.
QString text(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

} // namespace

QJsonObject SiCardToJson(const TSIControlCard& c)
{
    QJsonArray posten;
    // Punches are read from index 1 through PunchCount, so index 0 never appears. A count of 0
    // gives an empty array.
    for (int i = 1; i <= c.PunchCount(); ++i)
        posten.append(punch(c.Posten[i]));
    const QJsonObject fields{
        {QStringLiteral("SCVersion"), int(c.SCVersion)},
        {QStringLiteral("ChipNr"), c.ChipNr},
        {QStringLiteral("StartNr"), c.StartNr},
        {QStringLiteral("SNrKarte"), c.SNrKarte},
        {QStringLiteral("DatenSIKartenNr"), c.DatenSIKartenNr},
        {QStringLiteral("SNrSerie"), int(c.SNrSerie)},
        {QStringLiteral("QuellCodeNr"), int(c.QuellCodeNr)},
        {QStringLiteral("PostenZeiger"), int(c.PostenZeiger)},
        {QStringLiteral("PointerOK"), c.PointerOK},
        {QStringLiteral("ClearStempel"), punch(c.ClearStempel)},
        {QStringLiteral("CHeckStempel"), punch(c.CHeckStempel)},
        {QStringLiteral("StartStempel"), punch(c.StartStempel)},
        {QStringLiteral("ZielStempel"), punch(c.ZielStempel)},
        {QStringLiteral("LastpostenStempel"), punch(c.LastpostenStempel)},
        {QStringLiteral("Nachname"), text(c.Nachname)},
        {QStringLiteral("Vorname"), text(c.Vorname)},
        {QStringLiteral("Posten"), posten},
    };
    // Cards of both systems come as {"card":{"system":...}}; the fields also
    // stay at the top, where scripts written for the older form read them.
    QJsonObject card = fields;
    card.insert(QStringLiteral("system"), QStringLiteral("si"));
    // line is copied from fields before "card" is inserted, so the nested card holds no "card" of
    // its own.
    QJsonObject line = fields;
    line.insert(QStringLiteral("card"), card);
    return line;
}
