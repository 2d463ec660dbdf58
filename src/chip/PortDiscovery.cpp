/*
 * Classifies serial ports by name and device description, using case-insensitive substring tests.
 * IsComPortName accepts any name containing COM except exactly COM1, so "COM12" passes and "com1"
 * does not. Other names pass only as system serial names or as paths added by hand.
 */
#include "chip/PortDiscovery.h"

#include "platform/AddedPorts.h"

#include <QRegularExpression>

namespace {
bool containsCi(const QString& text, QLatin1StringView what)
{
    return text.contains(what, Qt::CaseInsensitive);
}

bool isSystemSerialName(const QString& name)
{
    // ttyS0 is the first built-in port, the counterpart of COM1: never a station.
    static const QRegularExpression re(QStringLiteral("^(ttyUSB\\d+|ttyACM\\d+|rfcomm\\d+|ttyAMA\\d+|ttyS([1-9]\\d*))$"));
    return re.match(name).hasMatch();
}
} // namespace

bool IsComPortName(const QString& name)
{
    if (containsCi(name, QLatin1StringView("COM")) && name.compare(QLatin1StringView("COM1"), Qt::CaseInsensitive) != 0)
        return true;
    return isSystemSerialName(name) || IsAddedPortPath(name);
}

bool IsBTHModem(const QString& service)
{
    return containsCi(service, QLatin1StringView("BTHModem"));
}

bool IsCom0Com(const TDeviceInfo& d)
{
    const QLatin1StringView key("COM0COM");
    // A com0com mention in any of eight descriptive fields excludes the device.
    for (const QString* field : {&d.Service, &d.Description, &d.Device, &d.EnumeratorName, &d.FriendlyName,
                                 &d.Instance, &d.PhysicalName, &d.ReportedDescription})
        if (containsCi(*field, key))
            return true;
    return false;
}

bool IsSIUSBDevice(const QString& instance)
{
    return containsCi(instance, QLatin1StringView("VID_10C4"));
}

// For "USB\VID_10C4\ABC" the result is "ABC". Without a backslash the whole identifier is
// returned.
QString GetInstanceSerial(const QString& instance)
{
    const qsizetype i = instance.lastIndexOf(QLatin1Char('\\'));
    return i < 0 ? instance : instance.mid(i + 1);
}
