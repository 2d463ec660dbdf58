/*
 * Turns a station's card record into a TServerCard after checking its size against the message
 * code. SI records take start and finish from their own stamps. Emit records find start and finish
 * among the punches.
 */
#include "ServerCard.h"

#include "chip/emit/EmitControlCard.h"
#include "chip/si/SiControlCard.h"

namespace {

// Emit codes from this one up are finish controls.
constexpr quint16 kEmitFinishFloor = 240;

// IsRealTime rejecting CodeZeit gives no value here, and Answer later reports that as a missing
// start or finish.
std::optional<qint32> TimeOf(const TStempelRec& r)
{
    if (!IsRealTime(r.CodeZeit))
        return std::nullopt;
    return r.CodeZeit;
}

TServerCard FromBase(int code, const TBaseControlCard& c)
{
    TServerCard card;
    card.code = code;
    card.ChipNr = c.ChipNr;
    card.StartNr = c.StartNr;
    return card;
}

} // namespace

std::optional<TServerCard> DecodeCardRecord(int code, const QByteArray& record, QString& error)
{
    // Code 21 expects an SI record and 22 an Emit record; any other code gets -1 and is refused
    // before the size is checked.
    const int expected = code == 21 ? TSIControlCard::RecSize : code == 22 ? TEmitControlCard::RecSize : -1;
    if (expected < 0) {
        error = QStringLiteral("unknown card code %1").arg(code);
        return std::nullopt;
    }
    if (record.size() != expected) {
        error = QStringLiteral("card record of %1 bytes, expected %2").arg(record.size()).arg(expected);
        return std::nullopt;
    }
    if (code == 21) {
        TSIControlCard si;
        si.ReadFromRec(record);
        TServerCard card = FromBase(code, si);
        card.start = TimeOf(si.StartStempel);
        card.finish = TimeOf(si.ZielStempel);
        // Every real punch counts; invalid punches carry code 0.
        for (int i = 1; i <= TPostenArray::Count; ++i)
            if (si.Posten[i].CodeNr != 0)
                card.controls << si.Posten[i].CodeNr;
        return card;
    }
    TEmitControlCard em;
    em.ReadFromRec(record);
    TServerCard card = FromBase(code, em);
    // Emit cards keep start (code 0, first entry) and finish among the punches.
    if (em.Posten[1].CodeNr == 0)
        card.start = TimeOf(em.Posten[1]);
    for (int i = 1; i <= TPostenArray::Count; ++i) {
        const TStempelRec& p = em.Posten[i];
        if (p.CodeNr >= kEmitFinishFloor) {
            // The first finish-range code that has a real time sets finish, and a later one does
            // not overwrite it.
            if (!card.finish)
                card.finish = TimeOf(p);
        } else if (p.CodeNr != 0) {
            card.controls << p.CodeNr;
        }
    }
    return card;
}
