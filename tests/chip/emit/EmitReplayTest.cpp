// Real captures through the driver's receive path, the way the port delivers
// them: whole, split at every point, byte by byte.

#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitTreiber.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds one driver per test case with a recording owner, so each case starts from an empty card
// list, an empty receive buffer and zeroed message counts.
struct Rig {
    explicit Rig(quint8 typ)
    {
        TChipTreiberArgs a;
        a.AOwnerForm = &owner;
        // One settings folder for all rigs: the driver only reads it, and the
        // split-point tests make thousands of them.
        static QTemporaryDir dir;
        a.AIniDateiName = dir.filePath(QStringLiteral("VarnelWin.ini"));
        a.AChipSystem = 0;
        // typ selects the driver variant; the cases here pass 0 with the emit250 captures and 1
        // with the mtr4 captures.
        d = TBaseChipTreiber::Create<TEmitTreiber>(a, typ);
        d->KeepQuiet = true;
        d->SetIsIdle(true);
    }
    // chunk must be at least 1, or the loop never advances. The last slice may be shorter: 10
    // bytes with chunk 7 go in as 7 and then 3. An empty capture makes no call at all.
    void Feed(const QByteArray& bytes, int chunk)
    {
        for (qsizetype i = 0; i < bytes.size(); i += chunk)
            d->ProcessReceivedBytes(false, bytes.mid(i, chunk));
        // Runs the events queued while the bytes were fed, before the test reads the recorder and
        // the card list.
        QCoreApplication::processEvents();
    }
    // ChipNr of each collected card in list order; a card read twice appears twice.
    QList<qint32> Numbers() const
    {
        QList<qint32> n;
        for (const auto& c : d->ControlcardListe)
            n << c->ChipNr;
        return n;
    }
    // The cast takes every list entry to be a TEmitControlCard; i must be a valid index.
    const TEmitControlCard& Card(int i) const { return static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(i)); }
    int Errors() const { return owner.Count(WM_CHIPERROR); }

    RecordingOwner owner;
    std::unique_ptr<TEmitTreiber> d;
};

// Returns an empty array when FixturePath finds no file, which REQUIRE_CAPTURE turns into a skip.
// An empty file on disk is skipped the same way.
QByteArray capture(const char* name)
{
    const QString path = FixturePath(QStringLiteral("emit/") + QLatin1String(name));
    return path.isEmpty() ? QByteArray() : ReadFileBytes(path);
}

// Declares var in the enclosing scope. GTEST_SKIP returns from the whole test body, so inside a
// loop one missing capture also skips every remaining case.
#define REQUIRE_CAPTURE(var, name)                                   \
    const QByteArray var = capture(name);                            \
    if (var.isEmpty())                                               \
        GTEST_SKIP() << "capture " << name << " not present";

} // namespace

TEST(EmitReplay, SingleCards)
{
    struct Case {
        const char* file;
        quint8 typ;
        qint32 number;
        qint32 mtrId;
    };
    for (const Case& c : QList<Case>{{"emit250_single_208560.bin", 0, 208560, 0},
                                     {"mtr4_single_208560.bin", 1, 208560, 14209},
                                     {"mtr4_history_216123.bin", 1, 216123, 14209}}) {
        REQUIRE_CAPTURE(bytes, c.file);
        // Three deliveries per capture: all bytes in one call, one byte per call, and 7-byte
        // slices that cut records at odd places.
        for (int chunk : {int(bytes.size()), 1, 7}) {
            Rig rig(c.typ);
            rig.Feed(bytes, chunk);
            ASSERT_EQ(rig.Numbers(), QList<qint32>{c.number}) << c.file << " chunk " << chunk;
            EXPECT_EQ(rig.Errors(), 0) << c.file;
            EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 1) << c.file;
            // A zero Counter shows that no bytes were left waiting in the receive buffer once the
            // card was taken.
            EXPECT_EQ(rig.d->TreiberPuffer.Counter, 0) << c.file;
            const TEmitControlCard& card = rig.Card(0);
            EXPECT_EQ(card.emTyp, c.typ);
            EXPECT_EQ(card.MTRId, c.mtrId);
            EXPECT_EQ(card.StartNr, -1);
            EXPECT_EQ(rig.d->aktChipNr, c.number);
        }
    }
}

TEST(EmitReplay, CardValuesOf250Capture)
{
    REQUIRE_CAPTURE(bytes, "emit250_single_208560.bin");
    Rig rig(0);
    rig.Feed(bytes, int(bytes.size()));
    ASSERT_EQ(rig.Numbers().size(), 1);
    const TEmitControlCard& c = rig.Card(0);
    EXPECT_EQ(c.ProdWeek, 27);
    EXPECT_EQ(c.ProdYear, 2014);
    // Expected punch records are {CodeNr, CodeTag, CodeZeit}; entry 51 carries no time, kNoTime.
    EXPECT_EQ(c.Posten[1], (TStempelRec{0, -1, 0}));
    EXPECT_EQ(c.Posten[2], (TStempelRec{31, -1, 16800}));
    EXPECT_EQ(c.Posten[51], (TStempelRec{0, -1, kNoTime}));
    EXPECT_TRUE(c.InfoStr.startsWith("Emit EPT V4.20"));
}

TEST(EmitReplay, CapturesGiveTheSameCardsAtEverySplitPoint)
{
    struct Case {
        const char* file;
        quint8 typ;
        QList<qint32> numbers;
    };
    // The spool holds repeat readings of the same cards; each stays a separate card, in arrival
    // order.
    const QList<qint32> spool{216123, 207833, 216123, 206853, 208560, 206853, 208560, 206853, 208560, 206853};
    for (const Case& c : QList<Case>{{"emit250_double_208560_206853.bin", 0, {208560, 206853}},
                                     {"mtr4_double_208560_206853.bin", 1, {208560, 206853}},
                                     {"emit250_single_208560.bin", 0, {208560}},
                                     {"mtr4_single_208560.bin", 1, {208560}},
                                     {"mtr4_history_216123.bin", 1, {216123}},
                                     {"mtr4_status.bin", 1, {}},
                                     {"mtr4_spool_10cards.bin", 1, spool}}) {
        REQUIRE_CAPTURE(bytes, c.file);
        // split runs from 0 to size inclusive, so one case sends an empty first call and one sends
        // an empty second call.
        for (qsizetype split = 0; split <= bytes.size(); ++split) {
            Rig rig(c.typ);
            rig.d->ProcessReceivedBytes(false, bytes.left(split));
            rig.d->ProcessReceivedBytes(false, bytes.mid(split));
            QCoreApplication::processEvents();
            ASSERT_EQ(rig.Numbers(), c.numbers) << c.file << " split at " << split;
            ASSERT_EQ(rig.Errors(), 0) << c.file << " split at " << split;
            ASSERT_EQ(rig.d->TreiberPuffer.Counter, 0) << c.file << " split at " << split;
        }
        // One more pass byte by byte, on top of the two-part splits.
        Rig bytewise(c.typ);
        bytewise.Feed(bytes, 1);
        EXPECT_EQ(bytewise.Numbers(), c.numbers) << c.file << " byte by byte";
    }
}

TEST(EmitReplay, PartialCapturesGiveNothingUntilComplete)
{
    {
        REQUIRE_CAPTURE(bytes, "emit250_partial.bin");
        Rig rig(0);
        rig.Feed(bytes, 1);
        EXPECT_TRUE(rig.Numbers().isEmpty());
        EXPECT_EQ(rig.Errors(), 0);
    }
    {
        REQUIRE_CAPTURE(bytes, "emit250_single_plus_partial.bin");
        Rig rig(0);
        rig.Feed(bytes, int(bytes.size()));
        EXPECT_EQ(rig.Numbers(), QList<qint32>{208560});
        EXPECT_EQ(rig.Errors(), 0);
        EXPECT_GT(rig.d->TreiberPuffer.Counter, 0); // the partial reading waits
        // The complete second card arrives: it replaces the cut-off reading.
        REQUIRE_CAPTURE(two, "emit250_double_208560_206853.bin");
        // Feeds the double capture from offset 217 on. A chunk as large as the whole capture puts
        // that rest in with a single call.
        rig.Feed(two.mid(217), int(two.size()));
        EXPECT_EQ(rig.Numbers(), (QList<qint32>{208560, 206853}));
        EXPECT_EQ(rig.Errors(), 0);
    }
}

TEST(EmitReplay, MtrStatusFillsTheStatusRecord)
{
    REQUIRE_CAPTURE(bytes, "mtr4_status.bin");
    Rig rig(1);
    // 5-byte slices, so the status frame arrives in several pieces.
    rig.Feed(bytes, 5);
    EXPECT_TRUE(rig.Numbers().isEmpty());
    EXPECT_EQ(rig.Errors(), 0);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 0);
    // A status reading adds no card and no read message; it only fills MTRStatus.
    EXPECT_EQ(rig.d->MTRStatus.MTRId, 14209);
    EXPECT_EQ(emitdt::Format(rig.d->MTRStatus.CurrentTime), "2019-12-08 19:51:53");
}

TEST(EmitReplay, SpoolWithBadFramesKeepsTheGoodOnes)
{
    REQUIRE_CAPTURE(bytes, "mtr4_spool_10cards.bin");
    const QList<qint32> all{216123, 207833, 216123, 206853, 208560, 206853, 208560, 206853, 208560, 206853};
    {
        Rig rig(1);
        rig.Feed(bytes, 64);
        EXPECT_EQ(rig.Numbers(), all);
        EXPECT_EQ(rig.Errors(), 0);
    }
    // Damage two frames of the spool: a check byte, and a length byte (the
    // frame is then no card frame at all).
    QByteArray damaged = bytes;
    // Adds 1 to the byte at 2*234+232, a check byte of frame index 2, counting from 0.
    damaged[2 * 234 + 232] = char(damaged[2 * 234 + 232] + 1);
    // The length byte of frame index 6 is set to 229.
    damaged[6 * 234 + 4] = char(229);
    Rig rig(1);
    rig.Feed(damaged, 64);
    QList<qint32> good = all;
    // Index 6 is removed before index 2, so that the first removal does not shift the position of
    // the second.
    good.removeAt(6);
    good.removeAt(2);
    EXPECT_EQ(rig.Numbers(), good);
    // One error per damaged frame; the cards of the other eight frames still arrive.
    EXPECT_EQ(rig.Errors(), 2);
    EXPECT_EQ(rig.d->LastErrorCode, 1);
}
