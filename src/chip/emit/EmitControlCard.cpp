/*
 * Writes a TEmitControlCard to and reads it from its fixed 2512-byte record. The base part goes
 * through WriteBaseToRec and ReadBaseFromRec, and the Emit fields sit at fixed offsets in
 * little-endian form. Both WriteToRec overloads share one layout; the one without a buffer starts
 * from zeros.
 */
#include "chip/emit/EmitControlCard.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitEncodings.h"

QByteArray TEmitControlCard::WriteToRec() const
{
    QByteArray rec(RecSize, '\0');
    WriteToRec(rec);
    return rec;
}

void TEmitControlCard::WriteToRec(QByteArray& rec) const
{
    // A shorter buffer is grown with zeros, while a longer one keeps its extra bytes.
    if (rec.size() < RecSize)
        rec.append(QByteArray(RecSize - rec.size(), '\0'));
    WriteBaseToRec(rec);
    bytes::writeU8(rec, OffEmTyp, emTyp);
    bytes::writeI32le(rec, OffMTRId, MTRId);
    bytes::writeF64le(rec, OffTimeStamp, TimeStamp);
    bytes::writeU8(rec, OffProdWeek, ProdWeek);
    bytes::writeI32le(rec, OffProdYear, ProdYear);
    bytes::writeI32le(rec, OffSerienNr, SerienNr);
    // InfoStr is space-padded to 64 bytes. ReadFromRec trims bytes <= 0x20 from both ends, so a
    // round trip drops that padding along with any such bytes the text had at its ends.
    const QByteArray text = InfoStr.left(InfoStrSize);
    for (int i = 0; i < InfoStrSize; ++i)
        rec[OffInfoStr + i] = i < text.size() ? text[i] : ' ';
}

void TEmitControlCard::ReadFromRec(QByteArrayView rec)
{
    ReadBaseFromRec(rec);
    emTyp = bytes::u8(rec, OffEmTyp);
    MTRId = bytes::readI32le(rec, OffMTRId);
    TimeStamp = bytes::readF64le(rec, OffTimeStamp);
    ProdWeek = bytes::u8(rec, OffProdWeek);
    ProdYear = bytes::readI32le(rec, OffProdYear);
    SerienNr = bytes::readI32le(rec, OffSerienNr);
    QByteArray text(InfoStrSize, '\0');
    for (int i = 0; i < InfoStrSize; ++i)
        text[i] = char(bytes::u8(rec, OffInfoStr + i));
    InfoStr = emitenc::Trim(text);
}
