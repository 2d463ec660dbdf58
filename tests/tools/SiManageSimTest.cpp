// The driver's management operations over a real serial port against the
// station simulator: the baud switch really changes the line, erasing empties
// the backup, the station goes off, times and card blocks are read from the
// backup ring.

#include "SiCardImages.h"
#include "SiDriverOnPort.h"
#include "SimProcess.h"

#include "chip/si/SiOnlineStempel.h"

#include <gtest/gtest.h>

namespace {

// Keeps the station data that Start reads into pd.
struct Managed : SiDriverOnPort {
    TPostenDaten pd;

    using SiDriverOnPort::SiDriverOnPort;
    // Returns what RunQuietly reports, so a throw while opening, starting or reading station data
    // gives false; the turned-off test relies on that.
    bool Start()
    {
        return RunQuietly([&] {
            OpenAndStart();
            d->ReadPostenDaten(pd);
        });
    }
};

// Writes n lines to dir/p.txt, replacing any earlier file: for n = 30 they run from "2001
// 14:00:01" to "2030 14:00:30", the seconds being i % 60 in two digits.
QString PunchFile(const QString& dir, int n)
{
    QFile f(dir + QStringLiteral("/p.txt"));
    f.open(QIODevice::WriteOnly);
    for (int i = 1; i <= n; ++i)
        f.write(QStringLiteral("%1 14:00:%2\n").arg(2000 + i).arg(i % 60, 2, 10, QLatin1Char('0')).toUtf8());
    return f.fileName();
}

// The first switch must put both ends at 4800 and the second back at 38400, with station data
// still readable at each rate.
TEST(SiManageSim, BaudSwitchChangesTheLineBothWays)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    Managed m(sim.Dir(), sim.Link());
    ASSERT_TRUE(m.Start());
    ASSERT_TRUE(RunQuietly([&] { m.d->PostenSwitchBps(); }));
    EXPECT_EQ(m.port.BaudRate(), 4800);
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("BAUD 4800"), 5000));
    EXPECT_EQ(m.owner.Count(WM_CHIPPROGRESS), 2) << "station data once, the switch once";
    // The station now talks at 4800 only, and so does the driver.
    TPostenDaten pd;
    EXPECT_TRUE(RunQuietly([&] { m.d->ReadPostenDaten(pd); }));
    ASSERT_TRUE(RunQuietly([&] { m.d->PostenSwitchBps(); }));
    EXPECT_EQ(m.port.BaudRate(), 38400);
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("BAUD 38400"), 5000));
    EXPECT_TRUE(RunQuietly([&] { m.d->ReadPostenDaten(pd); }));
    // Lines() keeps every line received so far, so this check covers both switches.
    EXPECT_FALSE(sim.Lines().join(QLatin1Char('|')).contains(QStringLiteral("MISMATCH")));
    EXPECT_TRUE(m.d->IsIdle());
    EXPECT_EQ(m.d->TImeOutSek, 5);
}

TEST(SiManageSim, EraseEmptiesTheBackupInBothProtocols)
{
    for (bool legacy : {false, true}) {
        SimProcess sim;
        // One read is expected to deliver 20 of the 30 punches, so the backup need not be read to
        // its end before erasing.
        QStringList args{QStringLiteral("--punches"), PunchFile(sim.Dir(), 30)};
        if (legacy)
            args << QStringLiteral("--legacy") << QStringLiteral("--backup-format") << QStringLiteral("new");
        ASSERT_TRUE(sim.StartSi(args));
        Managed m(sim.Dir(), sim.Link());
        ASSERT_TRUE(m.Start());
        TSIOnlineStempelList list;
        quint16 start = 0;
        ASSERT_TRUE(RunQuietly([&] {
            m.d->GetBDatamaxPunches();
            m.d->ReadBDataPunches(start, list);
        }));
        EXPECT_EQ(list.GetCount(), 20) << legacy;
        ASSERT_TRUE(RunQuietly([&] { m.d->PostenERaseBAckup(!legacy); }));
        EXPECT_TRUE(sim.WaitForLine(QStringLiteral("BACKUP ERASED"), 5000));
        // Reading again from the front must finish at once with nothing found.
        start = 0;
        bool finished = false;
        ASSERT_TRUE(RunQuietly([&] { finished = m.d->ReadBDataPunches(start, list); }));
        EXPECT_TRUE(finished);
        EXPECT_EQ(list.GetCount(), 0) << legacy;
        EXPECT_TRUE(m.d->IsIdle());
    }
}

// Times from a legacy station come newest first, each with ChipNr -1.
TEST(SiManageSim, TimesOfATimingStationNewestFirst)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--legacy"), QStringLiteral("--backup-format"), QStringLiteral("new"),
                             QStringLiteral("--punches"), PunchFile(sim.Dir(), 25)}));
    Managed m(sim.Dir(), sim.Link());
    ASSERT_TRUE(m.Start());
    QList<qint32> times;
    TSIOnlineStempelList list;
    quint16 start = 0;
    bool finished = false;
    ASSERT_TRUE(RunQuietly([&] {
        EXPECT_GT(m.d->GetBDatamaxTimesExt(), 25);
        // At most ten reads, so a driver that never reports the end cannot loop forever.
        for (int n = 0; n < 10 && !finished; ++n) {
            finished = m.d->ReadBDataTimesExt(start, list);
            for (const auto& item : list.Items()) {
                const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get());
                EXPECT_EQ(p->ChipNr, -1);
                times << p->CodeZeit;
            }
        }
    }));
    EXPECT_TRUE(finished);
    ASSERT_EQ(times.size(), 25);
    // The 14:00:25 punch, (14 * 3600 + 25) * 100 = 5042500 hundredths, comes first and the
    // 14:00:01 punch, 5040100, comes last.
    EXPECT_EQ(times.first(), (14 * 3600 + 25) * 100);
    EXPECT_EQ(times.last(), (14 * 3600 + 1) * 100);
}

TEST(SiManageSim, CardBlocksOfAFullRingComeOldestFirst)
{
    // Room for 7 blocks: of eight SICard 5 cards (one block each) the oldest
    // is gone.
    SimProcess sim;
    QStringList args{QStringLiteral("--legacy"), QStringLiteral("--backup-pointer"), QStringLiteral("0x400"),
                     QStringLiteral("--interval-ms"), QStringLiteral("100")};
    // Eight cards for seven places: only the last seven should stay in the ring.
    const QList<qint64> numbers{304243, 304244, 304245, 304246, 304247, 304248, 304249, 304250};
    for (qint64 n : numbers)
        args << QStringLiteral("--card")
             << QStringLiteral("5:%1:%2").arg(n).arg(WriteImage(sim.Dir(), QStringLiteral("%1.bin").arg(n), SyntheticImage(5, n)));
    ASSERT_TRUE(sim.StartSi(args));
    // The reader that took the cards reads the backup afterwards.
    Managed m(sim.Dir(), sim.Link());
    ASSERT_TRUE(m.Start());
    m.d->SetIsIdle(true);
    // Each card the driver queues is cleared and acknowledged, as its owner would do, until the
    // simulator prints DONE or 30 s pass.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!m.d->ControlcardListe.isEmpty()) {
                m.d->ControlcardListe.clear();
                RunQuietly([&] { m.d->SetSignal(true); });
            }
            return sim.Lines().join(QLatin1Char('|')).contains(QStringLiteral("DONE"));
        },
        30000));
    // The last card's removal is on its way; let the idle cycle take it.
    QElapsedTimer quiet;
    quiet.start();
    // Only the time matters here: the event loop runs for about 300 ms and the result is ignored.
    WaitFor([&] { return quiet.elapsed() > 300; }, 1000);
    QList<QByteArray> blocks;
    ASSERT_TRUE(RunQuietly([&] {
        EXPECT_EQ(m.d->GetBDatamaxSICard(), 7);
        quint16 start = 0;
        bool finished = false;
        // Each read continues from start until the driver reports the end, at most 20 times.
        for (int n = 0; n < 20 && !finished; ++n)
            finished = m.d->ReadBDataSICard(start, blocks);
        EXPECT_TRUE(finished);
    }));
    ASSERT_EQ(blocks.size(), 7);
    m.d->ControlcardListe.clear();
    // The list is cleared first so the cards rebuilt from the blocks are all that is in it.
    m.d->ComputeBackupSICards(blocks);
    ASSERT_EQ(m.d->ControlcardListe.size(), 7);
    // Block i holds numbers[i + 1]: block 0 is 304244 and block 6 is 304250.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::static_pointer_cast<TSIControlCard>(m.d->ControlcardListe[i])->ChipNr, numbers[i + 1]) << i;
}

// Once turned off, the driver is idle with its 5 s timeout, and a fresh Start fails.
TEST(SiManageSim, TurnedOffStationAnswersNoMore)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    Managed m(sim.Dir(), sim.Link());
    ASSERT_TRUE(m.Start());
    ASSERT_TRUE(RunQuietly([&] { m.d->PostenTurnOff(); }));
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("POWER OFF"), 5000));
    EXPECT_TRUE(m.d->IsIdle());
    EXPECT_EQ(m.d->TImeOutSek, 5);
    EXPECT_FALSE(m.Start()) << "an off station is not found";
}

} // namespace
