#include "ServerCard.h"

#include "chip/ByteOrder.h"
#include "chip/ControlCard.h"
#include "chip/StempelRec.h"

namespace {

// Emit codes from this one up are finish controls.
constexpr quint16 kEmitFinishFloor = 240;
// Where the SPORTident record keeps its start and finish punches.
constexpr int kSIStartRec = 2468;
constexpr int kSIFinishRec = 2480;

std::optional<qint32> TimeOf(const TStempelRec& r)
{
    if (!IsRealTime(r.CodeZeit))
        return std::nullopt;
    return r.CodeZeit;
}

// The part both records share: number, start number and the 200 punches.
TServerCard DecodeShared(int code, QByteArrayView rec, QList<TStempelRec>& posten)
{
    TServerCard card;
    card.code = code;
    card.ChipNr = bytes::readI32le(rec, TBaseControlCard::OffChipNr);
    card.StartNr = bytes::readI32le(rec, TBaseControlCard::OffStartNr);
    for (int i = 0; i < TPostenArray::Count; ++i)
        posten << TStempelRec::ReadFrom(rec, TBaseControlCard::OffPosten + i * TStempelRec::Size);
    return card;
}

} // namespace

std::optional<TServerCard> DecodeCardRecord(int code, const QByteArray& record, QString& error)
{
    const int expected = code == 21 ? kSIRecordSize : code == 22 ? kEmitRecordSize : -1;
    if (expected < 0) {
        error = QStringLiteral("unknown card code %1").arg(code);
        return std::nullopt;
    }
    if (record.size() != expected) {
        error = QStringLiteral("card record of %1 bytes, expected %2").arg(record.size()).arg(expected);
        return std::nullopt;
    }
    QList<TStempelRec> posten;
    TServerCard card = DecodeShared(code, record, posten);
    if (code == 21) {
        card.start = TimeOf(TStempelRec::ReadFrom(record, kSIStartRec));
        card.finish = TimeOf(TStempelRec::ReadFrom(record, kSIFinishRec));
        for (const TStempelRec& p : posten)
            if (p.CodeNr != 0)
                card.controls << p.CodeNr;
        return card;
    }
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
