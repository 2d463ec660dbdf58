// The real SPORTident driver over a real serial port against the station
// simulator on a pty: start sequence, detection, read-out, record and signal
// for every family in both protocols, and the failures a station can show.

#include "support/SiCardImages.h"
#include "support/SiDriverOnPort.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

namespace {

// The driver set up for reading cards: chips are read, SIAC punches are not.
struct Station : SiDriverOnPort {
    Station(const QString& dir, const QString& device)
        : SiDriverOnPort(dir, device)
    {
        d->ReadSIACMsPunches = false;
        d->IsChipsLesen = true;
    }
    // The station program's start sequence; false when it was abandoned.
    bool Start()
    {
        // The autosend check comes right after the start, and station data is read only from an
        // extended station. The result is what RunQuietly reports, so any throw in the sequence
        // gives false.
        return RunQuietly([&] {
            OpenAndStart();
            d->CheckAutosend();
            if (d->IsExtended) {
                TPostenDaten pd;
                d->ReadPostenDaten(pd);
            }
        });
    }
    // The first queued card; QList::value gives a null pointer on an empty list, and the cast
    // keeps it null.
    std::shared_ptr<TSIControlCard> Card() const
    {
        return std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.value(0));
    }
};

// One card family: version and number build the image and the --card argument, legacy and ext192
// choose the simulator's mode, and punches is how many the card holds.
struct Family {
    const char* name;
    int version;
    qint64 number;
    bool legacy;
    int punches;
    bool ext192;
};

// Lets googletest show a parameter by its name instead of its bytes.
void PrintTo(const Family& f, std::ostream* os)
{
    *os << f.name;
}

class SiSimFamilies : public ::testing::TestWithParam<Family> {};

// For each family, one inserted card must give one read and no error, correct data and punches, a
// record that round-trips, and an acknowledgement.
TEST_P(SiSimFamilies, DetectReadRecordAndAcknowledge)
{
    const Family f = GetParam();
    SimProcess sim;
    const QString image = WriteImage(sim.Dir(), QStringLiteral("card.bin"), SyntheticImage(f.version, f.number, f.punches));
    QStringList args{QStringLiteral("--card"), QStringLiteral("%1:%2:%3").arg(f.version).arg(f.number).arg(image),
                     QStringLiteral("--interval-ms"), QStringLiteral("300")};
    if (f.legacy)
        args << QStringLiteral("--legacy");
    if (f.ext192)
        args << QStringLiteral("--ext192");
    ASSERT_TRUE(sim.StartSi(args));

    Station st(sim.Dir(), sim.Link());
    ASSERT_TRUE(st.Start());
    EXPECT_EQ(st.d->IsExtended, !f.legacy);
    EXPECT_EQ(st.d->IsBSF192ExtMode, f.ext192);
    // The wait ends on a read or an error, whichever comes first, so an error is reported with its
    // code below instead of as a timeout.
    ASSERT_TRUE(WaitUntil([&] { return st.owner.Count(WM_CHIPREAD) + st.owner.Count(WM_CHIPERROR) > 0; }, 20000));
    ASSERT_EQ(st.owner.Count(WM_CHIPERROR), 0) << st.d->LastErrorCode;
    ASSERT_EQ(st.d->ControlcardListe.size(), 1);
    const auto card = st.Card();
    EXPECT_EQ(card->ChipNr, f.number);
    EXPECT_EQ(card->SCVersion, f.version);
    EXPECT_EQ(card->QuellCodeNr, 11);
    EXPECT_TRUE(card->IsValid());
    ASSERT_EQ(card->PunchCount(), f.punches);
    for (int i = 1; i <= f.punches; ++i) {
        // Punch i has code 30 + (i - 1) % 200 + 1, so punch 1 is code 31 and punch 70 is code 100.
        // Its time is (36000 + i) * 100 hundredths, 10:00:00 plus i seconds, which is 3600100 for
        // punch 1.
        EXPECT_EQ(card->Posten[i].CodeNr, 30 + (i - 1) % 200 + 1) << i;
        EXPECT_EQ(card->Posten[i].CodeZeit, (36000 + i) * 100) << i;
    }
    // The record is 2504 bytes, and reading it into a fresh card and writing it again must give
    // the same bytes.
    const QByteArray rec = card->WriteToRec();
    ASSERT_EQ(rec.size(), 2504);
    TSIControlCard back;
    back.ReadFromRec(rec);
    EXPECT_EQ(back.WriteToRec(), rec);

    // The card is taken off the queue before the positive signal, after which the simulator must
    // log ACK with the card's number.
    st.d->ControlcardListe.clear();
    st.d->SetSignal(true);
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("ACK %1").arg(f.number), 10000)) << sim.Lines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(st.d->IsIdle());
}

// Test names come from Family::name, so each must be unique and a valid identifier; siac reuses
// version 10 with its own number, and si6_ext192 has the most punches, 70.
INSTANTIATE_TEST_SUITE_P(
    Families, SiSimFamilies,
    ::testing::Values(Family{"si5_ext", 5, 304243, false, 3, false}, Family{"si5_legacy", 5, 304243, true, 3, false},
                      Family{"si6_ext", 6, 821003, false, 40, false}, Family{"si6_legacy", 6, 821003, true, 40, false},
                      Family{"si6_ext192", 6, 821003, false, 70, true}, Family{"si7", 7, 7012345, false, 3, false},
                      Family{"si8", 8, 2005331, false, 3, false}, Family{"si9", 9, 1061511, false, 3, false},
                      Family{"si13", 13, 3012345, false, 3, false}, Family{"si10", 10, 7773810, false, 64, false},
                      Family{"siac", 10, 8132278, false, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An autosend station fails the start, shows exactly one error dialog with the driver's text, and
// leaves the port closed.
TEST(SiSimFailures, AutosendStationIsRefusedWithItsDialog)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--autosend")}));
    DialogRecorder dialogs;
    Station st(sim.Dir(), sim.Link());
    EXPECT_FALSE(st.Start());
    ASSERT_EQ(dialogs.dialogs.size(), 1);
    EXPECT_EQ(dialogs.dialogs[0].caption, QStringLiteral("Fehler"));
    EXPECT_EQ(dialogs.dialogs[0].text,
              QStringLiteral("Die Lesestation ist im Autosend-Modus.\\\\nSie kann deshalb hier nicht verwendet werden."));
    EXPECT_FALSE(st.port.Active());
}

// With --pull-after the simulator pulls the card during the read; the driver must report error 1,
// queue nothing, post no read message and return to idle.
TEST(SiSimFailures, CardPulledMidReadGivesError1AndNothingQueued)
{
    SimProcess sim;
    const QString image = WriteImage(sim.Dir(), QStringLiteral("card.bin"), SyntheticImage(10, 7773810, 40));
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("10:7773810:") + image, QStringLiteral("--interval-ms"),
                             QStringLiteral("300"), QStringLiteral("--pull-after"), QStringLiteral("2")}));
    Station st(sim.Dir(), sim.Link());
    ASSERT_TRUE(st.Start());
    ASSERT_TRUE(WaitUntil([&] { return st.owner.Count(WM_CHIPERROR) > 0; }, 20000));
    EXPECT_EQ(st.d->LastErrorCode, 1);
    EXPECT_TRUE(st.d->ControlcardListe.isEmpty());
    EXPECT_EQ(st.owner.Count(WM_CHIPREAD), 0);
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("PULLED 7773810"), 5000));
    EXPECT_TRUE(st.d->IsIdle());
}

// A station that never answers abandons the start with error 4, posts exactly one error message
// and closes the port.
TEST(SiSimFailures, SilentStationGivesError4AtStart)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--silent")}));
    Station st(sim.Dir(), sim.Link());
    EXPECT_FALSE(st.Start());
    EXPECT_EQ(st.d->LastErrorCode, 4);
    EXPECT_TRUE(WaitUntil([&] { return st.owner.Count(WM_CHIPERROR) == 1; }, 5000));
    EXPECT_FALSE(st.port.Active());
}

TEST(SiSimFailures, NaksAndGarbageAreRiddenOut)
{
    // Two NAKs at start (retried by the exchange) and noise before the card
    // report: the card still arrives intact.
    SimProcess sim;
    const QString image = WriteImage(sim.Dir(), QStringLiteral("card.bin"), SyntheticImage(9, 1061511));
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("9:1061511:") + image, QStringLiteral("--interval-ms"),
                             QStringLiteral("300"), QStringLiteral("--nak"), QStringLiteral("2"), QStringLiteral("--garbage"),
                             QStringLiteral("300")}));
    Station st(sim.Dir(), sim.Link());
    ASSERT_TRUE(st.Start());
    ASSERT_TRUE(WaitUntil([&] { return st.owner.Count(WM_CHIPREAD) + st.owner.Count(WM_CHIPERROR) > 0; }, 20000));
    ASSERT_EQ(st.d->ControlcardListe.size(), 1);
    EXPECT_EQ(st.Card()->ChipNr, 1061511);
}

// Cards come from lines written to the simulator's stdin: a SICard 8 is read, a negative signal
// makes the simulator log NAK, and the unknown version 4 makes it log ERROR.
TEST(SiSimFailures, CardsTypedOnStandardInput)
{
    SimProcess sim;
    const QString image = WriteImage(sim.Dir(), QStringLiteral("card.bin"), SyntheticImage(8, 2005331));
    ASSERT_TRUE(sim.StartSi({}));
    Station st(sim.Dir(), sim.Link());
    ASSERT_TRUE(st.Start());
    sim.Write("insert 8:2005331:" + image.toUtf8());
    ASSERT_TRUE(WaitUntil([&] { return st.owner.Count(WM_CHIPREAD) + st.owner.Count(WM_CHIPERROR) > 0; }, 20000));
    ASSERT_EQ(st.d->ControlcardListe.size(), 1);
    EXPECT_EQ(st.Card()->ChipNr, 2005331);
    st.d->SetSignal(false);
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("NAK"), 10000));
    sim.Write("insert 4:1:" + image.toUtf8());
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("ERROR"), 10000)) << "unknown card version";
}

// Stopping the simulator removes its link, so the driver opens a path that no longer exists and
// the start fails with a dialog beginning "Geraet nicht bereit".
TEST(SiSimFailures, UnpluggedStationIsNotReady)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    const QString link = sim.Link();
    sim.Stop();
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link goes with the simulator";
    DialogRecorder dialogs;
    Station st(sim.Dir(), link);
    EXPECT_FALSE(st.Start());
    ASSERT_FALSE(dialogs.dialogs.isEmpty());
    EXPECT_TRUE(dialogs.dialogs[0].text.startsWith(QStringLiteral("Geraet nicht bereit")));
}

} // namespace
