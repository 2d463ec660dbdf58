#pragma once
// Number, time and text encodings shared by the Emit card and punch readers.
// Pure functions over bytes; nothing here throws.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace emitenc {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char TAB = 0x09;
constexpr char CR = 0x0D;
constexpr char LF = 0x0A;

// Little-endian integer of len bytes (2, 3 or 4) from offset at; 0 when the
// message ends before the slice does.
qint32 LittleEndian(QByteArrayView msg, qsizetype at, int len);

// Production year from its byte: 2000 + y up to 90, else 1900 + y.
qint32 ProdYear(quint8 y);

// MTR clock: year % 100, month, day, hour, minute, second. Six zero bytes, a
// slice of another length or an impossible date give 0.
double MtrClock(QByteArrayView six);

// emiTag run time "hh:mm:ss.zzz" as a time of day; 0 when unreadable.
double RunTimeOfDay(const QByteArray& text);
// emiTag run time in hundredths ("hh:mm:ss.zzz" or "hhh:mm:ss.zzz");
// 360000001 when unreadable.
qint32 RunTimeHundredths(const QByteArray& text);
// ETR time "mmm:ss.zzz" in hundredths; 360000001 when unreadable.
qint32 EtrTimeHundredths(const QByteArray& text);
// ETR time stamp "mmm:ss.zzz" as a time of day (no date part); 0 when unreadable.
double EtrTimeOfDay(const QByteArray& text);

// Strict decimal integer (optional sign, digits only).
bool ParseInt(const QByteArray& text, qint32& value);
qint32 IntOr(const QByteArray& text, qint32 fallback);

// Removes leading and trailing bytes up to 0x20.
QByteArray Trim(const QByteArray& text);

// The fields of an emiTag frame: the frame without its STX and ETX (only
// where they are there), split at TAB; empty fields between TABs kept, an
// empty last field not.
QList<QByteArray> SplitFields(const QByteArray& frame);

// Modulo-256 sum of bytes from..to (inclusive).
quint8 Sum(QByteArrayView msg, qsizetype from, qsizetype to);

} // namespace emitenc
