#pragma once
// Named readers and writers for multi-byte values. Card memory is big-endian,
// transfer records are little-endian; never cast a struct over bytes.
// Readers take a view and an offset; reading past the end yields 0 bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace bytes {

inline quint8 u8(QByteArrayView b, qsizetype at)
{
    return (at >= 0 && at < b.size()) ? quint8(b[at]) : 0;
}

inline quint16 readU16be(QByteArrayView b, qsizetype at)
{
    return quint16((u8(b, at) << 8) | u8(b, at + 1));
}
inline quint32 readU24be(QByteArrayView b, qsizetype at)
{
    return (quint32(u8(b, at)) << 16) | (quint32(u8(b, at + 1)) << 8) | u8(b, at + 2);
}
inline quint32 readU32be(QByteArrayView b, qsizetype at)
{
    return (quint32(u8(b, at)) << 24) | readU24be(b, at + 1);
}
inline quint16 readU16le(QByteArrayView b, qsizetype at)
{
    return quint16(u8(b, at) | (u8(b, at + 1) << 8));
}
inline quint32 readU32le(QByteArrayView b, qsizetype at)
{
    return quint32(readU16le(b, at)) | (quint32(readU16le(b, at + 2)) << 16);
}
inline qint32 readI32le(QByteArrayView b, qsizetype at)
{
    return qint32(readU32le(b, at));
}
inline qint16 readI16le(QByteArrayView b, qsizetype at)
{
    return qint16(readU16le(b, at));
}
inline double readF64le(QByteArrayView b, qsizetype at)
{
    quint64 v = quint64(readU32le(b, at)) | (quint64(readU32le(b, at + 4)) << 32);
    double d;
    static_assert(sizeof(d) == sizeof(v));
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// Writers store into an existing buffer, which must be large enough.
inline void writeU8(QByteArray& b, qsizetype at, quint8 v)
{
    b[at] = char(v);
}
inline void writeU16le(QByteArray& b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void writeU32le(QByteArray& b, qsizetype at, quint32 v)
{
    writeU16le(b, at, quint16(v & 0xFFFF));
    writeU16le(b, at + 2, quint16(v >> 16));
}
inline void writeI32le(QByteArray& b, qsizetype at, qint32 v)
{
    writeU32le(b, at, quint32(v));
}
inline void writeI16le(QByteArray& b, qsizetype at, qint16 v)
{
    writeU16le(b, at, quint16(v));
}
inline void writeF64le(QByteArray& b, qsizetype at, double d)
{
    quint64 v;
    std::memcpy(&v, &d, sizeof v);
    writeU32le(b, at, quint32(v & 0xFFFFFFFFu));
    writeU32le(b, at + 4, quint32(v >> 32));
}
inline void writeU16be(QByteArray& b, qsizetype at, quint16 v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

} // namespace bytes
