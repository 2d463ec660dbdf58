// The card workflow end to end: the station window with the real SPORTident
// driver on a real serial port, against the station simulator on a pty; only
// the server link is a double.

#include "StationFixture.h"

#include "i18n/Translate.h"
#include "tools/SiCardImages.h"
#include "tools/SimProcess.h"
#include "ui/PortLed.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

// Adds a station simulator process to StationTest; the helpers wrap the simulator's text commands
// and the lines it reports back.
class SiSimWorkflow : public StationTest {
protected:
    // Starts the simulator and the window with a stored station name, so the
    // window opens the station at once.
    TVNWindowsMainForm& StartWithSim(const QStringList& simArgs = {})
    {
        // The simulator must run before the window starts, so its link exists when StartOnDevice
        // opens it; a failed simulator start is recorded, but the window still starts.
        EXPECT_TRUE(sim.StartSi(simArgs));
        return StartOnDevice(sim.Link());
    }
    // The card image is written into the simulator's own directory, and the returned path is what
    // Insert passes on.
    QString Image(const char* name, const QByteArray& bytes) { return WriteImage(sim.Dir(), QString::fromLatin1(name), bytes); }
    void Insert(int version, qint64 number, const QString& image)
    {
        // The command reads "insert version:number:image", e.g. version 9, number 1061511 and the
        // image path give "insert 9:1061511:" followed by the path.
        sim.Write(QStringLiteral("insert %1:%2:%3").arg(version).arg(number).arg(image).toUtf8());
    }
    int Acks(qint64 number)
    {
        // Counts only the simulator lines that equal "ACK <number>" exactly, so each acknowledged
        // reading of that card adds one.
        return int(sim.Lines().count(QStringLiteral("ACK %1").arg(number)));
    }
    bool ClubShows(const QString& part)
    {
        // Polls for up to 20 seconds, because the workflow's status and error texts appear in the
        // club field.
        return WaitFor([&] { return Ui(*window).fld_ChipClub->text().contains(part); }, 20000);
    }

    SimProcess sim;
};

TEST_F(SiSimWorkflow, CardSentAnsweredAndRepeatOnlySignalled)
{
    TVNWindowsMainForm& w = StartWithSim();
    ASSERT_TRUE(w.ChipDriver());
    ASSERT_TRUE(w.ComPort()->Active()) << Ui(w).fld_ChipClub->text().toStdString();
    // A ready LED together with an active port shows that the station was opened at start-up,
    // without any operator action.
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    const QString image = Image("si9.bin", SyntheticImage(9, 1061511));

    Insert(9, 1061511, image);
    ASSERT_TRUE(WaitFor([&] { return link.sentCards.size() == 1; }, 20000)) << Ui(w).fld_ChipClub->text().toStdString();
    EXPECT_EQ(link.sentCards[0], std::make_pair(21, 1061511));
    EXPECT_EQ(Ui(w).fld_ChipNr->text(), QStringLiteral("1061511"));
    EXPECT_TRUE(w.Workflow()->IsChipReading);

    // The link is a double, so the server answer is handed straight to the workflow; only after
    // that does the simulator see the acknowledge.
    ASSERT_TRUE(w.Workflow()->ShowServerAnswer(QStringLiteral("1061511;Anna;Club;D21;;;31:00;0;;")));
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("ACK 1061511"), 10000));

    // The same card again: acknowledged, not sent.
    Insert(9, 1061511, image);
    // Waiting for the second ACK rather than for a send shows the repeat was handled; Pump then
    // lets any late send arrive before sentCards is checked to be still one.
    ASSERT_TRUE(WaitFor([&] { return Acks(1061511) == 2; }, 20000));
    Pump();
    EXPECT_EQ(link.sentCards.size(), 1);
    EXPECT_EQ(Ui(w).fld_ChipName->text(), QStringLiteral("Anna"));
}

TEST_F(SiSimWorkflow, FaultyCardThenGoodCard)
{
    TVNWindowsMainForm& w = StartWithSim();
    QByteArray broken = SyntheticImage(5, 304243);
    broken[24] = 'X'; // the card's own check mark is missing
    Insert(5, 304243, Image("bad.bin", broken));
    // Only the first ten characters of the translated message are matched, so the check depends on
    // the start of the text alone.
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!")).left(10)));
    EXPECT_TRUE(link.sentCards.isEmpty());
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    // The faulty card is removed before the good one goes in, so the next insert is a fresh card.
    sim.Write("remove");

    Insert(5, 304244, Image("good.bin", SyntheticImage(5, 304244)));
    ASSERT_TRUE(WaitFor([&] { return link.sentCards.size() == 1; }, 20000));
    EXPECT_EQ(link.sentCards[0].second, 304244);
}

TEST_F(SiSimWorkflow, NoServerDropsCardWithoutAcknowledge)
{
    // With the link double reporting no connection, the card must be neither sent nor acknowledged
    // and must not enter the driver's control card list.
    link.connected = false;
    TVNWindowsMainForm& w = StartWithSim();
    Insert(8, 2005331, Image("si8.bin", SyntheticImage(8, 2005331)));
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("*** Kein Varnel Server verbunden!"))));
    EXPECT_TRUE(link.sentCards.isEmpty());
    EXPECT_EQ(Acks(2005331), 0);
    EXPECT_TRUE(w.ChipDriver()->ControlcardListe.isEmpty());
}

TEST_F(SiSimWorkflow, ReadErrorRestartsStation)
{
    TVNWindowsMainForm& w = StartWithSim();
    // The block read is refused three times: the card cannot be read.
    sim.Write("nak 3");
    Insert(10, 7773810, Image("si10.bin", SyntheticImage(10, 7773810, 40)));
    // After the refused block reads, the club field shows both the retry prompt and the read-error
    // word; the port must then be active and ready again, and no card may have been sent.
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("Bitte nochmal versuchen!"))));
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().contains(Translate(QStringLiteral("Lesefehler"))));
    EXPECT_TRUE(WaitFor([&] { return w.ComPort()->Active() && Ui(w).ComportLED->LedState() == ChipLSReady; }, 10000))
        << "the station was started again; club: " << Ui(w).fld_ChipClub->text().toStdString()
        << " led " << int(Ui(w).ComportLED->LedState()) << " active " << w.ComPort()->Active() << " sim: "
        << sim.Lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(link.sentCards.isEmpty());
}

TEST_F(SiSimWorkflow, StationGoneClosesPort)
{
    TVNWindowsMainForm& w = StartWithSim();
    ASSERT_TRUE(w.ComPort()->Active());
    // Stopping the simulator takes the device away from under the open port.
    sim.Stop();
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("nicht bereit"))));
    EXPECT_TRUE(WaitFor([&] { return !w.ComPort()->Active(); }, 5000));
    // The vanished device leaves the list at the next look.
    EXPECT_TRUE(WaitFor([&] { return Ui(w).fld_CSDeviceSI->count() == 0; }, 10000));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);
    EXPECT_EQ(Ui(w).fld_DeviceStatus->text(), Translate(QStringLiteral("Kein Chip-Geraet angeschlossen")));
}

} // namespace

namespace {

// The window is built by hand instead of through Start, with the fixture's port and link double
// handed in through TStationOptions, so that the window sets up its product chip drivers.
TEST_F(StationTest, ProductDriversSwitchBetweenSystems)
{
    // The real drivers behind the chip-system switch (no station attached).
    port->devices = {UsbDevice("ttyUSB3", "FT232R")};
    TStationOptions o;
    o.ProgramFile = dir.filePath(QStringLiteral("varnel-station"));
    o.LanguageFile = languageFile;
    // release passes ownership of the port object to the options and so to the window.
    o.ComPort = portBeforeStart.release();
    o.ServerLink = std::make_unique<TestServerLink>(&link);
    window = std::make_unique<TVNWindowsMainForm>(std::move(o));
    window->show();
    Pump();
    TVNWindowsMainForm& w = *window;
    ASSERT_TRUE(w.ChipDriver());
    // The driver created at start-up reports chip system 1; after Emit is checked and saved, the
    // driver fetched again reports 0.
    EXPECT_EQ(w.ChipDriver()->ChipSystem, 1);
    EXPECT_TRUE(w.ChipDriver()->KeepQuiet);
    EXPECT_TRUE(w.ChipDriver()->IsChipsLesen);

    Ui(w).fld_CsEmit->setChecked(true);
    // The handler is called directly, and ChipDriver is asked again afterwards because the switch
    // may replace the driver object.
    w.btnSaveChipSystemClick();
    ASSERT_TRUE(w.ChipDriver());
    EXPECT_EQ(w.ChipDriver()->ChipSystem, 0);
    // The Emit device list shows the fixture's USB device first, its text starting with the port
    // name and a space.
    EXPECT_EQ(Ui(w).fld_CSDeviceEmit->itemText(0).left(8), QStringLiteral("ttyUSB3 "));
    EXPECT_TRUE(Ui(w).fld_DeviceStatus->text().endsWith(QStringLiteral(" - ") + w.ChipDriver()->GetDeviceTypeName()))
        << Ui(w).fld_DeviceStatus->text().toStdString();
}

} // namespace
