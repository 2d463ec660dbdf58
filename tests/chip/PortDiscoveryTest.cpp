// Which ports the device chooser offers, how their lines read, which one is
// current, and the debug listing.

#include "chip/BaseChipTreiber.h"
#include "chip/PortDiscovery.h"
#include "platform/AddedPorts.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PortDiscovery, ComPortNames)
{
    // The added-path list is global, so it is cleared before and after the test to keep other
    // tests independent.
    ClearAddedPortPaths();
    AddPortPath(QStringLiteral("/tmp/sim-si-port"));
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"COM1", false},       {"com1", false},     {"COM10", true},        {"\\\\.\\COM1", true},
        {"COM5", true},        {"ttyS0", false},    {"ttyS1", true},        {"ttyS12", true},
        {"ttyUSB0", true},     {"ttyACM3", true},   {"rfcomm0", true},      {"ttyAMA0", true},
        {"tty0", false},       {"ttyUSB", false},   {"", false},            {"/tmp/sim-si-port", true},
        {"/tmp/other", false}, {"xttyUSB0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsComPortName(QString::fromLatin1(c.name)), c.listed) << c.name;
    ClearAddedPortPaths();
}

TEST(PortDiscovery, ServiceInstanceAndNullModemRules)
{
    // The service name is compared without regard to case.
    EXPECT_TRUE(IsBTHModem(QStringLiteral("BTHMODEM")));
    EXPECT_TRUE(IsBTHModem(QStringLiteral("bthmodem")));
    EXPECT_FALSE(IsBTHModem(QStringLiteral("cp210x")));

    // Instance ids are matched on VID_10C4&PID_800A without regard to case; another vendor and
    // product pair is not matched.
    EXPECT_TRUE(IsSIUSBDevice(QStringLiteral("USB\\VID_10C4&PID_800A\\1234")));
    EXPECT_TRUE(IsSIUSBDevice(QStringLiteral("usb\\vid_10c4&pid_800a\\1234")));
    EXPECT_FALSE(IsSIUSBDevice(QStringLiteral("USB\\VID_0403&PID_6001\\A1")));

    // GetInstanceSerial returns the text after the last backslash, the whole string when there is
    // none, and an empty string when the backslash comes last.
    EXPECT_EQ(GetInstanceSerial(QStringLiteral("USB\\VID_10C4&PID_800A\\0815")), QStringLiteral("0815"));
    EXPECT_EQ(GetInstanceSerial(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(GetInstanceSerial(QStringLiteral("ends\\")), QString());

    // Every field that is looked at hides the port; the others do not.
    QString TDeviceInfo::* const looked[] = {&TDeviceInfo::Service,  &TDeviceInfo::Description,
                                             &TDeviceInfo::Device,   &TDeviceInfo::EnumeratorName,
                                             &TDeviceInfo::FriendlyName, &TDeviceInfo::Instance,
                                             &TDeviceInfo::PhysicalName, &TDeviceInfo::ReportedDescription};
    // Member pointers let one loop set a single field at a time, each holding the marker as a
    // substring, so every field is shown to trigger IsCom0Com on its own.
    for (auto field : looked) {
        TDeviceInfo d;
        d.*field = QStringLiteral("x com0com y");
        EXPECT_TRUE(IsCom0Com(d));
    }
    QString TDeviceInfo::* const ignored[] = {&TDeviceInfo::Manufacturer, &TDeviceInfo::Driver,
                                              &TDeviceInfo::DriverProvider, &TDeviceInfo::Location,
                                              &TDeviceInfo::DeviceName};
    // These fields are not examined even when they hold the marker, so a device is never hidden
    // because of them.
    for (auto field : ignored) {
        TDeviceInfo d;
        d.*field = QStringLiteral("COM0COM");
        EXPECT_FALSE(IsCom0Com(d));
    }
}

// Just enough of a driver to own the device list.
class ListDriver : public TBaseChipTreiber {
public:
    explicit ListDriver(const TChipTreiberArgs& a) : TBaseChipTreiber(a) {}
    bool InitStation() override { return true; }
    void DoIdle() override {}
    bool HandleMessage(const QByteArray&) override { return true; }
    bool CheckMessage(const QByteArray&) override { return true; }
    void ProcessReceivedBytes(bool, const QByteArray&) override {}
    void PresetComPort() override {}
    void ResetChipSystem() override {}
    void PortClosing() override { ++portClosings; }
    QString GetDeviceTypeName() override { return QStringLiteral("250 Reader"); }
    int portClosings = 0;
};

// Fills only the four fields that the listing rules and line texts depend on; all other fields
// stay empty.
TDeviceInfo dev(const char* name, const char* description, const char* instance = "", const char* service = "")
{
    TDeviceInfo d;
    d.DeviceName = QString::fromLatin1(name);
    d.Description = QString::fromLatin1(description);
    d.Instance = QString::fromLatin1(instance);
    d.Service = QString::fromLatin1(service);
    return d;
}

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Six devices in all: one excluded by name (COM1), one matching USB instance with serial
        // 0815, another USB adapter, a BTHMODEM service, a com0com emulator marked through
        // FriendlyName at index 4, and a plain modem.
        port.devices = {
            dev("COM1", "Built-in"),
            dev("ttyUSB0", "CP2102 USB to UART", "USB\\VID_10C4&PID_800A\\0815"),
            dev("ttyUSB1", "FT232R", "USB\\VID_0403&PID_6001\\A1"),
            dev("rfcomm0", "Bluetooth", "", "BTHMODEM"),
            dev("ttyS3", "Null modem"),
            dev("ttyACM0", "Modem"),
        };
        port.devices[4].FriendlyName = QStringLiteral("com0com - serial port emulator");
    }
    std::unique_ptr<ListDriver> make(int chipSystem, const QString& savedPort = {})
    {
        const QString ini = dir.filePath(QStringLiteral("t.ini"));
        // The saved port is written into the ini file before the driver is created, so the driver
        // can find it when the device list is built.
        if (!savedPort.isEmpty()) {
            QFile f(ini);
            f.open(QIODevice::WriteOnly);
            f.write("[VNWindowsMainForm_ChipSystem]\r\nPort=" + savedPort.toLatin1() + "\r\n");
        }
        TChipTreiberArgs a;
        a.AOwnerForm = &owner;
        a.AIniDateiName = ini;
        a.AComport = &port;
        a.AComportLED = &led;
        a.AChipSystem = chipSystem;
        return TBaseChipTreiber::Create<ListDriver>(a);
    }
    QTemporaryDir dir;
    FakeComPort port;
    RecordingOwner owner;
    RecordingLed led;
};

// With chip system 1, COM1, the BTHMODEM device and the com0com emulator are left out. The
// matching USB device reads "cs_SPORTIdent - " plus its serial, and the others show their
// description. The saved ttyUSB1 is found at index 1 and becomes current without closing the port;
// the LED hint begins with its line.
TEST_F(DeviceListTest, SportidentLinesAndSavedPortSelected)
{
    auto d = make(1, QStringLiteral("ttyUSB1"));
    QStringList items;
    const int index = d->UpdateDeviceList(items);
    EXPECT_EQ(items, QStringList({QStringLiteral("ttyUSB0 cs_SPORTIdent - 0815"), QStringLiteral("ttyUSB1 FT232R"),
                                  QStringLiteral("ttyACM0 Modem")}));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(d->aktDeviceName, QStringLiteral("ttyUSB1 FT232R"));
    EXPECT_EQ(d->aktDevice.Description, QStringLiteral("FT232R"));
    EXPECT_EQ(d->portClosings, 0) << "the saved port is still the current one";
    EXPECT_TRUE(led.hint.startsWith(QStringLiteral("ttyUSB1 FT232R"))) << led.hint.toStdString();
}

// With chip system 0, the matching USB device is dropped as well, and every remaining line shows
// "cs_Emit - " followed by GetDeviceTypeName. With no saved port, index 0 is chosen.
TEST_F(DeviceListTest, EmitHidesSportidentStation)
{
    auto d = make(0);
    QStringList items;
    EXPECT_EQ(d->UpdateDeviceList(items), 0);
    EXPECT_EQ(items, QStringList({QStringLiteral("ttyUSB1 cs_Emit - 250 Reader"),
                                  QStringLiteral("ttyACM0 cs_Emit - 250 Reader")}));
}

// When the saved port is not found, the first line is chosen and PortClosing runs once.
TEST_F(DeviceListTest, SavedPortGoneTakesFirstLineAndClosesPort)
{
    auto d = make(1, QStringLiteral("ttyUSB7"));
    QStringList items;
    EXPECT_EQ(d->UpdateDeviceList(items), 0);
    EXPECT_EQ(d->aktDevice.DeviceName, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(d->portClosings, 1);

    // The same port again keeps the port; another one closes it.
    d->UpdateaktDevice(items, 0);
    EXPECT_EQ(d->portClosings, 1);
    d->UpdateaktDevice(items, 2);
    EXPECT_EQ(d->portClosings, 2);
    EXPECT_EQ(d->aktDevice.DeviceName, QStringLiteral("ttyACM0"));
}

// With no devices, UpdateDeviceList returns -1 and leaves both current names empty.
TEST_F(DeviceListTest, EmptyListLeavesNoDevice)
{
    port.devices.clear();
    auto d = make(1, QStringLiteral("ttyUSB0"));
    QStringList items;
    EXPECT_EQ(d->UpdateDeviceList(items), -1);
    EXPECT_TRUE(items.isEmpty());
    EXPECT_TRUE(d->aktDeviceName.isEmpty());
    EXPECT_TRUE(d->aktDevice.DeviceName.isEmpty());
    // An index past the list counts as none too.
    d->UpdateaktDevice({QStringLiteral("ttyUSB1 x")}, 3);
    EXPECT_TRUE(d->aktDeviceName.isEmpty());
}

// ShowDeviceInfo writes nothing unless Debugging is set. In debug mode, each device gives a "+++
// i/n" header, fourteen "Name: value" lines and a rule of 40 plus signs, which is 16 lines per
// device; one empty line ends the listing, so 2 * 16 + 1 = 33.
TEST_F(DeviceListTest, DeviceInfoListingOnlyInDebugMode)
{
    port.devices.resize(2);
    auto d = make(1);
    RecordingSink sink;
    d->fld_Trace = &sink;
    d->ShowDeviceInfo();
    EXPECT_TRUE(sink.lines.isEmpty());

    d->Debugging = true;
    d->ShowDeviceInfo();
    ASSERT_EQ(sink.lines.size(), 2 * 16 + 1);
    EXPECT_EQ(sink.lines[0], QStringLiteral("+++ 1/2 +++++++++++++++++"));
    EXPECT_EQ(sink.lines[1], QStringLiteral("Description: Built-in"));
    EXPECT_EQ(sink.lines[3], QStringLiteral("DeviceName: COM1"));
    EXPECT_EQ(sink.lines[14], QStringLiteral("Service: "));
    EXPECT_EQ(sink.lines[15], QString(40, QLatin1Char('+')));
    EXPECT_EQ(sink.lines[16], QStringLiteral("+++ 2/2 +++++++++++++++++"));
    EXPECT_EQ(sink.lines[25], QStringLiteral("Instance: USB\\VID_10C4&PID_800A\\0815"));
    EXPECT_EQ(sink.lines.last(), QString());
}

} // namespace
