// The base driver: construction, settings keys, the request/answer exchange
// over a real pty and over a scripted port, errors and their texts, the LED,
// and the receive buffer.

#include "support/TestTreiber.h"

#include "platform/Allgemein.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "support/EventWait.h"
#include "support/FakeComPort.h"
#include "support/PtyStation.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Named control bytes for building test traffic; frame() wraps a body between the start and end
// bytes.
const QByteArray kStx("\x02", 1);
const QByteArray kEtx("\x03", 1);
const QByteArray kNak("\x15", 1);

QByteArray frame(const QByteArray& body)
{
    return kStx + body + kEtx;
}

void processPosted()
{
    // A second pass also delivers anything posted during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class BaseDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // No debug key file anywhere the driver looks.
        AppPaths::SetDataSearchDirs({dir.path()});
        ini = dir.filePath(QStringLiteral("station.ini"));
    }
    void TearDown() override { AppPaths::SetDataSearchDirs({}); }

    std::unique_ptr<TestTreiber> make(ChipComPort* port, bool zeitnahme = false)
    {
        // Each driver gets the recording owner, this test's ini file, the given port, the
        // recording LED and chip system 1. zeitnahme selects the timing variant.
        auto d = TBaseChipTreiber::Create<TestTreiber>(
            TChipTreiberArgs{&owner, ini, port, &led, 1, zeitnahme});
        // When no device name is set, this name starts the error texts and LED hints.
        d->CSNAme = QStringLiteral("SPORTident");
        return d;
    }

    QTemporaryDir dir;
    QString ini;
    RecordingOwner owner;
    RecordingLed led;
    // Catches dialogs and beeps for as long as the fixture lives, so no dialog really opens.
    DialogRecorder dialogs;
};

TEST_F(BaseDriver, ConstructionRunsTheSubclassStepsAndSetsDefaults)
{
    FakeComPort port;
    auto d = make(&port);
    EXPECT_TRUE(d->createListsRan);
    EXPECT_TRUE(d->presetRan);
    ASSERT_NE(d->PunchListe, nullptr);
    // Construction sets a 2-second timeout, no current card (-1) and no baud rate (-1), and it
    // neither opens the port nor changes the LED.
    EXPECT_EQ(d->TImeOutSek, 2);
    EXPECT_FALSE(d->IsIdle());
    EXPECT_FALSE(d->KeepQuiet);
    EXPECT_TRUE(d->ShowProgress);
    EXPECT_EQ(d->aktChipNr, -1);
    EXPECT_EQ(d->aktDeviceBR, -1);
    EXPECT_FALSE(d->Debugging);
    EXPECT_EQ(port.opens, 0) << "construction must not open the port";
    EXPECT_TRUE(led.states.isEmpty()) << "construction must not touch the LED";
}

TEST_F(BaseDriver, PortAndBaudrateKeysDefaultAndRoundTrip)
{
    FakeComPort port;
    {
        auto d = make(&port);
        EXPECT_EQ(d->aktDevice.DeviceName, QString());
        EXPECT_EQ(d->aktDeviceBR, -1);
        // Written from a fresh driver, the keys hold an empty port and a baud rate of -1.
        d->WriteToIni();
    }
    IniFile f(ini);
    EXPECT_EQ(f.ReadString("VNWindowsMainForm_ChipSystem", "Port", "x"), QString());
    EXPECT_EQ(f.ReadInteger("VNWindowsMainForm_ChipSystem", "Baudrate", 0), -1);

    // The section and key are written in a different case from the one the driver uses, and the
    // driver still reads them. This shows the ini lookup ignores case.
    f.WriteString("vnwindowsmainform_chipsystem", "PORT", "/dev/ttyUSB3");
    f.WriteInteger("VNWindowsMainForm_ChipSystem", "Baudrate", 38400);
    auto d = make(&port);
    EXPECT_EQ(d->aktDevice.DeviceName, QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(d->aktDeviceBR, 38400);

    auto timing = make(&port, true);
    // The timing driver uses its own section, so the port saved above does not show up for it.
    EXPECT_EQ(timing->IniSection(), QStringLiteral("VNWindowsMainForm_TimeTaking"));
    EXPECT_EQ(timing->aktDevice.DeviceName, QString());
}

TEST_F(BaseDriver, InitComPortUsesTheSavedPortWithPrefix)
{
    FakeComPort port;
    auto d = make(&port);
    d->InitComPort(QStringLiteral("ignored"));
    // With no saved port, InitComPort leaves the port's name as it was.
    EXPECT_EQ(port.DeviceName(), QStringLiteral("COM1")) << "no saved port: nothing changes";
    d->aktDevice.DeviceName = QStringLiteral("COM12");
    d->InitComPort(QStringLiteral("COM12 USB Serial Port"));
    // A saved "COM12" becomes a name in the Windows device namespace. The argument passed to
    // InitComPort is kept as the name shown to the user.
    EXPECT_EQ(port.DeviceName(), QStringLiteral("\\\\.\\COM12"));
    EXPECT_EQ(d->aktDeviceName, QStringLiteral("COM12 USB Serial Port"));
}

TEST_F(BaseDriver, ErrorTexts)
{
    FakeComPort port;
    auto d = make(&port);
    struct Case {
        quint8 code;
        QByteArray cmd;
        QString device;
        QString text;
    };
    const Case cases[] = {
        {1, {}, "COM5 USB Serial Port", "COM5 USB Serial Port: Lesefehler"},
        {2, {}, "COM5 USB Serial Port", "COM5 USB Serial Port: Kommunikationsfehler"},
        {3, "x7", "COM5 USB Serial Port", "COM5 USB Serial Port: Befehl unbekannt: x7"},
        {4, {}, "COM5 USB Serial Port", "COM5 USB Serial Port: nicht bereit"},
        {7, {}, "COM5 USB Serial Port", "COM5 USB Serial Port: Allgemeiner Fehler, Code: 7"},
        {0, {}, "COM5 USB Serial Port", "COM5 USB Serial Port: Allgemeiner Fehler, Code: 0"},
        {4, {}, "", "SPORTident: nicht bereit"},
    };
    for (const Case& c : cases) {
        d->aktDeviceName = c.device;
        EXPECT_EQ(d->GetChipFehlerText(c.code, c.cmd), c.text) << int(c.code);
    }
}

TEST_F(BaseDriver, LedHints)
{
    FakeComPort port;
    auto d = make(&port);
    const QString restart = QStringLiteral("\r\nHier klicken zum Neustart des Geraets!");
    d->aktDeviceName = QStringLiteral("COM5 SPORTident - 1234");
    d->ShowLED(ChipLSReady);
    const QString ready = led.hint;
    EXPECT_EQ(ready, QStringLiteral("COM5 SPORTident - 1234: Bereit") + restart);
    d->ShowLED(ChipLSBusy);
    EXPECT_EQ(led.state, ChipLSBusy);
    // Busy changes only the state and keeps the previous hint.
    EXPECT_EQ(led.hint, ready);
    d->ShowLED(ChipLSClosed);
    EXPECT_EQ(led.hint, QStringLiteral("COM5 SPORTident - 1234: nicht bereit") + restart);
    d->ShowLED(TChipLEDSTatus(9));
    // An out-of-range status is shown as Poll.
    EXPECT_EQ(led.state, ChipLSPoll);
    d->aktDeviceName.clear();
    d->ShowLED(ChipLSReady);
    EXPECT_EQ(led.hint, QStringLiteral("SPORTident: Bereit") + restart);

    // ResetLED detaches the LED, so later ShowLED calls leave it untouched.
    d->ResetLED();
    const int before = int(led.states.size());
    d->ShowLED(ChipLSClosed);
    EXPECT_EQ(led.states.size(), before) << "no LED attached: nothing happens";

    d->SetStatusbarLED(&led);
    // Attaching an LED sets the bare restart hint; the timing driver adds a suffix to it.
    EXPECT_EQ(led.hint, QStringLiteral("Hier klicken zum Neustart des Geraets!"));
    auto timing = make(&port, true);
    timing->SetStatusbarLED(&led);
    EXPECT_EQ(led.hint, QStringLiteral("Hier klicken zum Neustart des Geraets! -Zeitnahme"));
}

TEST_F(BaseDriver, ReportErrorQuietPostsToTheOwnerWithItsParam)
{
    FakeComPort port;
    for (bool zeitnahme : {false, true}) {
        owner.messages.clear();
        auto d = make(&port, zeitnahme);
        d->KeepQuiet = true;
        d->ReportError(1, {});
        EXPECT_EQ(d->LastErrorCode, 1);
        // In quiet mode the error is posted, not handled at once. wParam tells the two drivers
        // apart: 0 for card reading and 1 for timing.
        EXPECT_TRUE(owner.messages.isEmpty()) << "posted, not sent";
        processPosted();
        ASSERT_EQ(owner.messages.size(), 1);
        EXPECT_EQ(owner.messages[0].msg, WM_CHIPERROR);
        EXPECT_EQ(owner.messages[0].wParam, zeitnahme ? 1 : 0);
        EXPECT_EQ(d->resets, 0);
    }
    EXPECT_TRUE(dialogs.dialogs.isEmpty());
}

TEST_F(BaseDriver, ReportErrorLoudShowsTheDialogAndRecovers)
{
    FakeComPort port;
    auto d = make(&port);
    d->ReportError(1, {});
    ASSERT_EQ(dialogs.dialogs.size(), 1);
    EXPECT_EQ(dialogs.dialogs[0].typ, mdtFehler);
    EXPECT_EQ(dialogs.dialogs[0].caption, QStringLiteral("Fehler"));
    EXPECT_EQ(dialogs.dialogs[0].text, QStringLiteral("SPORTident: Lesefehler"));
    EXPECT_EQ(dialogs.beeps.size(), 1);
    // In loud mode, code 1 shows one error dialog with one beep and resets the chip system once.
    EXPECT_EQ(d->resets, 1) << "other codes reset the chip system";

    ASSERT_TRUE(port.Open());
    d->ReportError(4, {});
    EXPECT_EQ(d->resets, 1);
    // Code 4 closes the port and shows the LED as closed, without a reset.
    EXPECT_FALSE(port.Active()) << "code 4 closes the port";
    EXPECT_EQ(led.state, ChipLSClosed);
}

TEST_F(BaseDriver, IgnoreErrorsSilencesReportError)
{
    FakeComPort port;
    auto d = make(&port);
    d->KeepQuiet = true;
    d->LastErrorCode = 3;
    d->IgnoreErrors = true;
    d->ReportError(1, {});
    processPosted();
    // With IgnoreErrors set, ReportError leaves the earlier code 3 in place and posts nothing.
    EXPECT_EQ(d->LastErrorCode, 3);
    EXPECT_TRUE(owner.messages.isEmpty());
    EXPECT_TRUE(dialogs.dialogs.isEmpty());
}

TEST_F(BaseDriver, OpenFailureInsideTheExchange)
{
    FakeComPort port;
    port.SetDeviceName(QStringLiteral("\\\\.\\COM17"));
    port.failOpen = true;
    auto d = make(&port);
    d->KeepQuiet = true;
    d->aktDeviceName = QStringLiteral("COM17 USB Serial Port");
    d->aktDevice.DeviceName = QStringLiteral("COM17");
    QByteArray answer("old");
    // The open fails inside SendAndWait, which throws SilentAbort after emptying the answer and
    // clearing both device names.
    EXPECT_THROW(d->SendAndWait("\x02x\x03", answer), SilentAbort);
    ASSERT_EQ(dialogs.dialogs.size(), 1) << "the open failure is shown whatever KeepQuiet says";
    EXPECT_EQ(dialogs.dialogs[0].text, QStringLiteral("Geraet nicht bereit oder anderweitig belegt, Port: COM17"));
    EXPECT_EQ(d->LastErrorCode, 4);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_TRUE(d->aktDeviceName.isEmpty());
    EXPECT_TRUE(d->aktDevice.DeviceName.isEmpty());
    EXPECT_EQ(led.state, ChipLSClosed);
    processPosted();
    ASSERT_EQ(owner.messages.size(), 1);
    EXPECT_EQ(owner.messages[0].msg, WM_CHIPERROR);
}

TEST_F(BaseDriver, WriteFailureReportsNotReady)
{
    FakeComPort port;
    port.failWrite = true;
    // The same port stays unwritable for both write modes. In each mode, both calls throw, close
    // the port and post one error each.
    for (bool single : {false, true}) {
        owner.messages.clear();
        auto d = make(&port);
        d->KeepQuiet = true;
        d->SendSingleBytes = single;
        QByteArray answer;
        EXPECT_THROW(d->SendAndWait("abc", answer), SilentAbort);
        EXPECT_THROW(d->SendCommand("abc"), SilentAbort);
        EXPECT_EQ(d->LastErrorCode, 4);
        EXPECT_FALSE(port.Active());
        processPosted();
        EXPECT_EQ(owner.Count(WM_CHIPERROR), 2);
    }
    EXPECT_TRUE(dialogs.dialogs.isEmpty());
}

TEST_F(BaseDriver, SendSingleBytesWritesByteByByte)
{
    FakeComPort port;
    auto d = make(&port);
    d->SendSingleBytes = true;
    d->SendCommand("\x02xy\x03");
    // Four bytes give four separate writes when SendSingleBytes is set, and one write otherwise.
    EXPECT_EQ(port.written.size(), 4);
    d->SendSingleBytes = false;
    port.written.clear();
    d->SendCommand("\x02xy\x03");
    ASSERT_EQ(port.written.size(), 1);
    EXPECT_EQ(port.written[0], QByteArray("\x02xy\x03"));
}

TEST_F(BaseDriver, AnswerOverScriptedPortIsTakenAndTheRestDropped)
{
    FakeComPort port;
    // The scripted port answers any write with two frames. The exchange returns only the body of
    // the first, and the second is not kept in CmdLIste.
    port.answer = [](const QByteArray&) { return frame("first") + frame("second"); };
    auto d = make(&port);
    QByteArray answer;
    d->SendAndWait("q", answer);
    EXPECT_EQ(answer, QByteArray("first"));
    EXPECT_TRUE(d->CmdLIste.isEmpty());
    EXPECT_TRUE(port.Active()) << "success leaves the port open";
    EXPECT_EQ(port.written.size(), 1);
}

TEST_F(BaseDriver, StartLeseStationReportsAbortedInit)
{
    FakeComPort port;
    auto d = make(&port);
    d->KeepQuiet = true;
    // An init step that aborts is passed on, after the driver has set code 4, closed the LED and
    // posted one error.
    d->initStation = [] () -> bool { throw SilentAbort(); };
    EXPECT_THROW(d->StartLeseStation(), SilentAbort);
    EXPECT_EQ(d->LastErrorCode, 4);
    EXPECT_EQ(led.state, ChipLSClosed);
    processPosted();
    EXPECT_EQ(owner.Count(WM_CHIPERROR), 1);
}

TEST_F(BaseDriver, StartLeseStationReportsAFailedEmitInit)
{
    FakeComPort port;
    for (int system : {0, 1}) {
        owner.messages.clear();
        auto d = TBaseChipTreiber::Create<TestTreiber>(TChipTreiberArgs{&owner, ini, &port, &led, system, false});
        d->KeepQuiet = true;
        TestTreiber* raw = d.get();
        // The init step fails with code 4 for both chip systems, yet the error is posted only for
        // system 0.
        d->initStation = [raw] {
            raw->LastErrorCode = 4;
            return false;
        };
        d->StartLeseStation();
        processPosted();
        EXPECT_EQ(owner.Count(WM_CHIPERROR), system == 0 ? 1 : 0) << system;
        EXPECT_EQ(led.states.first(), ChipLSBusy);
    }
}

TEST_F(BaseDriver, BytesWhileBusyStayInThePortUntilRead)
{
    FakeComPort port;
    auto d = make(&port);
    d->OpenPort();
    // The driver is not idle, so the frame stays in the port and is not parsed.
    port.Feed(frame("card"));
    EXPECT_TRUE(d->idleMessages.isEmpty());
    EXPECT_TRUE(d->CmdLIste.isEmpty());
    d->SetIsIdle(true);
    // Feeding nothing after SetIsIdle(true) still triggers a read, and the frame that waited
    // arrives as one idle message.
    port.Feed(QByteArray());
    ASSERT_EQ(d->idleMessages.size(), 1) << "the next read takes what waited";
    EXPECT_EQ(d->idleMessages[0], QByteArray("card"));
}

TEST_F(BaseDriver, ReceiveBufferKeepsWholeMessagesOfAHugeBatch)
{
    FakeComPort port;
    auto d = make(&port);
    QByteArray batch;
    for (int i = 0; i < 1000; ++i)
        batch += frame(QByteArray::number(100000 + i) + QByteArray(20, 'x'));
    ASSERT_GT(batch.size(), 3 * TReadArray::Capacity);
    d->ProcessReceivedBytes(false, batch);
    ASSERT_EQ(d->CmdLIste.size(), 1000);
    EXPECT_TRUE(d->CmdLIste.last().startsWith("100999"));
    // All 1000 messages come out whole, and the buffer counter is back at 0 afterwards.
    EXPECT_EQ(d->TreiberPuffer.Counter, 0);
}

TEST_F(BaseDriver, ReceiveBufferDropsAnOverlongFrameAndRecovers)
{
    FakeComPort port;
    RecordingSink sink;
    auto d = make(&port);
    d->Debugging = true;
    d->DebugShowHex = false;
    d->fld_Trace = &sink;
    // A frame start with no end, far longer than the buffer, then a good frame.
    d->ProcessReceivedBytes(false, kStx + QByteArray(25000, 'g'));
    EXPECT_LE(d->TreiberPuffer.Counter, TReadArray::Capacity);
    d->ProcessReceivedBytes(false, frame("ok"));
    ASSERT_FALSE(d->CmdLIste.isEmpty());
    EXPECT_EQ(d->CmdLIste.last(), QByteArray("ok"));
    EXPECT_TRUE(sink.lines.join('\n').contains(QStringLiteral("bytes dropped")));
}

// --- over a real pty ---

class PtyDriver : public BaseDriver {
protected:
    // A real serial port is opened on the pty at 38400 baud. KeepQuiet makes errors post messages
    // instead of showing dialogs.
    void SetUp() override
    {
        BaseDriver::SetUp();
        ASSERT_FALSE(station.DevicePath().isEmpty());
        port.SetDeviceName(station.DevicePath());
        port.SetBaudRate(38400);
        driver = make(&port);
        driver->KeepQuiet = true;
    }

    // Members are destroyed in reverse order, so the driver goes before the port it uses, and the
    // port before the pty station.
    PtyStation station;
    SerialComPort port;
    std::unique_ptr<TestTreiber> driver;
};

TEST_F(PtyDriver, AnswerAfterADelayIsTaken)
{
    station.Script({PtyStep{300, frame("hello")}});
    QByteArray answer;
    driver->SendAndWait("\x02q\x03", answer);
    EXPECT_EQ(answer, QByteArray("hello"));
    // The station received the request once, byte for byte.
    EXPECT_EQ(station.Received().size(), 1);
    EXPECT_EQ(station.ReceivedBytes(), QByteArray("\x02q\x03"));
    EXPECT_TRUE(port.Active());
}

TEST_F(PtyDriver, TwoMessagesInOneReadGiveTheFirst)
{
    station.Script({PtyStep{0, frame("A") + frame("B")}});
    QByteArray answer;
    driver->SendAndWait("\x02q\x03", answer);
    EXPECT_EQ(answer, QByteArray("A"));
    EXPECT_TRUE(driver->CmdLIste.isEmpty());
}

TEST_F(PtyDriver, NakThreeTimes)
{
    station.Script({PtyStep{0, kNak}, PtyStep{0, kNak}, PtyStep{0, kNak}});
    QByteArray answer;
    driver->SendAndWait("\x02q\x03", answer);
    // After three NAK replies the exchange ends with the NAK itself as the answer and the port
    // closed. No error is posted or shown.
    EXPECT_EQ(answer, kNak);
    EXPECT_FALSE(port.Active());
    const auto bursts = station.Received();
    ASSERT_EQ(bursts.size(), 3);
    using std::chrono::milliseconds;
    // Between attempts: the close pause (100 ms) and the NAK pause (200 ms).
    EXPECT_GE(bursts[1].at - bursts[0].at, milliseconds(300));
    EXPECT_GE(bursts[2].at - bursts[1].at, milliseconds(300));
    EXPECT_EQ(driver->LastErrorCode, 0);
    processPosted();
    EXPECT_TRUE(owner.messages.isEmpty());
    EXPECT_TRUE(dialogs.dialogs.isEmpty());
}

TEST_F(PtyDriver, NakThenAnswer)
{
    station.Script({PtyStep{0, kNak}, PtyStep{0, frame("late")}});
    QByteArray answer;
    driver->SendAndWait("\x02q\x03", answer);
    EXPECT_EQ(answer, QByteArray("late"));
    EXPECT_EQ(station.Received().size(), 2);
}

TEST_F(PtyDriver, SilentStationThreeAttemptsNoError)
{
    // With a 1-second timeout and three attempts the call takes at least 3000 ms. The answer keeps
    // its earlier content, and no error is reported.
    driver->TImeOutSek = 1;
    QByteArray answer("before");
    QElapsedTimer t;
    t.start();
    driver->SendAndWait("\x02q\x03", answer);
    EXPECT_GE(t.elapsed(), 3000);
    EXPECT_EQ(answer, QByteArray("before"));
    EXPECT_EQ(station.Received().size(), 3);
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(driver->LastErrorCode, 0);
    processPosted();
    EXPECT_TRUE(owner.messages.isEmpty());
}

TEST_F(PtyDriver, IdleDriverReceivesUnsolicitedMessages)
{
    driver->OpenPort();
    driver->SetIsIdle(true);
    station.Send(frame("card 1"));
    QElapsedTimer t;
    t.start();
    // Events are processed in 50 ms slices for up to 5 seconds until the message arrives.
    while (driver->idleMessages.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(driver->idleMessages.size(), 1);
    EXPECT_EQ(driver->idleMessages[0], QByteArray("card 1"));
}

TEST_F(PtyDriver, BusyDriverLeavesBytesInThePort)
{
    driver->OpenPort();
    int waiting = 0;
    QObject::connect(&port, &ChipComPort::RxChar, [&](int count) { waiting = count; });
    station.Send(frame("waiting"));
    // RxChar reports how many bytes are waiting; the test waits until the whole frame is there.
    ASSERT_TRUE(WaitUntil([&] { return waiting >= frame("waiting").size(); }));
    EXPECT_TRUE(driver->idleMessages.isEmpty());
    EXPECT_TRUE(driver->CmdLIste.isEmpty());
    // Reading explicitly moves the waiting frame into CmdLIste.
    driver->ReadPort(true);
    ASSERT_EQ(driver->CmdLIste.size(), 1);
    EXPECT_EQ(driver->CmdLIste[0], QByteArray("waiting"));
}

TEST_F(PtyDriver, HangUpWhileIdleClosesThePortAndReportsNotReady)
{
    driver->OpenPort();
    driver->SetIsIdle(true);
    // Hanging up while the driver is idle closes the port, posts one code 4 error and shows the
    // LED as closed.
    station.HangUp();
    QElapsedTimer t;
    t.start();
    while (owner.Count(WM_CHIPERROR) == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(owner.Count(WM_CHIPERROR), 1);
    EXPECT_EQ(driver->LastErrorCode, 4);
    EXPECT_EQ(led.state, ChipLSClosed);
}

TEST_F(PtyDriver, OpenOfAMissingDeviceFails)
{
    port.SetDeviceName(dir.filePath(QStringLiteral("no-such-tty")));
    QByteArray answer;
    // Even with KeepQuiet, the failed open throws SilentAbort and shows the open-failure dialog.
    EXPECT_THROW(driver->SendAndWait("\x02q\x03", answer), SilentAbort);
    EXPECT_EQ(driver->LastErrorCode, 4);
    ASSERT_EQ(dialogs.dialogs.size(), 1);
    EXPECT_TRUE(dialogs.dialogs[0].text.startsWith(QStringLiteral("Geraet nicht bereit oder anderweitig belegt, Port: ")));
}

TEST_F(PtyDriver, DestroyedDriverIsNotReachedByThePort)
{
    driver->OpenPort();
    driver->SetIsIdle(true);
    driver.reset();
    int signalled = 0;
    // The counter is connected only after the driver is gone, so every RxChar it sees comes from
    // bytes with no driver left to read them.
    QObject::connect(&port, &ChipComPort::RxChar, [&] { ++signalled; });
    station.Send(frame("late"));
    // The port signals the bytes with no driver left to take them (a driver
    // still connected would be called after its end and crash): they stay
    // in the port, whole.
    QByteArray left;
    WaitUntil([&] {
        QByteArray chunk;
        if (signalled > 0 && port.ReadAvailable(chunk))
            left += chunk;
        return left.size() >= frame("late").size();
    });
    EXPECT_GT(signalled, 0);
    EXPECT_EQ(left, frame("late"));
}

} // namespace
