// The driver's side of the device chooser: the list lines for the active chip
// system, the current device and the debug listing of all ports.

#include "chip/BaseChipTreiber.h"

#include "chip/PortDiscovery.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"

namespace {
// A list line starts with the device name, so the text up to the first blank is the port. A line
// without a blank is all port.
QString portOfLine(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? line : line.left(blank);
}
} // namespace

QString TBaseChipTreiber::DeviceListLine(const TDeviceInfo& d)
{
    const bool siUsb = IsSIUSBDevice(d.Instance);
    // With ChipSystem 1 every port is listed, and SPORTident USB stations are named with their
    // serial. For an instance ending in \ABC on COM5 the line is "COM5 <translated cs_SPORTIdent>
    // - ABC". Any other system hides SPORTident USB stations and labels the remaining ports with
    // the device type name.
    if (ChipSystem == 1) {
        if (siUsb)
            return d.DeviceName + QLatin1Char(' ') + Translate(QStringLiteral("cs_SPORTIdent")) + QStringLiteral(" - ")
                   + GetInstanceSerial(d.Instance);
        return d.DeviceName + QLatin1Char(' ') + d.Description;
    }
    // An empty line tells UpdateDeviceList to leave this port out.
    if (siUsb)
        return {};
    return d.DeviceName + QLatin1Char(' ') + Translate(QStringLiteral("cs_Emit")) + QStringLiteral(" - ")
           + GetDeviceTypeName();
}

int TBaseChipTreiber::UpdateDeviceList(QStringList& AItems)
{
    int index = -1;
    const QList<TDeviceInfo> devices = ComPort ? ComPort->DeviceInfos() : QList<TDeviceInfo>();
    for (const TDeviceInfo& d : devices) {
        // Ports with unaccepted names, Bluetooth modem links and com0com pairs are skipped before
        // any line is built.
        if (!IsComPortName(d.DeviceName) || IsBTHModem(d.Service) || IsCom0Com(d))
            continue;
        const QString line = DeviceListLine(d);
        if (line.isEmpty())
            continue;
        AItems << line;
        // The selection follows the current device by port name. If that port is not among the
        // lines, the first line is chosen, or -1 on an empty list.
        if (portOfLine(line) == aktDevice.DeviceName)
            index = int(AItems.size()) - 1;
    }
    if (index < 0)
        index = AItems.isEmpty() ? -1 : 0;
    // UpdateaktDevice also runs for -1, and then it clears the current device.
    UpdateaktDevice(AItems, index);
    return index;
}

void TBaseChipTreiber::UpdateaktDevice(const QStringList& AItems, int AItemIndex)
{
    if (AItemIndex >= 0 && AItemIndex < AItems.size()) {
        const QString before = aktDevice.DeviceName;
        aktDeviceName = AItems.at(AItemIndex);
        TDeviceInfo found;
        // If ComPort no longer finds the line's port, the current device becomes an empty
        // TDeviceInfo.
        if (!ComPort || !ComPort->FindDevice(portOfLine(aktDeviceName), found))
            found = TDeviceInfo{};
        aktDevice = found;
        // The port is closed only when the device name changes, so choosing the same port again
        // keeps it open.
        if (aktDevice.DeviceName != before)
            ClosePort();
    } else {
        aktDevice.DeviceName.clear();
        aktDeviceName.clear();
    }
    // The LED is shown again in its present state after every selection, including a cleared one.
    if (ComPortLED)
        ShowLED(ComPortLED->LedState());
}

void TBaseChipTreiber::ShowDeviceInfo()
{
    // Works only in debug mode. Each device's fields go to the protocol under a numbered header
    // such as "+++ 2/5", a row of 40 plus signs follows each device, and an empty line ends the
    // listing.
    if (!Debugging)
        return;
    const QList<TDeviceInfo> devices = ComPort ? ComPort->DeviceInfos() : QList<TDeviceInfo>();
    const qsizetype n = devices.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TDeviceInfo& d = devices[i];
        WritetoProtokoll(QStringLiteral("+++ %1/%2 +++++++++++++++++").arg(i + 1).arg(n));
        const std::pair<const char*, const QString*> fields[] = {
            {"Description: ", &d.Description},
            {"Device: ", &d.Device},
            {"DeviceName: ", &d.DeviceName},
            {"Driver: ", &d.Driver},
            {"DriverProvider: ", &d.DriverProvider},
            {"DriverVersion: ", &d.DriverVersion},
            {"EnumeratorName: ", &d.EnumeratorName},
            {"FriendlyName: ", &d.FriendlyName},
            {"Instance: ", &d.Instance},
            {"Location: ", &d.Location},
            {"Manufacturer: ", &d.Manufacturer},
            {"PhysicalName: ", &d.PhysicalName},
            {"ReportedDescription: ", &d.ReportedDescription},
            {"Service: ", &d.Service},
        };
        for (const auto& [label, value] : fields)
            WritetoProtokoll(QString::fromLatin1(label) + *value);
        WritetoProtokoll(QString(40, QLatin1Char('+')));
    }
    WritetoProtokoll(QString());
}
