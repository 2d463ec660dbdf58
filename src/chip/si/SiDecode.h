#pragma once
// Decoding rules shared by the card read-out and the punch records: card and
// code numbers, punch times with their markers, and the card type table.

#include "chip/StempelRec.h"

#include <QByteArray>
#include <QByteArrayView>

namespace si {

// Markers of this driver beyond the common ones.
constexpr qint32 kSpecialTimeBase = 360000099; // also: a time word the card left blank

struct PunchTime {
    qint32 CodeTag = 0;
    qint32 CodeZeit = 0;
};

// Card number from four bytes; the hint picks the numbering (5 or 6; 0 lets
// the series byte b decide).
qint32 CardNumber(quint8 a, quint8 b, quint8 c, quint8 e, int hint);
// Bits 6 and 7 of TD extend the code beyond 255.
quint16 CodeNumber(quint8 TD, quint8 x);
PunchTime DecodePunchTime(quint8 TD, quint8 hi, quint8 lo);
qint32 SpecialTime(quint16 w);
// SICard 5 time words: no afternoon flag, no weekday.
qint32 SI5TimeWord(quint16 w);
TStempelRec DecodePunch(quint8 TD, quint8 x, quint16 w);
// Start, finish, check and clear records: code 0 allowed; TD bit 7 turns x
// into a fraction of a second.
TStempelRec DecodeSpecialPunch(quint8 TD, quint8 x, quint16 w);
// Record of 4 bytes at the offset: TD, x, time high, time low.
TStempelRec DecodePunchAt(QByteArrayView image, qsizetype at);
TStempelRec DecodeSpecialPunchAt(QByteArrayView image, qsizetype at);

// Card type byte of the 8 and 10 families to the version code; 0 = unknown.
quint8 CardTypeToVersion(quint8 cardType);
// Version 10 with a number in the SIAC range.
bool IsSIACCard(quint8 version, qint32 number);
// Names: the bytes as single-byte characters, control and blank bytes trimmed
// at both ends.
QByteArray TextField(QByteArrayView image, qsizetype at, qsizetype count);

} // namespace si
