#include "ServerCard.h"

#include "chip/ByteOrder.h"
#include "chip/ControlCard.h"
#include "chip/StempelRec.h"
#include "chip/si/SIControlCard.h"

namespace {

// Emit codes from this one up are finish controls.
constexpr quint16 kEmitFinishFloor = 240;
constexpr int kEmitRecSize = 2512;

std::optional<qint32> TimeOf(const TStempelRec& r)
{
    if (!IsRealTime(r.CodeZeit))
        return std::nullopt;
    return r.CodeZeit;
}

// The Emit record's shared head (number, start number, 200 punches), read
// here until the Emit card class offers its own ReadFromRec.
TServerCard DecodeEmitShared(QByteArrayView rec, QList<TStempelRec>& posten)
{
    TServerCard card;
    card.code = 22;
    card.ChipNr = bytes::readI32le(rec, TBaseControlCard::OffChipNr);
    card.StartNr = bytes::readI32le(rec, TBaseControlCard::OffStartNr);
    for (int i = 0; i < TPostenArray::Count; ++i)
        posten << TStempelRec::ReadFrom(rec, TBaseControlCard::OffPosten + i * TStempelRec::Size);
    return card;
}

} // namespace

std::optional<TServerCard> DecodeCardRecord(int code, const QByteArray& record, QString& error)
{
    const int expected = code == 21 ? TSIControlCard::RecSize : code == 22 ? kEmitRecSize : -1;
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
        TServerCard card;
        card.code = code;
        card.ChipNr = si.ChipNr;
        card.StartNr = si.StartNr;
        card.start = TimeOf(si.StartStempel);
        card.finish = TimeOf(si.ZielStempel);
        // Every real punch counts; invalid punches carry code 0.
        for (int i = 1; i <= TPostenArray::Count; ++i)
            if (si.Posten[i].CodeNr != 0)
                card.controls << si.Posten[i].CodeNr;
        return card;
    }
    QList<TStempelRec> posten;
    TServerCard card = DecodeEmitShared(record, posten);
    // Emit cards keep start (code 0, first entry) and finish among the punches.
    if (posten.first().CodeNr == 0)
        card.start = TimeOf(posten.first());
    for (const TStempelRec& p : posten) {
        if (p.CodeNr >= kEmitFinishFloor) {
            if (!card.finish)
                card.finish = TimeOf(p);
        } else if (p.CodeNr != 0) {
            card.controls << p.CodeNr;
        }
    }
    return card;
}
