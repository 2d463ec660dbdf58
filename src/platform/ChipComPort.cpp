/*
 * Implements the ChipComPort members that need no port: the baud rate is only stored, device
 * lookup ignores a leading "\\.\" prefix, a shared clock gives milliseconds, and Pause sleeps the
 * calling thread.
 */
#include "platform/ChipComPort.h"

#include <QElapsedTimer>
#include <QThread>

bool ChipComPort::SetBaudRate(qint32 baud)
{
    // Only records the value and always succeeds.
    baudRate_ = baud;
    return true;
}

bool ChipComPort::FindDevice(const QString& name, TDeviceInfo& info) const
{
    static const QString prefix = QStringLiteral("\\\\.\\");
    // The prefix is stripped from both sides, so "\\.\COM3" and "COM3" match each other.
    const QString bare = name.startsWith(prefix) ? name.mid(prefix.size()) : name;
    for (const TDeviceInfo& d : DeviceInfos()) {
        const QString dn = d.DeviceName.startsWith(prefix) ? d.DeviceName.mid(prefix.size()) : d.DeviceName;
        if (dn == bare) {
            info = d;
            return true;
        }
    }
    // When nothing matches, info is reset so the caller never sees stale data.
    info = TDeviceInfo{};
    return false;
}

qint64 ChipComPort::LineClockMs() const
{
    // The static timer starts on the first call from any instance, so every port measures from
    // that same moment.
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void ChipComPort::Pause(qint64 micros)
{
    // Blocks the thread outright, with no events running meanwhile; zero or negative values return
    // at once.
    if (micros > 0)
        QThread::usleep(quint64(micros));
}
