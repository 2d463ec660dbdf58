/*
 * Serialises punch records little-endian at fixed offsets. A TStempelRec takes 12 bytes: code, two
 * zero padding bytes, day and time. The 36-byte online record starts with a length byte and up to
 * 20 name bytes, then holds opTyp at 21, code at 22, chip at 24, day at 28 and time at 32.
 */
#include "chip/StempelRec.h"

#include "chip/ByteOrder.h"

void TStempelRec::WriteTo(QByteArray& rec, qsizetype at) const
{
    bytes::writeU16le(rec, at, CodeNr);
    bytes::writeU16le(rec, at + 2, 0);
    bytes::writeI32le(rec, at + 4, CodeTag);
    bytes::writeI32le(rec, at + 8, CodeZeit);
}

TStempelRec TStempelRec::ReadFrom(QByteArrayView rec, qsizetype at)
{
    TStempelRec r;
    r.CodeNr = bytes::readU16le(rec, at);
    r.CodeTag = bytes::readI32le(rec, at + 4);
    r.CodeZeit = bytes::readI32le(rec, at + 8);
    return r;
}

QByteArray TOnlineStempelRec::ToBytes() const
{
    QByteArray rec(Size, '\0');
    // Longer names are cut to 20 bytes, and the unused name bytes stay zero.
    const QByteArray name = ClientName.left(ClientNameMax);
    bytes::writeU8(rec, 0, quint8(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i)
        rec[1 + i] = name[i];
    bytes::writeU8(rec, 21, opTyp);
    bytes::writeU16le(rec, 22, CodeNr);
    bytes::writeI32le(rec, 24, ChipNr);
    bytes::writeI32le(rec, 28, CodeTag);
    bytes::writeI32le(rec, 32, CodeZeit);
    return rec;
}

TOnlineStempelRec TOnlineStempelRec::FromBytes(QByteArrayView rec)
{
    TOnlineStempelRec r;
    // The name takes no more than 20 bytes and no more than the bytes that follow the length byte.
    const int len = qMin<int>(bytes::u8(rec, 0), ClientNameMax);
    r.ClientName = QByteArray(rec.data() + 1, qMin<qsizetype>(len, qMax<qsizetype>(0, rec.size() - 1)));
    r.opTyp = bytes::u8(rec, 21);
    r.CodeNr = bytes::readU16le(rec, 22);
    r.ChipNr = bytes::readI32le(rec, 24);
    r.CodeTag = bytes::readI32le(rec, 28);
    r.CodeZeit = bytes::readI32le(rec, 32);
    return r;
}
