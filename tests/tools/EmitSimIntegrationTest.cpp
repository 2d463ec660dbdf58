// The Emit driver over a real pty against `varnel-sim emit`: start-up, cards,
// records, the poll cycle and a silent device, for every device family.

#include "chip/ByteOrder.h"
#include "chip/emit/EmitTreiber.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "support/EmitReader.h"
#include "support/EventWait.h"
#include "support/Recorders.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Owns everything one driver needs for a test. Members are built in declaration order and
// destroyed in reverse, so d is created after the directory, owner, LED and port it is handed, and
// destroyed before them.
struct Reader {
    // The port gets the simulator's link before CreateEmitReader sees it; the ini file lives in
    // the QTemporaryDir, so each Reader starts from its own new directory.
    Reader(quint8 typ, const QString& link)
    {
        port.SetDeviceName(link);
        d = CreateEmitReader(typ, owner, port, led, dir.filePath(QStringLiteral("VarnelWin.ini")));
    }
    ~Reader()
    {
        // Runs before d itself is destroyed, while the port is still a live member.
        d->ClosePort();
    }
    void Start()
    {
        // Start-up goes through RunQuietly; the tests judge its outcome afterwards by IsIdle,
        // LastErrorCode and the owner's messages.
        RunQuietly([this] { d->StartLeseStation(); });
    }
    // Runs the event loop until n cards were announced (or the time is up).
    bool WaitForCards(int n, int ms)
    {
        // Both counts must reach n: a card in ControlcardListe alone, or a WM_CHIPREAD message
        // alone, is not enough.
        return WaitUntil([&] { return d->ControlcardListe.size() >= n && owner.Count(WM_CHIPREAD) >= n; }, ms);
    }
    const TEmitControlCard& Card(int i) const
    {
        // Assumes every entry of ControlcardListe is a TEmitControlCard; i must lie below the
        // list's size.
        return static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(i));
    }

    QTemporaryDir dir;
    RecordingOwner owner;
    RecordingLed led;
    SerialComPort port;
    std::unique_ptr<TEmitTreiber> d;
};

// Checks one card built from kCard. Its 31/300 becomes Posten[2] = {31, -1, 30000} and 248/610
// becomes Posten[3] = {248, -1, 61000}, each time scaled by 100. In the 2512-byte record the
// number sits as little-endian 32-bit at offset 0, the type byte at 2412, and Posten[2]'s 30000 at
// offset 32 (12 + 12 + 8).
void expectCardAndRecord(const TEmitControlCard& c, qint32 number, quint8 typ)
{
    EXPECT_EQ(c.ChipNr, number);
    EXPECT_EQ(c.emTyp, typ);
    EXPECT_EQ(c.Posten[2], (TStempelRec{31, -1, 30000}));
    EXPECT_EQ(c.Posten[3], (TStempelRec{248, -1, 61000}));
    const QByteArray rec = c.WriteToRec();
    ASSERT_EQ(rec.size(), 2512);
    EXPECT_EQ(bytes::readI32le(rec, 0), number);
    EXPECT_EQ(quint8(rec[2412]), typ);
    EXPECT_EQ(bytes::readI32le(rec, 12 + 12 + 8), 30000);
}

// Card pattern shared by all tests: kCard.arg(12345) yields "12345:14:18:0/0,31/300,248/610", so
// expectCardAndRecord can check fixed controls and times.
const QString kCard = QStringLiteral("%1:14:18:0/0,31/300,248/610");

} // namespace

TEST(EmitSimIntegration, Reader250SendsCardsOnItsOwn)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("0"), QStringLiteral("--interval-ms"), QStringLiteral("700"),
                 QStringLiteral("--wire-baud"), QStringLiteral("9600"), QStringLiteral("--card"), kCard.arg(12345),
                 QStringLiteral("--card"), kCard.arg(12346)}));
    // The simulator runs before the Reader is built, so its link exists when the port is opened.
    Reader r(0, sim.Link());
    r.Start();
    EXPECT_TRUE(r.d->IsIdle());
    ASSERT_TRUE(r.WaitForCards(2, 15000));
    expectCardAndRecord(r.Card(0), 12345, 0);
    expectCardAndRecord(r.Card(1), 12346, 0);
    EXPECT_EQ(r.Card(0).ProdYear, 2018);
    EXPECT_EQ(r.owner.Count(WM_CHIPERROR), 0);
}

TEST(EmitSimIntegration, MtrAnswersStatusAndSendsCards)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--interval-ms"), QStringLiteral("300"),
                 QStringLiteral("--wire-baud"), QStringLiteral("9600"), QStringLiteral("--id"), QStringLiteral("14209"),
                 QStringLiteral("--card"), kCard.arg(208560)}));
    Reader r(1, sim.Link());
    r.Start();
    EXPECT_EQ(r.d->LastErrorCode, 0);
    // The --id given to the simulator must come back in MTRStatus right after start-up, and later
    // in the card's MTRId.
    EXPECT_EQ(r.d->MTRStatus.MTRId, 14209);
    ASSERT_TRUE(r.WaitForCards(1, 15000));
    expectCardAndRecord(r.Card(0), 208560, 1);
    EXPECT_EQ(r.Card(0).MTRId, 14209);
    EXPECT_GT(r.Card(0).TimeStamp, 40000.0);
    // The driver's status query reaches the simulator as a CMD /ST line.
    EXPECT_TRUE(sim.HasLine(QStringLiteral("CMD /ST")));
}

TEST(EmitSimIntegration, EcuIsSwitchedIntoReadOutMode)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("5"), QStringLiteral("--code"), QStringLiteral("242"),
                 QStringLiteral("--xmode"), QStringLiteral("3"), QStringLiteral("--interval-ms"), QStringLiteral("300"),
                 QStringLiteral("--card"), kCard.arg(7001)}));
    Reader r(5, sim.Link());
    r.Start();
    EXPECT_EQ(r.d->LastErrorCode, 0);
    EXPECT_TRUE(r.d->EmitagCheckDeviceTyp());
    // Started with --code 242, the device reports 252 after start-up; the simulator's lines show
    // CMD /CD252 and CMD /PP7 were sent, and CMD /ST exactly twice.
    EXPECT_EQ(r.d->EmitagStatus.CodeNr, 252);
    ASSERT_TRUE(r.WaitForCards(1, 15000));
    expectCardAndRecord(r.Card(0), 7001, 5);
    EXPECT_EQ(r.Card(0).MTRId, 4711);
    const QStringList lines = sim.Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("CMD /PP7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("CMD /CD252")));
    EXPECT_EQ(lines.count(QStringLiteral("CMD /ST")), 2);
}

// Noise on the line before every card: each card still comes out once, and
// nothing else does.
TEST(EmitSimIntegration, CardsThroughLineNoise)
{
    // Each pass builds its own simulator and Reader; both end with the loop body, so no line or
    // port carries over to the next type.
    for (const char* typ : {"0", "1", "5"}) {
        // The 250 reader sends from its start: time for the reader to open.
        SimProcess sim;
        ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QLatin1String(typ), QStringLiteral("--interval-ms"), QStringLiteral("1000"),
                     QStringLiteral("--garbage"), QStringLiteral("400"), QStringLiteral("--card"), kCard.arg(9001),
                     QStringLiteral("--card"), kCard.arg(9002)})) << typ;
        Reader r(quint8(QByteArray(typ).toInt()), sim.Link());
        r.Start();
        ASSERT_TRUE(r.WaitForCards(2, 20000)) << typ;
        // DONE from the simulator means both cards are out; the short wait for a third card then
        // catches any late duplicate, and its result is ignored.
        ASSERT_TRUE(sim.WaitForLine(QStringLiteral("DONE"), 10000)) << typ;
        r.WaitForCards(3, 500); // anything that would come after the last card
        ASSERT_EQ(r.d->ControlcardListe.size(), 2) << typ;
        expectCardAndRecord(r.Card(0), 9001, quint8(QByteArray(typ).toInt()));
        expectCardAndRecord(r.Card(1), 9002, quint8(QByteArray(typ).toInt()));
    }
}

TEST(EmitSimIntegration, EtrIsPolledAndAcknowledged)
{
    for (const char* typ : {"2", "3"}) {
        SimProcess sim;
        ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QLatin1String(typ), QStringLiteral("--interval-ms"),
                     QStringLiteral("100"), QStringLiteral("--wire-baud"), QStringLiteral("4800"), QStringLiteral("--card"),
                     kCard.arg(5001), QStringLiteral("--card"), kCard.arg(5002)}));
        Reader r(quint8(QByteArray(typ).toInt()), sim.Link());
        r.Start();
        EXPECT_EQ(r.d->LastErrorCode, 0);
        ASSERT_TRUE(r.WaitForCards(2, 20000)) << typ;
        expectCardAndRecord(r.Card(0), 5001, quint8(QByteArray(typ).toInt()));
        EXPECT_EQ(r.Card(1).ChipNr, 5002);
        // The simulator must log ACK twice, matching the two cards read.
        EXPECT_TRUE(sim.WaitForLines(QStringLiteral("ACK"), 2));
        EXPECT_TRUE(r.d->ETRTimer.isActive()); // the last poll found nothing and re-armed
        EXPECT_EQ(r.owner.Count(WM_CHIPERROR), 0);
    }
}

TEST(EmitSimIntegration, SilentDeviceIsNotReady)
{
    for (const char* typ : {"1", "5", "2"}) {
        SimProcess sim;
        ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QLatin1String(typ), QStringLiteral("--silent")}));
        Reader r(quint8(QByteArray(typ).toInt()), sim.Link());
        r.Start();
        // Only one event-loop pass runs before the checks, so error code 4 and at least one
        // WM_CHIPERROR must already be there by then.
        QCoreApplication::processEvents();
        EXPECT_EQ(r.d->LastErrorCode, 4) << typ;
        ASSERT_GE(r.owner.Count(WM_CHIPERROR), 1) << typ;
        EXPECT_TRUE(r.d->GetChipFehlerText(4, {}).endsWith(QStringLiteral("nicht bereit")));
        // A device that never answers leaves the LED at ChipLSClosed and no ETR poll timer
        // running.
        EXPECT_EQ(r.led.state, ChipLSClosed) << typ;
        EXPECT_FALSE(r.d->ETRTimer.isActive()) << typ;
    }
}

TEST(EmitSimIntegration, ReplayedCaptureInChunks)
{
    const QString path = FixturePath(QStringLiteral("emit/emit250_double_208560_206853.bin"));
    if (path.isEmpty())
        GTEST_SKIP() << "captures not present";
    SimProcess sim;
    // The capture goes out in chunks of 50 with 20 ms pauses, so records arrive split over several
    // reads and must still yield the two card numbers.
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("0"), QStringLiteral("--interval-ms"), QStringLiteral("700"),
                 QStringLiteral("--replay"), path, QStringLiteral("--chunk"), QStringLiteral("50"),
                 QStringLiteral("--pause-ms"), QStringLiteral("20")}));
    Reader r(0, sim.Link());
    r.Start();
    ASSERT_TRUE(r.WaitForCards(2, 15000));
    EXPECT_EQ(r.d->ControlcardListe[0]->ChipNr, 208560);
    EXPECT_EQ(r.d->ControlcardListe[1]->ChipNr, 206853);
    EXPECT_EQ(r.owner.Count(WM_CHIPERROR), 0);
}

TEST(EmitSimIntegration, EtrTimeRecordsAreAcknowledgedOutsideTimingMode)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("2")}));
    // Time and card are queued before the Reader exists; waiting for CARD 5003 makes sure the card
    // is pending when the port opens.
    sim.Write("time 002:05.500");
    sim.Write("insert 5003:1:20:0/0,31/300,248/610");
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("CARD 5003"), 5000));
    Reader r(2, sim.Link());
    r.Start();
    ASSERT_TRUE(r.WaitForCards(1, 10000));
    expectCardAndRecord(r.Card(0), 5003, 2);
    ASSERT_TRUE(sim.WaitForLines(QStringLiteral("ACK"), 2));
    // Exactly two ACK lines, and PunchListe ends empty: the time record is acknowledged but not
    // kept as a punch.
    EXPECT_EQ(sim.Lines().count(QStringLiteral("ACK")), 2);
    EXPECT_EQ(r.owner.Count(WM_CHIPERROR), 0);
    EXPECT_EQ(r.d->PunchListe->GetCount(), 0);
}
