/*
 * Writes and reads the head that both card records share. Chip number, start number and running
 * number sit at fixed little-endian offsets, followed by 200 twelve-byte punches from OffPosten.
 * The two bytes after LNr are written as zero and skipped when reading.
 */
#include "chip/ControlCard.h"

#include "chip/ByteOrder.h"

void TBaseControlCard::WriteBaseToRec(QByteArray& rec) const
{
    bytes::writeI32le(rec, OffChipNr, ChipNr);
    bytes::writeI32le(rec, OffStartNr, StartNr);
    bytes::writeU16le(rec, OffLNr, LNr);
    bytes::writeU16le(rec, OffLNr + 2, 0);
    for (int i = 1; i <= TPostenArray::Count; ++i)
        Posten[i].WriteTo(rec, OffPosten + (i - 1) * TStempelRec::Size);
}

void TBaseControlCard::ReadBaseFromRec(QByteArrayView rec)
{
    ChipNr = bytes::readI32le(rec, OffChipNr);
    StartNr = bytes::readI32le(rec, OffStartNr);
    LNr = bytes::readU16le(rec, OffLNr);
    for (int i = 1; i <= TPostenArray::Count; ++i)
        Posten[i] = TStempelRec::ReadFrom(rec, OffPosten + (i - 1) * TStempelRec::Size);
}
