// Real captures through the real receive path and read-out: the detection
// frame arrives as station traffic, every block read is answered with the
// captured reply, and the queued card must match the captured memory image.

#include "support/SiRig.h"
#include "chip/si/SiCardDecode.h"
#include "chip/si/SiFrame.h"

#include <gtest/gtest.h>

namespace {

// Each capture names its fixture files under si/, gives the value for the rig's IsBSF192ExtMode
// flag, and gives the chip number and card version the queued card must carry.
struct Capture {
    const char* name;
    bool ext192;
    qint32 chipNr;
    quint8 version;
};

// Lets gtest print a capture by its name in failure messages rather than as raw bytes.
void PrintTo(const Capture& c, std::ostream* os)
{
    *os << c.name;
}

// Replies by (code, block); block -1 for the SICard 5 read.
QMap<QPair<int, int>, QByteArray> repliesOf(const QList<QByteArray>& frames)
{
    // Keys are (code, block number), so a later frame with the same key replaces an earlier one.
    QMap<QPair<int, int>, QByteArray> map;
    for (const QByteArray& f : frames) {
        // Captured frames keep their STX, so index 1 is the code and index 5 the block number
        // (STX, code, LEN, two station bytes, block).
        const int code = quint8(f[1]);
        if (code == 0xB1)
            map[{code, -1}] = f;
        else if (code == 0xE1 || code == 0xEF)
            map[{code, quint8(f[5])}] = f;
    }
    return map;
}

class SiCaptures : public ::testing::TestWithParam<Capture> {};

TEST_P(SiCaptures, ReadOutMatchesImage)
{
    const Capture c = GetParam();
    const QString base = QStringLiteral("si/") + QLatin1String(c.name);
    const QString framesPath = FixturePath(base + QStringLiteral(".frames.hex"));
    // FixturePath gives an empty string when the capture is absent, and the test is then skipped
    // rather than failed.
    if (framesPath.isEmpty())
        GTEST_SKIP() << "captures not present";
    // The synthetic frames come after the captured ones, so in repliesOf a synthetic reply with
    // the same key replaces the captured reply.
    QList<QByteArray> frames = ReadFrames(framesPath) + ReadFrames(FixturePath(base + QStringLiteral(".synth.hex")));
    const QByteArray image = ReadFileBytes(FixturePath(base + QStringLiteral(".image.bin")));
    ASSERT_FALSE(image.isEmpty());

    // The last frame with a card-in code (E5, E6 or E8) is taken as the detection.
    QByteArray detection;
    for (const QByteArray& f : frames)
        if (quint8(f[1]) == 0xE5 || quint8(f[1]) == 0xE6 || quint8(f[1]) == 0xE8)
            detection = f;
    ASSERT_FALSE(detection.isEmpty());
    const auto replies = repliesOf(frames);

    SiRig rig;
    rig.Started(true);
    rig.d->IsBSF192ExtMode = c.ext192;
    QList<QPair<int, int>> asked;
    // The written command still has its FF wake-up byte, so the code sits at index 2 and the block
    // at index 4; a B1 read has no block and maps to -1. Any read with no captured reply gets a
    // lone NAK (0x15).
    rig.port.answer = [&](const QByteArray& w) -> QByteArray {
        // FF 02 code LEN [block] CRC CRC 03
        if (w.size() < 4)
            return {};
        const int code = quint8(w[2]);
        const QPair<int, int> key{code, code == 0xB1 ? -1 : quint8(w[4])};
        asked << key;
        return replies.value(key, QByteArray(1, '\x15'));
    };
    // One delivery after the detection must drive the whole read-out, since every block read is
    // answered at once by the scripted port.
    rig.port.Feed(detection);
    rig.Deliver();

    EXPECT_EQ(rig.d->LastErrorCode, 0);
    ASSERT_EQ(rig.d->ControlcardListe.size(), 1) << c.name;
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 1);
    EXPECT_TRUE(rig.d->IsIdle());
    const auto card = rig.Card();
    EXPECT_EQ(card->ChipNr, c.chipNr);
    EXPECT_EQ(card->SCVersion, c.version);
    EXPECT_TRUE(card->IsValid());

    // The captured image is decoded on its own with the same station code, chip number and mode,
    // and both cards must serialise to the same record.
    si::DecodeContext ctx;
    ctx.StationCode = quint8(card->QuellCodeNr);
    ctx.DetectedNr = c.chipNr;
    ctx.Ext192 = c.ext192;
    TSIControlCard fromImage;
    ASSERT_TRUE(si::DecodeImage(rig.d->aktSIKartenVersion, image, ctx, fromImage));
    EXPECT_EQ(card->WriteToRec(), fromImage.WriteToRec()) << c.name;
    EXPECT_EQ(card->Nachname, fromImage.Nachname);

    // Every punch the card holds is a real punch with a time of day.
    for (int i = 1; i <= card->PunchCount(); ++i) {
        const TStempelRec& p = card->Posten[i];
        EXPECT_GT(p.CodeNr, 0) << c.name << " punch " << i;
        // A time of day in hundredths of a second stays below 24 × 3600 × 100 = 8640000; on an
        // SICard 5 only punches 1 to 30 are held to this.
        if (card->SCVersion != 5 || i <= 30) {
            EXPECT_LT(p.CodeZeit, 8640000) << c.name << " punch " << i;
        }
    }

    // The same card whatever the reads: the detection cut at every point, the
    // station's answers taken a few bytes per read.
    for (int readLimit : {1, 2, 3, 7, 64}) {
        // The cut runs from 0 to the full size, so the empty-first and empty-second splits are
        // both covered.
        for (qsizetype cut = 0; cut <= detection.size(); ++cut) {
            SiRig again;
            again.Started(true);
            again.d->IsBSF192ExtMode = c.ext192;
            // The copied lambda still refers to the outer replies map and asked list, so every
            // repeat is answered from the same capture.
            again.port.answer = rig.port.answer;
            again.port.readLimit = readLimit;
            // The scripted bytes are all there at once: no waiting for the
            // rest of an answer at line speed.
            again.port.SetBaudRate(0);
            for (const QByteArray& part : {detection.left(cut), detection.mid(cut)}) {
                again.port.Feed(part);
                // Delivery repeats while bytes are pending, capped at 1000 turns so a stuck
                // read-out fails instead of hanging, then one more turn handles the last part.
                for (int turn = 0; turn < 1000 && again.port.Pending() > 0; ++turn)
                    again.Deliver();
                again.Deliver();
            }
            ASSERT_EQ(again.d->ControlcardListe.size(), 1) << c.name << " reads of " << readLimit << ", cut " << cut;
            EXPECT_EQ(again.Card()->WriteToRec(), card->WriteToRec()) << c.name << " reads of " << readLimit;
            EXPECT_EQ(again.owner.Count(WM_CHIPERROR), 0) << c.name << " reads of " << readLimit;
        }
    }

    // Once the card is queued, SetSignal(true) must write exactly the wake-up byte and an ACK.
    rig.port.written.clear();
    rig.d->SetSignal(true);
    ASSERT_EQ(rig.port.written.size(), 1);
    EXPECT_EQ(rig.port.written[0], HexBytes("FF 06"));
}

// The suffix of each test name is the capture name, taken from the name generator.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SiCaptures,
    ::testing::Values(Capture{"bsm8_si5_426173", false, 426173, 5}, Capture{"bsm8_si5_426191", false, 426191, 5},
                      Capture{"gecosi_si5_304243", false, 304243, 5}, Capture{"gecosi_si6_821003", false, 821003, 6},
                      Capture{"gecosi_si6_192p_821003", true, 821003, 6},
                      Capture{"gecosi_si8_2005331", false, 2005339, 8}, Capture{"gecosi_si9_1061511", false, 1061511, 9},
                      Capture{"gecosi_si10_7773810", false, 7773810, 10},
                      Capture{"gecosi_si11_9993810", false, 9993810, 10},
                      Capture{"bsm8_siac_8132278", false, 8132278, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Every frame of each capture, joined into one stream and cut at any point, must come out of the
// splitter as its body alone, with the buffer left empty.
TEST(SiCaptureFrames, EveryCapturedStationFrameChecksAndSplitsAlone)
{
    const QString dir = FixturePath(QStringLiteral("si"));
    if (dir.isEmpty())
        GTEST_SKIP() << "captures not present";
    const char* files[] = {"bsm8_init",           "bsm8_si5_426173",        "bsm8_si5_426191",
                           "bsm8_siac_8132278",   "gecosi_si10_7773810",    "gecosi_si11_9993810",
                           "gecosi_si5_304243",   "gecosi_si6_192p_821003", "gecosi_si6_821003",
                           "gecosi_si8_2005331",  "gecosi_si9_1061511",     "gecosi_station_replies"};
    for (const char* f : files) {
        const QList<QByteArray> frames = ReadFrames(FixturePath(QStringLiteral("si/%1.frames.hex").arg(QLatin1String(f))));
        QByteArray all;
        for (const QByteArray& fr : frames)
            all += fr;
        // A message is the frame without its leading STX and trailing ETX.
        QList<QByteArray> want;
        for (const QByteArray& fr : frames)
            want << fr.mid(1, fr.size() - 2);
        // All frames in one batch, as a station burst would arrive, then cut
        // in two at every point.
        for (qsizetype cut = 0; cut <= all.size(); ++cut) {
            TReadArray buf;
            QList<QByteArray> msgs;
            for (const QByteArray& part : {all.left(cut), all.mid(cut)}) {
                for (char ch : part)
                    buf.Append(quint8(ch));
                si::SplitBuffer(buf, msgs);
            }
            ASSERT_EQ(msgs, want) << f << " cut at " << cut;
            EXPECT_EQ(buf.Counter, 0);
        }
        // Each body ends in its two CRC bytes, so CheckCRC must accept it.
        for (const QByteArray& m : want)
            EXPECT_TRUE(si::CheckCRC(m)) << f << " " << m.toHex(' ').toStdString();
    }
}

} // namespace
