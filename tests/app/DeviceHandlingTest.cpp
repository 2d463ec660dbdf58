// The read-out device on the window's side: status line, chooser, restart,
// chip-system switch, Emit reader types, plug and unplug, LED.

#include "support/window/StationFixture.h"

#include "i18n/Translate.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

namespace {

// With no device listed the status line shows the translated no-device text in the fill and text
// colours used whenever nothing can read, and the LED stays closed.
TEST_F(StationTest, DeviceStatusWithoutDevice)
{
    // Emptying the fake port's device list before Start leaves the window nothing to open.
    port->devices.clear();
    TVNWindowsMainForm& w = Start();
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), Translate(QStringLiteral("Kein Chip-Geraet angeschlossen")));
    EXPECT_EQ(Ui(w).fld_DeviceStatus->FillColor(), QColor(0xFF, 0xB6, 0xC1));
    EXPECT_EQ(Ui(w).fld_DeviceStatus->TextColor(), QColor(0x8B, 0x00, 0x00));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);

    // Clicking the status line or the LED only beeps.
    recorder->beeps.clear();
    // Both click handlers beep once each with the Hand kind and do nothing more: the menu stays
    // hidden and the driver is never started.
    w.fld_DeviceStatusClick();
    w.ComportLEDClick();
    EXPECT_EQ(recorder->beeps, (QList<BeepKind>{BeepKind::Hand, BeepKind::Hand}));
    EXPECT_FALSE(Ui(w).spMainMenu->isVisible());
    EXPECT_EQ(Driver().starts, 0);
}

TEST_F(StationTest, DeviceStatusWithDevice)
{
    // Even without a name and password the station reads from the start.
    TVNWindowsMainForm& w = Start();
    // One start at window start, before any name or password is stored.
    EXPECT_EQ(Driver().starts, 1);
    ASSERT_TRUE(port->Active());
    // The status text is the device name and its description joined by one space.
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), QStringLiteral("ttyUSB0 CP2102 USB to UART"));
    EXPECT_EQ(Ui(w).fld_DeviceStatus->FillColor(), QColor(0x32, 0xCD, 0x32));
    EXPECT_EQ(Ui(w).fld_DeviceStatus->TextColor(), QColor(Qt::white));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    EXPECT_TRUE(Ui(w).logo_SI->isVisibleTo(&w));
    EXPECT_FALSE(Ui(w).logo_Emit->isVisibleTo(&w));

    // The LED restarts the station on its device.
    w.ComportLEDClick();
    // The restart counts as the driver's second start and stays on the same device name.
    EXPECT_EQ(Driver().starts, 2);
    EXPECT_EQ(port->DeviceName(), QStringLiteral("ttyUSB0"));
}

TEST_F(StationTest, ClosedPortIsNeverShownReady)
{
    // The station cannot be opened: nothing is green.
    port->failOpen = true;
    // A port that fails to open must give the same colours and LED state as no device at all.
    TVNWindowsMainForm& w = Start();
    EXPECT_FALSE(port->Active());
    EXPECT_EQ(Ui(w).fld_DeviceStatus->FillColor(), QColor(0xFF, 0xB6, 0xC1));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);
}

TEST_F(StationTest, ChipSystemSwitchReplacesDriverAndClosesPort)
{
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(port->Active());
    // The close count is taken here so the check below compares against it rather than against
    // zero.
    const int closes = port->closes;
    // Reading state is set by hand so the switch can be seen to reset it: IsChipReading false and
    // LetzteChipNr -1.
    w.Workflow()->IsChipReading = true;
    w.Workflow()->LetzteChipNr = 77;

    // Checking the Emit radio only takes effect on save; the stored ChipSystem value "0" stands
    // for Emit.
    Ui(w).fld_CsEmit->setChecked(true);
    w.btnSaveChipSystemClick();
    EXPECT_TRUE(w.EmitChosen());
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("ChipSystem")), QStringLiteral("0"));
    // One Emit driver is created by the switch, and the old driver's port is closed on the way.
    EXPECT_EQ(systems.emitCreated, 1);
    EXPECT_GT(port->closes, closes) << "the old driver's port is closed";
    EXPECT_FALSE(Ui(w).logo_SI->isVisibleTo(&w));
    EXPECT_TRUE(Ui(w).logo_Emit->isVisibleTo(&w));
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, -1);
    // The new driver reads at once on the chosen device: a station that looks
    // ready must be ready.
    EXPECT_EQ(Driver().starts, 1);
    // The port is open again right after the switch, so the ready LED matches a running driver.
    EXPECT_TRUE(port->Active());
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    // The Emit device list holds the one device the fake port lists.
    EXPECT_EQ(Ui(w).fld_CSDeviceEmit->count(), 1);
    // For Emit the status line is the device name, the translated system name and the reader type
    // name twice, each after " - ".
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(),
              QStringLiteral("ttyUSB0 ") + Translate(QStringLiteral("cs_Emit")) + QStringLiteral(" - Type0 - Type0"));

    Ui(w).fld_CsSI->setChecked(true);
    w.btnSaveChipSystemClick();
    // Two SI drivers in all: the one from Start and the one created by switching back.
    EXPECT_EQ(systems.siCreated, 2);
    EXPECT_TRUE(Ui(w).logo_SI->isVisibleTo(&w));
    // starts reads 1 after each switch, so each switch's new driver is started once.
    EXPECT_EQ(Driver().starts, 1);
    EXPECT_TRUE(port->Active());
}

TEST(EmitTypes, IndexAndCodeMapBothWays)
{
    // Combo index to stored code: 0→0, 1→1, 2→5, 3→2, 4→3, so choosing index 2 stores code 5.
    const int codes[] = {0, 1, 5, 2, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(TVNWindowsMainForm::EmTypOfIndex(i), codes[i]);
        EXPECT_EQ(TVNWindowsMainForm::IndexOfEmTyp(quint8(codes[i])), i);
    }
    // Indexes outside 0 to 4 give code 0, and codes without an index, such as 4 or 200, give index
    // 0.
    EXPECT_EQ(TVNWindowsMainForm::EmTypOfIndex(-1), 0);
    EXPECT_EQ(TVNWindowsMainForm::EmTypOfIndex(5), 0);
    EXPECT_EQ(TVNWindowsMainForm::IndexOfEmTyp(4), 0);
    EXPECT_EQ(TVNWindowsMainForm::IndexOfEmTyp(200), 0);
}

TEST_F(StationTest, StoredEmitTypeFourShows250Reader)
{
    // Stored code 4 has no combo index, so the combo falls back to index 0 while the driver still
    // receives 4 unchanged.
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    Preset(QStringLiteral("Settings"), QStringLiteral("EmitType"), QStringLiteral("4"));
    TVNWindowsMainForm& w = Start();
    EXPECT_TRUE(w.EmitChosen());
    EXPECT_EQ(Ui(w).fld_EmTyp->currentIndex(), 0);
    EXPECT_EQ(Ui(w).fld_EmTyp->currentText(), Translate(QStringLiteral("250 Reader"))) << "items in the chosen language";
    EXPECT_EQ(systems.emitTypes, QList<quint8>{4}) << "the driver gets the stored code as it is";
}

TEST_F(StationTest, ChosenEmitTypeIsStoredAndShownAfterRestart)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    {
        TVNWindowsMainForm& w = Start();
        // Starts are counted before the dialog so exactly one more can be expected after saving.
        const int starts = Driver().starts;
        // With Emit chosen, clicking the status line opens the main menu on the Emit device panel
        // instead of beeping.
        w.fld_DeviceStatusClick();
        EXPECT_TRUE(Ui(w).spMainMenu->IsOpened());
        EXPECT_TRUE(Ui(w).pnSelectEmitDevice->isVisibleTo(&w));
        // Index 2 maps to code 5, which is set on the driver, written to the ini file and shown in
        // the status line.
        Ui(w).fld_EmTyp->setCurrentIndex(2);
        w.btnSaveEmitDeviceClick();
        EXPECT_FALSE(Ui(w).spMainMenu->isVisible());
        EXPECT_EQ(w.EmitType(), 5);
        EXPECT_EQ(systems.setLeseGeraet, QList<quint8>{5});
        EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("EmitType")), QStringLiteral("5"));
        EXPECT_EQ(Driver().starts, starts + 1);
        EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), QStringLiteral("ttyUSB0 ") + Translate(QStringLiteral("cs_Emit"))
                                                  + QStringLiteral(" - Type5 - Type5"));
        // The first window is destroyed here so that a second Start reads the stored type afresh.
        window.reset();
    }
    // The second window gets a fresh fake port of its own.
    portBeforeStart = std::make_unique<FakeComPort>();
    port = portBeforeStart.get();
    TVNWindowsMainForm& again = Start();
    // "ECU, MTR5" is the item at index 2, reached from the stored code 5.
    EXPECT_EQ(Ui(again).fld_EmTyp->currentText(), QStringLiteral("ECU, MTR5"));
}

TEST_F(StationTest, EmitDeviceCheckFailureShowsDialogAndClosesPort)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    // A failing device check makes every LED restart show the dialog and leave the port closed.
    systems.emitagOk = false;
    TVNWindowsMainForm& w = Start();
    // Dialogs shown during Start are counted first, so only the one caused by the click is
    // checked.
    const int dialogs = DialogsWith(QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!"));
    w.ComportLEDClick();
    EXPECT_EQ(DialogsWith(QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!")), dialogs + 1);
    EXPECT_FALSE(port->Active());
}

// A device check that fails with an exception leaves the station running and
// says why, in the program's log and, in debug mode, the protocol log.
TEST_F(StationTest, DeviceCheckThatThrowsIsLoggedWithItsReason)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    systems.emitagThrows = QStringLiteral("reader gave no type");
    TVNWindowsMainForm& w = Start();
    // The handler lambda captures nothing so it converts to a QtMessageHandler pointer; a static
    // list is how it reaches the test.
    static QStringList warnings;
    warnings.clear();
    // The returned handler is reinstalled after the click so later tests log as before.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg)
            warnings << m;
    });
    // With Debugging on, the driver writes protocol lines to the sink fitted below.
    Driver().Debugging = true;
    QStringList trace;
    struct Sink : IProtocolSink {
        QStringList* lines;
        void AppendLine(const QString& line) override { *lines << line; }
    } sink;
    sink.lines = &trace;
    Driver().fld_Trace = &sink;
    w.ComportLEDClick();
    // The sink lives on this stack frame, so the driver is detached from it before the test ends.
    Driver().fld_Trace = nullptr;
    qInstallMessageHandler(previous);

    const QString line = QStringLiteral("checking the read-out device: reader gave no type");
    // The reason must appear exactly once in each log, prefixed by what was being checked.
    EXPECT_EQ(warnings.filter(line).size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(trace.filter(line).size(), 1) << trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(port->Active()) << "the station runs without the check";
}

TEST_F(StationTest, ExtendedSIStationReadsStationData)
{
    // An extended SI station makes each restart run one autosend check and one station data read.
    systems.extended = true;
    TVNWindowsMainForm& w = Start();
    const int checks = systems.autosendChecks, reads = systems.postenDatenReads;
    w.ComportLEDClick();
    EXPECT_EQ(systems.autosendChecks, checks + 1);
    EXPECT_EQ(systems.postenDatenReads, reads + 1);
}

TEST_F(StationTest, ChoosingSIDeviceRestartsOnIt)
{
    // A second device makes index 1 of the SI chooser point at ttyUSB1.
    port->devices << UsbDevice("ttyUSB1", "FT232R");
    TVNWindowsMainForm& w = Start();
    const int starts = Driver().starts;
    w.fld_DeviceStatusClick();
    EXPECT_TRUE(Ui(w).pnSelectSIDevice->isVisibleTo(&w));
    Ui(w).fld_CSDeviceSI->setCurrentIndex(1);
    // Closing the chooser applies the pick: the menu hides and the driver restarts once on
    // ttyUSB1.
    w.fld_CSDeviceSICloseUp();
    EXPECT_FALSE(Ui(w).spMainMenu->isVisible());
    EXPECT_EQ(Driver().aktDevice.DeviceName, QStringLiteral("ttyUSB1"));
    EXPECT_EQ(port->DeviceName(), QStringLiteral("ttyUSB1"));
    EXPECT_EQ(Driver().starts, starts + 1);
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), QStringLiteral("ttyUSB1 FT232R"));
}

TEST_F(StationTest, PlugAndUnplugRefreshListAndRestart)
{
    port->devices.clear();
    TVNWindowsMainForm& w = Start();
    EXPECT_EQ(Ui(w).fld_CSDeviceSI->count(), 0);

    // Another kind of device is ignored.
    port->devices << UsbDevice("ttyUSB0", "CP2102 USB to UART");
    // An arrival with a name the station does not handle is ignored, even though the port now
    // lists a device.
    emit port->DeviceArrival(QStringLiteral("input7"));
    EXPECT_EQ(Ui(w).fld_CSDeviceSI->count(), 0);

    // A matching arrival refreshes the list and starts the driver on the new device.
    emit port->DeviceArrival(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(Ui(w).fld_CSDeviceSI->count(), 1);
    EXPECT_EQ(Driver().starts, 1);
    EXPECT_EQ(Ui(w).fld_DeviceStatus->FillColor(), QColor(0x32, 0xCD, 0x32));

    port->devices.clear();
    recorder->beeps.clear();
    // Removing the last device empties the list and beeps instead of restarting.
    emit port->DeviceRemoval(QStringLiteral("ttyUSB0"));
    EXPECT_EQ(Ui(w).fld_CSDeviceSI->count(), 0);
    EXPECT_EQ(Driver().starts, 1);
    EXPECT_EQ(recorder->beeps, QList<BeepKind>{BeepKind::Hand}) << "nothing left to start";
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), Translate(QStringLiteral("Kein Chip-Geraet angeschlossen")));
}

TEST_F(StationTest, FailedStartShowsStatusAndReachesCaller)
{
    TVNWindowsMainForm& w = Start();
    Driver().failStart = true;
    // A start failure reaches the caller as SilentAbort rather than being swallowed.
    EXPECT_THROW(w.RestartLeseStation(false), SilentAbort);
    // The driver reports "not ready"; the window shows it and closes the port.
    Pump();
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().contains(Translate(QStringLiteral("nicht bereit"))));
    EXPECT_FALSE(port->Active());
}

} // namespace
