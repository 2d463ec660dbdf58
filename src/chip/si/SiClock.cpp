/*
 * Converts between QDateTime and a day count from 1899-12-30, packs such a value into the six
 * station clock bytes, and turns a clock reply back into a value. The wait before a clock command
 * reads the millisecond part through a function pointer held in this file, which
 * SetMillisecondClock swaps and restores.
 */
#include "chip/si/SiClock.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiPostenDaten.h"

#include <QThread>

#include <cmath>

namespace si {

namespace {

const QDate kEpoch(1899, 12, 30);

} // namespace

double ToDateTimeValue(const QDateTime& t)
{
    const QTime tod = t.time();
    return double(kEpoch.daysTo(t.date())) + tod.msecsSinceStartOfDay() / 86400000.0;
}

// The fraction is rounded to whole milliseconds; one that rounds to a full day carries into the
// next date as midnight.
QDateTime FromDateTimeValue(double value)
{
    const double days = std::floor(value);
    qint64 ms = qint64(std::llround((value - days) * 86400000.0));
    QDate date = kEpoch.addDays(qint64(days));
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Hours from 12 on set bit 0 of TD and are stored as h - 12. Example 15:30:10: td 1, seconds
// 3*3600 + 1810 = 12610, bytes 0x31 0x42. From firmware 270 on, weekday-1 goes in bits 1..3, so
// Sunday adds 0 and Monday adds 2.
QByteArray EncodeStationClock(double x, qint32 bsfVersion)
{
    QByteArray b(6, '\0');
    const bool hasDate = x >= 1;
    const QDateTime t = FromDateTimeValue(hasDate ? x : x - std::floor(x));
    if (hasDate) {
        b[0] = char(t.date().year() % 100);
        b[1] = char(t.date().month());
        b[2] = char(t.date().day());
    }
    int h = t.time().hour();
    quint8 td = 0;
    if (h >= 12) {
        h -= 12;
        td = 1;
    }
    const int s = h * 3600 + t.time().minute() * 60 + t.time().second();
    if (hasDate && bsfVersion >= 270) {
        const int weekday = t.date().dayOfWeek() % 7 + 1; // Sunday = 1
        td = quint8(td + 2 * (weekday - 1));
    }
    b[3] = char(td);
    b[4] = char(s / 256);
    b[5] = char(s % 256);
    return b;
}

double DecodeStationClock(QByteArrayView date3, QByteArrayView time3)
{
    using bytes::u8;
    return SiDate(u8(date3, 0), u8(date3, 1), u8(date3, 2)) + SiTimeOfDay(u8(time3, 0), u8(time3, 1), u8(time3, 2));
}

namespace {

int WallClockMs()
{
    return QTime::currentTime().msec();
}

MillisecondClock millisecondClock = WallClockMs;

} // namespace

MillisecondClock SetMillisecondClock(MillisecondClock clock)
{
    const MillisecondClock old = millisecondClock;
    // A null clock restores the wall clock; the previous clock is returned so a test can put it
    // back.
    millisecondClock = clock ? clock : WallClockMs;
    return old;
}

void WaitForMillisecondWindow(int fromMs, int toMs)
{
    for (;;) {
        const int ms = millisecondClock();
        if (ms >= fromMs && ms <= toMs)
            return;
        // Sleep to the start of the window, in this second or the next.
        const int wait = ms < fromMs ? fromMs - ms : 1000 - ms + fromMs;
        QThread::msleep(ulong(wait));
    }
}

} // namespace si
