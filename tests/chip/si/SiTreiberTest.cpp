// The driver on a scripted port: legacy read-outs, detection and read
// failures, signals, punch records, reset and the station data.

#include "SiRig.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiCommands.h"
#include "chip/si/SiFrame.h"

#include <gtest/gtest.h>

namespace {

// An extended frame is STX, the body, the two CRC bytes from si::CalcCRC and ETX. It has no DLE
// stuffing.
QByteArray ExtFrame(const QByteArray& body)
{
    return QByteArray(1, '\x02') + body + si::CalcCRC(body) + QByteArray(1, '\x03');
}

// Builds the card-in message: code E8, length 6, then six bytes. These are the station code 00 0B,
// the card type and the card number as three big-endian bytes, so 1234567 (0x12D687) gives 12 D6
// 87.
QByteArray E8(quint8 type, quint32 nr)
{
    QByteArray b = HexBytes("E8 06 00 0B");
    b.append(char(type)).append(char(nr >> 16)).append(char(nr >> 8)).append(char(nr));
    return ExtFrame(b);
}

// A legacy station answering '1' and 'a' from a memory image.
QByteArray LegacyAnswer(const QByteArray& written, const QByteArray& image)
{
    // FF 02 code [DLE] param 03
    QByteArray w = written;
    // Removing every DLE is enough here, because the station only has to read the code and the
    // block byte.
    w.replace(QByteArray("\x10", 1), QByteArray());
    if (w.size() < 4)
        return {};
    const char code = w[2];
    // '1' returns the first 128 bytes of the image. 'a' returns 128 bytes from 128 × block, so
    // block 2 is bytes 256 to 383. Both carry the checksum that WithSum appends.
    if (code == '1')
        return LegacyFrame(WithSum(QByteArray("1") + char(0x0B) + image.left(128)));
    if (code == 'a') {
        const int block = quint8(w[3]);
        return LegacyFrame(WithSum(QByteArray("a") + char(0x0B) + char(block) + image.mid(128 * block, 128)));
    }
    return QByteArray(1, '\x15');
}

// Each image is read through the driver and also decoded straight by si::DecodeImage. Both records
// must match, and there must be one card and one WM_CHIPREAD message.
TEST(SiTreiberLegacy, ReadsSICard5And6FromImages)
{
    struct Case {
        const char* image;
        QByteArray detection;
        qint32 nr;
        quint8 version;
    } cases[] = {
        {"si/gecosi_si5_304243.image.bin", LegacyFrame("FI"), 304243, 5},
        {"si/bsm8_si5_426173.image.bin", LegacyFrame("FI"), 426173, 5},
        {"si/gecosi_si6_821003.image.bin", LegacyFrame(HexBytes("66 00 0B 00 00 0C 87 0B")), 821003, 6},
    };
    for (const auto& c : cases) {
        const QByteArray image = ReadFileBytes(FixturePath(QLatin1String(c.image)));
        // GTEST_SKIP returns from the whole test, so the remaining images are not tried either.
        if (image.isEmpty())
            GTEST_SKIP() << "captures not present";
        SiRig rig;
        rig.Started(false);
        rig.port.answer = [&](const QByteArray& w) { return LegacyAnswer(w, image); };
        rig.port.Feed(c.detection);
        rig.Deliver();
        ASSERT_EQ(rig.d->ControlcardListe.size(), 1) << c.image;
        const auto card = rig.Card();
        EXPECT_EQ(card->ChipNr, c.nr) << c.image;
        EXPECT_EQ(card->SCVersion, c.version);
        EXPECT_EQ(card->QuellCodeNr, 0x0B);
        EXPECT_TRUE(card->IsValid());
        si::DecodeContext ctx;
        ctx.StationCode = 0x0B;
        ctx.DetectedNr = c.nr;
        TSIControlCard fromImage;
        si::DecodeImage(c.version, image, ctx, fromImage);
        EXPECT_EQ(card->WriteToRec(), fromImage.WriteToRec()) << c.image;
        EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 1);
    }
}

// Card-in and card-out arrive in one batch and every read is refused. The expected result is one
// read error with code 1 and no card.
TEST(SiTreiberLegacy, CardOutAfterCardInInOneBatchDoesNotCancelTheReadOut)
{
    // The removal forgets the version, so the read-out that still starts
    // cannot pick a family and reports a read error instead of passing silently.
    SiRig rig;
    rig.Started(false);
    rig.port.answer = [](const QByteArray&) { return QByteArray(1, '\x15'); };
    rig.port.Feed(LegacyFrame("FI") + LegacyFrame("FO"));
    rig.Deliver();
    EXPECT_TRUE(rig.d->ControlcardListe.isEmpty());
    EXPECT_EQ(rig.d->LastErrorCode, 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
}

TEST(SiTreiberLegacy, SICard6WithAnotherNumberInMemoryIsRefused)
{
    const QByteArray image = ReadFileBytes(FixturePath(QStringLiteral("si/gecosi_si6_821003.image.bin")));
    if (image.isEmpty())
        GTEST_SKIP() << "captures not present";
    SiRig rig;
    rig.Started(false);
    rig.port.answer = [&](const QByteArray& w) { return LegacyAnswer(w, image); };
    // 0C 87 0C is 821004, one more than the number stored in the image, so the read card does not
    // match the detected one.
    rig.port.Feed(LegacyFrame(HexBytes("66 00 0B 00 00 0C 87 0C"))); // 821004
    rig.Deliver();
    EXPECT_TRUE(rig.d->ControlcardListe.isEmpty());
    EXPECT_EQ(rig.d->LastErrorCode, 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 0);
    EXPECT_TRUE(rig.d->IsIdle());
}

// Each bad detection must be reported with its error code. Nothing may be written to the station,
// no card version may be kept, and no card may be left in the field.
TEST(SiTreiberDetection, BadDetectionsReportAndReadNothing)
{
    struct Case {
        const char* name;
        QByteArray frame;
        int error;
    } cases[] = {
        {"card type 3", E8(3, 1234567), 1},
        {"bad CRC", E8(2, 1234567).replace(char(0x0B), char(0x0C)), 1},
        {"legacy card number 0", LegacyFrame(HexBytes("66 00 0B 00 00 00 00 00")), 1},
        {"unknown F message", LegacyFrame("FX"), 3},
    };
    for (const auto& c : cases) {
        SiRig rig;
        rig.Started(true);
        rig.port.answer = [](const QByteArray&) { return QByteArray(1, '\x15'); };
        rig.port.Feed(c.frame);
        rig.Deliver();
        EXPECT_EQ(rig.d->LastErrorCode, c.error) << c.name;
        EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1) << c.name;
        EXPECT_TRUE(rig.port.written.isEmpty()) << c.name << ": nothing may be read";
        EXPECT_EQ(rig.d->aktSIKartenVersion, 0) << c.name;
        EXPECT_FALSE(rig.d->TransponderInField()) << c.name;
    }
    SiRig rig;
    rig.Started(true);
    rig.port.Feed(LegacyFrame("FX"));
    // The text for error 3 ends with the unknown message itself.
    EXPECT_TRUE(rig.d->GetChipFehlerText(3, QByteArray("FX")).endsWith(QStringLiteral("FX")));
}

// Block 0 asks for punch blocks. The card then leaves, and every later read is refused with NAK,
// so block 3 is tried three times before the read-out fails with error 1 and queues no card.
TEST(SiTreiberReadout, CardPulledMidReadGivesError1AndQueuesNothing)
{
    SiRig rig;
    rig.Started(true);
    QByteArray block0 = HexBytes("EF 83 00 0B 00") + QByteArray(128, '\0');
    // Offsets count from byte 5, the first data byte after EF 83 00 0B and the block number.
    block0[5 + 22] = 40; // two punch blocks to read
    block0[5 + 24] = 15;
    int reads = 0;
    rig.port.answer = [&](const QByteArray&) {
        // Block 0 arrives, then the card is gone: the station answers NAK.
        return reads++ == 0 ? ExtFrame(block0) : QByteArray(1, '\x15');
    };
    rig.port.Feed(E8(15, 7000001));
    rig.Deliver();
    EXPECT_TRUE(rig.d->ControlcardListe.isEmpty());
    EXPECT_EQ(rig.d->LastErrorCode, 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 0);
    EXPECT_EQ(reads, 4) << "block 0, then three attempts for block 3";
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_FALSE(rig.d->IsReadingSC6);
}

// The expected lists read block 3 even with no punches, and one punch block for each 32 punches
// from block 4: 33 needs blocks 4 and 5, and 97 needs blocks 4 to 7. Blocks 1 and 2 follow only
// for an SIAC number when ReadSIACMsPunches is set.
TEST(SiTreiberReadout, SICard10ReadsOnlyTheBlocksItsPunchesNeed)
{
    struct Case {
        int n;
        QList<int> blocks;
        qint32 nr;
        bool siacMs;
    } cases[] = {
        {0, {0, 3}, 7000001, false},
        {33, {0, 3, 4, 5}, 7000001, false},
        {97, {0, 3, 4, 5, 6, 7}, 7000001, false},
        {41, {0, 3, 4, 5, 1, 2}, 8000001, true},
        {41, {0, 3, 4, 5}, 7000001, true}, // not an SIAC: no fraction blocks
    };
    for (const auto& c : cases) {
        SiRig rig;
        rig.Started(true);
        rig.d->ReadSIACMsPunches = c.siacMs;
        QList<int> asked;
        rig.port.answer = [&](const QByteArray& w) {
            // Byte 4 of the written command is the block that the driver asks for.
            const int block = quint8(w[4]);
            asked << block;
            QByteArray body = HexBytes("EF 83 00 0B") + char(block) + QByteArray(128, '\0');
            if (block == 0) {
                body[5 + 22] = char(c.n);
                body[5 + 24] = 15;
            }
            return ExtFrame(body);
        };
        rig.port.Feed(E8(15, quint32(c.nr)));
        EXPECT_EQ(asked, c.blocks) << c.n;
        ASSERT_EQ(rig.d->ControlcardListe.size(), 1);
        EXPECT_EQ(rig.Card()->PostenZeiger, c.n);
    }
}

// SetSignal(true) sends ACK (FF 06) only while a card is in the field. SetSignal(false) sends NAK
// (FF 15) every time.
TEST(SiTreiberSignal, AckOnlyWithACardNakAlways)
{
    SiRig rig;
    rig.Started(true);
    rig.d->SetSignal(true);
    EXPECT_TRUE(rig.port.written.isEmpty());
    rig.d->SetSignal(false);
    ASSERT_EQ(rig.port.written.size(), 1);
    EXPECT_EQ(rig.port.written[0], HexBytes("FF 15"));
    rig.d->FTransponderInField = true;
    rig.d->SetSignal(true);
    EXPECT_EQ(rig.port.written.last(), HexBytes("FF 06"));
}

// Reset closes the port once and opens it again, forgets the card, and puts the time-out back to 5
// s.
TEST(SiTreiberReset, ReopensAndForgetsTheCard)
{
    SiRig rig;
    rig.Started(true);
    rig.d->FTransponderInField = true;
    rig.d->aktChipNr = 5;
    rig.d->aktSIKartenVersion = 8;
    rig.d->TImeOutSek = 20;
    rig.d->ResetChipSystem();
    EXPECT_FALSE(rig.d->TransponderInField());
    EXPECT_EQ(rig.d->aktChipNr, -1);
    EXPECT_EQ(rig.d->aktSIKartenVersion, 0);
    EXPECT_EQ(rig.d->TImeOutSek, 5);
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_TRUE(rig.port.Active());
    EXPECT_EQ(rig.port.closes, 1);
}

TEST(SiTreiberPunches, RecordsGoToThePunchList)
{
    SiRig rig;
    rig.Started(true);
    // D3: code 0x1FF masked, card 0x03 0x10 0x93 -> 304243, TD 0x05, time 0x0E10, fraction 128.
    rig.port.Feed(ExtFrame(HexBytes("D3 0D 01 2C 00 03 10 93 05 0E 10 80 00 00 00")));
    // Legacy '3': code 31, card 0x1234, time 100 s.
    rig.port.Feed(LegacyFrame(WithSum(HexBytes("33 1F 12 34 00 64"))));
    // D3 with card number 0: special record.
    rig.port.Feed(ExtFrame(HexBytes("D3 0D 00 0A 00 00 00 00 00 00 10 00 00 00 00")));
    rig.Deliver();
    ASSERT_EQ(rig.d->PunchListe->GetCount(), 3);
    const auto items = rig.d->PunchListe->Items();
    const auto* a = dynamic_cast<const TSIOnlineStempel*>(items[0].get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->CodeNr, 300);
    EXPECT_EQ(a->ChipNr, 304243);
    EXPECT_EQ(a->CodeTag, 2);
    EXPECT_EQ(a->CodeZeit, 4680050);
    EXPECT_EQ(a->opTyp, 0);
    const auto* b = dynamic_cast<const TSIOnlineStempel*>(items[1].get());
    EXPECT_EQ(b->CodeNr, 31);
    EXPECT_EQ(b->ChipNr, 0x1234);
    EXPECT_EQ(b->CodeTag, -1);
    EXPECT_EQ(b->CodeZeit, 10000);
    const auto* s = dynamic_cast<const TSIOnlineStempel*>(items[2].get());
    EXPECT_EQ(s->opTyp, 255);
    EXPECT_EQ(s->ChipNr, -1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 3);

    // A record that fails its check: error 1, nothing added.
    QByteArray bad = ExtFrame(HexBytes("D3 0D 01 2C 00 03 10 93 05 0E 10 80 00 00 00"));
    // Flipping a bit in the next-to-last byte spoils the CRC, which sits just before the ETX.
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 1);
    rig.port.Feed(bad);
    rig.Deliver();
    EXPECT_EQ(rig.d->PunchListe->GetCount(), 3);
    EXPECT_EQ(rig.d->LastErrorCode, 1);
}

// An STX opens a frame that never ends. The buffer counter must stay within TReadArray::Capacity
// both through the flood and after the good frame that follows it.
TEST(SiTreiberReceive, FloodOfGarbageNeverOverrunsTheBuffer)
{
    SiRig rig;
    rig.Started(true);
    // An STX followed by an endless frame, then garbage, then a good message.
    QByteArray flood = HexBytes("02 74 10 00 10 00 10 00") + QByteArray(20000, 'x');
    rig.port.Feed(flood);
    EXPECT_LE(rig.d->TreiberPuffer.Counter, TReadArray::Capacity);
    rig.port.Feed(ExtFrame(HexBytes("D3 0D 01 2C 00 03 10 93 05 0E 10 80 00 00 00")));
    EXPECT_LE(rig.d->TreiberPuffer.Counter, TReadArray::Capacity);
}

// The 0x83 answer carries the configuration byte. In the table 0x05 is extended, 0x04 is not, and
// 0x07 is extended with autosend. Byte 2 of the written frame selects the command being answered.
TEST(SiTreiberStation, InitStationSetsTheProtocolFromTheStation)
{
    struct Case {
        quint8 cfg;
        bool extended, autosend;
    } cases[] = {{0x05, true, false}, {0x04, false, false}, {0x07, true, true}};
    for (const auto& c : cases) {
        SiRig rig;
        rig.port.answer = [&](const QByteArray& w) -> QByteArray {
            if (quint8(w[2]) == 0xF0)
                return ExtFrame(HexBytes("F0 03 00 0B 4D"));
            if (quint8(w[2]) == 0x83)
                return ExtFrame(HexBytes("83 04 00 0B 74") + char(c.cfg));
            return {};
        };
        rig.d->StartLeseStation();
        EXPECT_TRUE(rig.d->IsBS7);
        EXPECT_EQ(rig.d->IsExtended, c.extended) << int(c.cfg);
        EXPECT_EQ(rig.d->IsAutoSend, c.autosend) << int(c.cfg);
        EXPECT_TRUE(rig.d->IsIdle());
        EXPECT_EQ(rig.d->TImeOutSek, 5);
        EXPECT_EQ(rig.led.state, ChipLSReady);
        EXPECT_EQ(rig.d->LastErrorCode, 0);
    }
}

// The station answers every command with the captured second frame, so the decoded values come
// from real system data.
TEST(SiTreiberStation, ReadPostenDatenFromCapturedSystemData)
{
    const QList<QByteArray> frames = ReadFrames(FixturePath(QStringLiteral("si/bsm8_init.frames.hex")));
    if (frames.size() < 2)
        GTEST_SKIP() << "captures not present";
    SiRig rig;
    rig.Started(true);
    rig.port.answer = [&](const QByteArray&) { return frames[1]; };
    TPostenDaten pd;
    ASSERT_TRUE(rig.d->ReadPostenDaten(pd));
    EXPECT_TRUE(pd.IsBS7Posten);
    EXPECT_EQ(pd.HWCfg, 0x9198);
    EXPECT_EQ(pd.SoftVersion, QStringLiteral("657"));
    EXPECT_EQ(rig.d->BSFVersion, 657);
    EXPECT_EQ(pd.Boardnumber, 0x00088599);
    EXPECT_DOUBLE_EQ(pd.ProdDate, double(QDate(1899, 12, 30).daysTo(QDate(2023, 8, 9))));
    EXPECT_TRUE(pd.wPeriod.IsValid);
    EXPECT_EQ(rig.d->GetHWName(pd), pd.wPeriod.ModeId == 5 || pd.wPeriod.ModeId == 11 ? "BSM8" : "BSF8-SRR");
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_EQ(rig.d->TImeOutSek, 5);
}

// DecodePostenDaten fills the mode, the autosend flag and the version from the raw blocks. The
// letters "ABC" at offsets 5 to 7 give no version number, and a 14-byte legacy block gives 270.
TEST(SiTreiberStation, DecodePostenDatenRules)
{
    SiRig rig;
    TPostenDaten d;
    d.IsBS7Posten = true;
    d.OrgDaten[0] = HexBytes("00 00 00 01 00 41 42 43 00 00 00 6F 21 00 00 00");
    d.OrgDaten[7] = HexBytes("00 05 00 00 00 00 00 00 FF FF FF FF FF FF FF FF");
    rig.d->DecodePostenDaten(d);
    EXPECT_FALSE(d.wPeriod.IsValid);
    EXPECT_EQ(d.wPeriod.ModeId, 20);
    EXPECT_TRUE(rig.d->IsAutoSend);
    EXPECT_EQ(rig.d->BSFVersion, 500) << "letters are no version";

    TPostenDaten legacy;
    legacy.IsBS7Posten = false;
    legacy.OrgDaten[0] = d.OrgDaten[0].left(14);
    rig.d->DecodePostenDaten(legacy);
    EXPECT_EQ(rig.d->BSFVersion, 270);

    EXPECT_EQ(si::MapModeId(6), 6) << "the 6 -> 7 rule is applied before mapping";
    EXPECT_EQ(si::MapModeId(115), 51);
    EXPECT_EQ(si::MapModeId(60), 2);
    // 50 + 64 × 3 = 242 maps back to 50, as 115 maps to 51 (115 − 64).
    EXPECT_EQ(si::MapModeId(50 + 64 * 3), 50);
    TPostenDaten m;
    m.IsBS7Posten = true;
    // Byte 1 holds mode 6, which the decoding turns into 7 before mapping, even though
    // MapModeId(6) alone stays 6.
    m.OrgDaten[7] = HexBytes("00 06 00 00 01 00 00 00 00 00 00 00 00 00 00 00");
    rig.d->DecodePostenDaten(m);
    EXPECT_EQ(m.wPeriod.ModeId, 7);
    EXPECT_TRUE(rig.d->IsExtended);
}

} // namespace

namespace {

// 2000 batches of 1 to 64 bytes reach the driver. None may overrun the buffer, leave a queued
// command or get an answer, and at least one must be reported as an error.
TEST(SiTreiberReceive, RandomLineNoiseIsHandledWithoutHarm)
{
    // Seeded noise, biased towards frame bytes so that partial and bogus
    // frames of every kind reach the splitter and the idle cycle.
    SiRig rig;
    rig.Started(true);
    rig.d->ReadAuto = false; // detections must not start read-outs here
    quint32 seed = 12345;
    const auto next = [&] {
        // Linear congruential step; bits 16 to 23 of the seed make the byte. A byte below 128
        // picks a frame byte from hot, which makes about half of all bytes frame bytes.
        seed = seed * 1103515245u + 12345u;
        return quint8(seed >> 16);
    };
    const quint8 hot[] = {0x02, 0x03, 0x10, 0x06, 0x15, 'F', 'I', 'O', 'f', '3', 'S', 'T', 't', 0xE5, 0xE8, 0xD3, 0x83};
    for (int batch = 0; batch < 2000; ++batch) {
        QByteArray b;
        const int n = 1 + next() % 64;
        for (int i = 0; i < n; ++i) {
            const quint8 r = next();
            b.append(char(r < 128 ? hot[r % sizeof hot] : next()));
        }
        rig.port.Feed(b);
        ASSERT_LE(rig.d->TreiberPuffer.Counter, TReadArray::Capacity);
    }
    rig.Deliver();
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_TRUE(rig.d->CmdLIste.isEmpty());
    EXPECT_TRUE(rig.port.written.isEmpty()) << "noise is never answered";
    EXPECT_GT(rig.owner.Count(WM_CHIPERROR), 0) << "bogus frames were seen and reported";
}

} // namespace

namespace {

// Length byte 0x83 = 131 gives 1 + 1 + 1 + 131 + 2 + 1 = 137 bytes in all. After 6 bytes the
// driver should wake when 130 more have come: 130 × 10 bits at 38400 baud is 33854 µs.
TEST(SiTreiberReceive, RestOfAPartlyReceivedAnswerIsTimedByItsLength)
{
    SiRig rig;
    rig.Started(true);
    rig.d->SetIsIdle(false);
    ASSERT_EQ(rig.port.BaudRate(), 38400);
    EXPECT_EQ(rig.d->AnswerRestMicros(), 0) << "nothing received";
    rig.d->ProcessReceivedBytes(true, HexBytes("02 EF 83 00 0B 00"));
    // 137 bytes in all, 6 here: wake when one byte is still to come.
    EXPECT_EQ(rig.d->AnswerRestMicros(), qint64(130) * 10 * 1000000 / 38400);
    rig.d->ProcessReceivedBytes(true, QByteArray(130, '\0'));
    EXPECT_EQ(rig.d->AnswerRestMicros(), 0) << "one byte missing: just wait for it";
    rig.d->ClearBuffers();
    // Code 0x31 is below 0x80, so this is a legacy frame, and its stuffed length cannot be known
    // ahead.
    rig.d->ProcessReceivedBytes(true, HexBytes("02 31 0B 00 00"));
    EXPECT_EQ(rig.d->AnswerRestMicros(), 0) << "legacy frames carry DLEs: length unknown";
    rig.d->ClearBuffers();
    rig.d->ProcessReceivedBytes(true, HexBytes("02 E7"));
    EXPECT_EQ(rig.d->AnswerRestMicros(), 0) << "no length byte yet";
}

} // namespace

// A removal report either waits before the start or comes in front of the first mode answer. In
// both cases the start must end extended with no error, using one mode command in the first case
// and two in the second.
TEST(SiTreiberStation, StartIgnoresWhatTheStationSentOnItsOwn)
{
    // Left over from a read-out that failed (the card leaving), or arriving
    // just as the mode command goes out.
    const QByteArray removal = ExtFrame(HexBytes("E7 06 00 0B 00 04 A0 BD"));
    for (bool stale : {true, false}) {
        SiRig rig;
        int modeCommands = 0;
        rig.port.answer = [&](const QByteArray& w) -> QByteArray {
            if (quint8(w[2]) == 0xF0) {
                ++modeCommands;
                const QByteArray answer = ExtFrame(HexBytes("F0 03 00 0B 4D"));
                return (!stale && modeCommands == 1) ? removal + answer : answer;
            }
            if (quint8(w[2]) == 0x83)
                return ExtFrame(HexBytes("83 04 00 0B 74 05"));
            return {};
        };
        if (stale)
            rig.port.Feed(removal, false);
        rig.d->StartLeseStation();
        EXPECT_TRUE(rig.d->IsBS7) << stale;
        EXPECT_TRUE(rig.d->IsExtended) << stale;
        EXPECT_EQ(rig.d->LastErrorCode, 0) << stale;
        EXPECT_EQ(modeCommands, stale ? 1 : 2);
        EXPECT_EQ(rig.led.state, ChipLSReady);
    }
}

// afterNextRead puts the late bytes in front of the read-out's first answer. Only a report of
// another card may change which card is read, and only that case gives one error for the replaced
// card.
TEST(SiTreiberReadout, WhatCameBeforeTheFirstCommandIsNotTakenForItsAnswer)
{
    // Bytes that arrive after the card event was read and before the read-out
    // asks its first question.
    QByteArray lateBlock = HexBytes("EF 83 00 0B 01") + QByteArray(128, '\x44');
    struct Case {
        const char* name;
        QByteArray late;
        bool newCard; // the late bytes report another card put in
    } cases[] = {
        {"removal of the card before", ExtFrame(HexBytes("E7 06 00 0B 00 04 A0 BD")), false},
        {"late answer to a block read of the card before", ExtFrame(lateBlock), false},
        {"half of a late answer", ExtFrame(lateBlock).left(40), false},
        {"a NAK", HexBytes("15"), false},
        {"another card put in", E8(2, 2000002), true},
    };
    for (const auto& c : cases) {
        SiRig rig;
        rig.Started(true);
        rig.port.SetBaudRate(0);
        quint32 inStation = 2000001;
        rig.port.answer = [&](const QByteArray& w) {
            const int block = quint8(w[4]);
            QByteArray body = HexBytes("EF 83 00 0B") + char(block) + QByteArray(128, '\0');
            if (block == 0) {
                // Data byte 24 holds 2 and bytes 25 to 27 hold the card number as stored in the
                // card, big-endian.
                body[5 + 24] = 2;
                body[5 + 25] = char(inStation >> 16);
                body[5 + 26] = char(inStation >> 8);
                body[5 + 27] = char(inStation);
            }
            return ExtFrame(body);
        };
        rig.port.afterNextRead = c.late;
        // The answer lambda captures inStation by reference, so setting it before the Feed makes
        // block 0 report the new card.
        if (c.newCard)
            inStation = 2000002;
        rig.port.Feed(E8(2, 2000001));
        rig.Deliver();
        ASSERT_EQ(rig.d->ControlcardListe.size(), 1) << c.name;
        EXPECT_EQ(rig.Card()->ChipNr, qint32(inStation)) << c.name;
        EXPECT_EQ(rig.Card()->DatenSIKartenNr, qint32(inStation)) << c.name;
        // The card that was replaced before its read-out began is a read error.
        EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), c.newCard ? 1 : 0) << c.name;
        EXPECT_TRUE(rig.d->IsIdle()) << c.name;
    }
}

// The second card's report comes in the same reply as the first block answer, in front of it or
// after it. Both cards must be read in order with no error.
TEST(SiTreiberReadout, ACardPutInWhileAnExchangeWaitsIsReadNext)
{
    // The station reports the next card in the same read as an answer of the
    // running read-out, before or after it: the report is no answer, and the
    // card is read once the read-out is done.
    for (const bool before : {false, true}) {
        SiRig rig;
        rig.Started(true);
        rig.port.SetBaudRate(0);
        quint32 inStation = 2000001;
        bool reported = false;
        rig.port.answer = [&](const QByteArray& w) {
            const int block = quint8(w[4]);
            QByteArray body = HexBytes("EF 83 00 0B") + char(block) + QByteArray(128, '\0');
            if (block == 0) {
                body[5 + 24] = 2;
                body[5 + 25] = char(inStation >> 16);
                body[5 + 26] = char(inStation >> 8);
                body[5 + 27] = char(inStation);
            }
            QByteArray reply = ExtFrame(body);
            if (!reported) {
                reported = true;
                inStation = 2000002;
                // Only the first reply carries the report, and from then on the station holds card
                // 2000002.
                reply = before ? E8(2, inStation) + reply : reply + E8(2, inStation);
            }
            return reply;
        };
        rig.port.Feed(E8(2, 2000001));
        rig.Deliver();
        ASSERT_EQ(rig.d->ControlcardListe.size(), 2) << before;
        EXPECT_EQ(rig.Card(0)->ChipNr, 2000001) << before;
        EXPECT_EQ(rig.Card(1)->ChipNr, 2000002) << before;
        EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 0) << before;
        EXPECT_TRUE(rig.d->IsIdle()) << before;
    }
}
