/*
 * Test doubles and the fixture behind the station window tests. TestDriver feeds cards and errors
 * into the real driver base, while TestChipSystems and TestServerLink record what the window
 * creates and sends into the log objects the fixture owns (`systems`, `link`). SetUp points the
 * settings folder into a temporary directory and prepares a fake port. Preset writes the ini
 * there, and Start then hands all the doubles to a new window. Start releases `portBeforeStart`,
 * so a second Start in one test passes the window a null port.
 */
#include "StationFixture.h"

#include "platform/AddedPorts.h"
#include "platform/IniFile.h"
#include "platform/SettingsPaths.h"

#include <QCoreApplication>

void TestDriver::Deliver(std::shared_ptr<TBaseControlCard> card)
{
    // The card is queued before the message is posted, so the chip-read handler finds it in
    // ControlcardListe when the event loop delivers WM_CHIPREAD.
    ControlcardListe << std::move(card);
    PostChipMessage(WM_CHIPREAD);
}

void TestDriver::FailWith(int code)
{
    // The code is narrowed to quint8, so for example 300 arrives as 44.
    ReportError(quint8(code), QByteArray());
}

std::unique_ptr<TBaseChipTreiber> TestChipSystems::CreateSITreiber(const TChipTreiberArgs& args)
{
    ++log_->siCreated;
    auto d = TBaseChipTreiber::Create<TestDriver>(args);
    // The log keeps a raw pointer; the returned unique_ptr stays the owner.
    log_->drivers << d.get();
    return d;
}

std::unique_ptr<TBaseChipTreiber> TestChipSystems::CreateEmitTreiber(const TChipTreiberArgs& args, quint8 emTyp)
{
    ++log_->emitCreated;
    log_->emitTypes << emTyp;
    auto d = TBaseChipTreiber::Create<TestDriver>(args, emTyp);
    log_->drivers << d.get();
    return d;
}

QString TestServerLink::SendRecord(int code, const QByteArray&, qint32 chipNr)
{
    // A failing send throws before anything is logged, so sentCards lists only sends that
    // succeeded.
    if (log_->sendFails)
        throw std::runtime_error("send failed");
    log_->sentCards << std::make_pair(code, chipNr);
    LastSentMsg = CardHint(code);
    return LastSentMsg;
}

TDeviceInfo UsbDevice(const char* name, const char* description)
{
    TDeviceInfo d;
    d.DeviceName = QString::fromLatin1(name);
    d.Description = QString::fromLatin1(description);
    return d;
}

void StationTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // All ini reads and writes, including the window's own, go under the temporary directory while
    // the test runs.
    SettingsPaths::SetSettingsDirOverride(dir.filePath(QStringLiteral("settings")));
    languageFile = QStringLiteral(VARNEL_SOURCE_DIR "/data/varnel-station.MLF");
    recorder = std::make_unique<DialogRecorder>();
    portBeforeStart = std::make_unique<FakeComPort>();
    port = portBeforeStart.get();
    port->devices = {UsbDevice("ttyUSB0", "CP2102 USB to UART")};
    ClearAddedPortPaths();
}

void StationTest::TearDown()
{
    // The window is destroyed before the settings override is cleared, so whatever it writes as it
    // closes still lands in the temporary directory.
    window.reset();
    recorder.reset();
    SettingsPaths::SetSettingsDirOverride(QString());
}

QString StationTest::IniPath() const
{
    return dir.filePath(QStringLiteral("settings/Cfg/varnel-station.ini"));
}

void StationTest::Preset(const QString& section, const QString& key, const QString& value)
{
    QDir().mkpath(dir.filePath(QStringLiteral("settings/Cfg")));
    IniFile(IniPath()).WriteString(section, key, value);
}

QString StationTest::IniValue(const QString& section, const QString& key) const
{
    return IniFile(IniPath()).ReadString(section, key, QStringLiteral("<none>"));
}

TVNWindowsMainForm& StationTest::Start(bool show)
{
    TStationOptions o;
    o.ProgramFile = dir.filePath(QStringLiteral("varnel-station"));
    o.LanguageFile = languageFile;
    o.ChipSystems = std::make_unique<TestChipSystems>(&systems);
    o.ServerLink = std::make_unique<TestServerLink>(&link);
    o.ComPort = portBeforeStart.release();
    window = std::make_unique<TVNWindowsMainForm>(std::move(o));
    // Test cards have no record of their own: their number stands in for it.
    window->Workflow()->WriteRecord = [](const TBaseControlCard& c) {
        // For example, a card with ChipNr 8001 and no product record is written as "8001".
        const QByteArray rec = TCardWorkflow::ProductRecord(c);
        return rec.isEmpty() ? QByteArray::number(c.ChipNr) : rec;
    };
    // A window that failed to start is returned unshown, so tests can check the failure.
    if (show && window->Started()) {
        window->show();
        Pump();
    }
    return *window;
}

// Unlike Start, no chip systems or port are injected, so the window uses the device named here.
// The window is always shown.
TVNWindowsMainForm& StationTest::StartOnDevice(const QString& device)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
    Preset(QStringLiteral("VNWindowsMainForm_ChipSystem"), QStringLiteral("Port"), device);
    TStationOptions o;
    o.ProgramFile = dir.filePath(QStringLiteral("varnel-station"));
    o.LanguageFile = languageFile;
    o.Ports = {device};
    o.ServerLink = std::make_unique<TestServerLink>(&link);
    window = std::make_unique<TVNWindowsMainForm>(std::move(o));
    window->show();
    Pump();
    return *window;
}

TestDriver& StationTest::Driver()
{
    // This cast is only meaningful when Start installed TestChipSystems.
    return static_cast<TestDriver&>(*window->ChipDriver());
}

void StationTest::Pump()
{
    // Several rounds also run the events posted while earlier ones were handled, such as Deliver's
    // chip-read message.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

int StationTest::DialogsWith(const QString& text) const
{
    int n = 0;
    for (const auto& d : recorder->dialogs)
        n += d.text == text;
    return n;
}
