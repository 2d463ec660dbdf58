#pragma once
// The station clock on the line: three date bytes YY MM DD and three time
// bytes TD H L (TD: afternoon bit 0, weekday in bits 1..3), and the wait for
// the right part of a second before the clock is set or read.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

namespace si {

// Date-time as days since 1899-12-30 (fraction = time of day) and back.
double ToDateTimeValue(const QDateTime& t);
QDateTime FromDateTimeValue(double value);

// The six clock bytes for the date-time x. A value below 1 has no date part:
// the date bytes are zero and the weekday is left out.
QByteArray EncodeStationClock(double x, qint32 bsfVersion);

// Station time of a clock reply: the date (zero when the date bytes are) plus
// the time of day.
double DecodeStationClock(QByteArrayView date3, QByteArrayView time3);

// Sleeps until the millisecond part of the wall clock lies in [fromMs, toMs]
// (already there: returns at once). Never spins.
void WaitForMillisecondWindow(int fromMs, int toMs);

// Where the millisecond part comes from: the wall clock unless replaced. A
// test puts a clock of its own here, so that it need not hit the right part
// of a real second on a busy machine.
using MillisecondClock = int (*)();
MillisecondClock SetMillisecondClock(MillisecondClock clock);

} // namespace si
