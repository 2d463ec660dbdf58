#pragma once
// The punch record shared by cards and online punches, and the transfer form
// of one online punch. Both travel little-endian, byte for byte.

#include <QByteArray>
#include <QByteArrayView>

// Times are hundredths of a second; values from this one up are markers.
constexpr qint32 kTimeMarkerFloor = 360000000;
constexpr qint32 kNoTime = 360000001;
constexpr qint32 kInvalidPunchTime = 360000101;

inline bool IsRealTime(qint32 codeZeit)
{
    return codeZeit >= 0 && codeZeit < kTimeMarkerFloor;
}

struct TStempelRec {
    static constexpr int Size = 12;

    quint16 CodeNr = 0;  // 0 = no punch / invalid punch
    qint32 CodeTag = 0;  // 0 = Sunday ... 6 = Saturday, -1 unknown
    qint32 CodeZeit = 0; // hundredths of a second, or a marker

    void WriteTo(QByteArray& rec, qsizetype at) const;
    static TStempelRec ReadFrom(QByteArrayView rec, qsizetype at);

    bool operator==(const TStempelRec&) const = default;
};

struct TOnlineStempelRec {
    static constexpr int Size = 36;
    static constexpr int ClientNameMax = 20;

    QByteArray ClientName; // at most 20 single-byte characters
    quint8 opTyp = 0;
    quint16 CodeNr = 0;
    qint32 ChipNr = 0;
    qint32 CodeTag = 0;
    qint32 CodeZeit = 0;

    QByteArray ToBytes() const;
    static TOnlineStempelRec FromBytes(QByteArrayView rec);
};
