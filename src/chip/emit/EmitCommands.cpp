/*
 * Builds the byte strings of Emit device commands. The binary MTR forms end right after their
 * arguments, the ECU/ETS text forms end in CR LF, and the ETR/RTR poll and acknowledge end in a
 * lone CR. The clock commands take a day-count time value, which WaitForClockWindow supplies from
 * inside a fixed millisecond window.
 */
#include "chip/emit/EmitCommands.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitDateTime.h"

#include <QDateTime>
#include <QThread>

#include <cmath>

namespace emitcmd {

namespace {
const QByteArray kCrLf("\r\n");

// The package number follows the three command characters as four little-endian bytes: 1 becomes
// 01 00 00 00.
QByteArray withPackage(const char* cmd, qint32 pack)
{
    QByteArray c(cmd);
    QByteArray p(4, '\0');
    bytes::writeI32le(p, 0, pack);
    return c + p;
}
} // namespace

QByteArray GetStatusBinary() { return "/ST"; }
QByteArray GetStatus() { return "/ST" + kCrLf; }
QByteArray ClearBinary() { return "/CL"; }
QByteArray Clear() { return "/CL" + kCrLf; }

QByteArray ReadBackup(int n, int sel)
{
    // With n <= 0 sel is ignored; otherwise sel <= 0 picks "/QF" and a larger sel picks "/QC".
    if (n <= 0)
        return "/QD" + kCrLf;
    return (sel <= 0 ? QByteArray("/QF") : QByteArray("/QC")) + QByteArray::number(n) + kCrLf;
}

QByteArray SetClockBinary(double now)
{
    QByteArray c("/SC");
    // A value with no whole-day part has no date, so six zero bytes are sent. The year goes out as
    // two digits, e.g. 2024 as 24.
    if (std::floor(now) == 0.0)
        return c + QByteArray(6, '\0');
    const QDateTime dt = emitdt::ToDateTime(now);
    const QDate d = dt.date();
    const QTime t = dt.time();
    c += char(d.year() % 100);
    c += char(d.month());
    c += char(d.day());
    c += char(t.hour());
    c += char(t.minute());
    c += char(t.second());
    return c;
}

QByteArray SetClock(double now)
{
    QByteArray text("00:00:00");
    if (std::floor(now) != 0.0)
        text = emitdt::ToDateTime(now).time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    return "/SC" + text + kCrLf;
}

QByteArray SpoolAll() { return "/SP"; }
QByteArray SpoolBinary(qint32 pack) { return withPackage("/SB", pack); }
QByteArray GetMessageBinary(qint32 pack) { return withPackage("/GB", pack); }
QByteArray SetCodeNr(qint32 n) { return "/CD" + QByteArray::number(n) + kCrLf; }
QByteArray SetXMode(qint32 n) { return "/PP" + QByteArray::number(n) + kCrLf; }
QByteArray Poll() { return "?\r"; }
QByteArray Acknowledge() { return "+\r"; }

double WaitForClockWindow()
{
    for (;;) {
        const QDateTime now = QDateTime::currentDateTime();
        const int ms = now.time().msec();
        if (ms > 100 && ms < 180)
            return emitdt::FromDateTime(now);
        // Sleep close to the window instead of spinning a whole second.
        const int wait = ms <= 100 ? 101 - ms : 1101 - ms;
        QThread::msleep(ulong(qMax(1, wait)));
    }
}

} // namespace emitcmd
