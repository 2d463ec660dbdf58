// Backup memory and station management of the SPORTident driver: the record
// formats, the block walk, the card collection, capacities and the clock, on
// a scripted port.

#include "SiRig.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiBackupCards.h"
#include "chip/si/SiBackupRecords.h"
#include "chip/si/SiClock.h"
#include "chip/si/SiFrame.h"
#include "platform/SilentAbort.h"

#include <gtest/gtest.h>

namespace {

// The command text a legacy write carried: wake-up byte and DLEs removed.
QByteArray LegacyText(const QByteArray& written)
{
    // Drops byte 0, and for each 0x10 with a byte after it keeps only the following byte. For
    // example, FF 02 74 FF FF 10 01 03 becomes 02 74 FF FF 01 03. A trailing lone 0x10 is kept.
    QByteArray t;
    for (qsizetype i = 1; i < written.size(); ++i) {
        if (quint8(written[i]) == 0x10 && i + 1 < written.size())
            ++i;
        t.append(written[i]);
    }
    return t;
}

// Builds the reply to a backup read as LegacyFrame over 't', 0x0B, the address high and low byte,
// a one-byte data length and the data. TReply(0x0400, one zero byte) frames t 0B 04 00 01 00. The
// tests pass at most 120 data bytes, which fits the length byte.
QByteArray TReply(quint16 address, const QByteArray& data)
{
    QByteArray m("t");
    m.append(char(0x0B)).append(char(address >> 8)).append(char(address & 0xFF)).append(char(data.size())).append(data);
    return LegacyFrame(m);
}

// The prefix byte comes first, followed by the first 128 bytes of memory, zero-padded so that the
// entry is always 129 bytes long whatever the length of memory.
QByteArray Entry(const QByteArray& memory, char prefix = 0x0B)
{
    QByteArray e(1, prefix);
    e += memory.left(128);
    e.append(QByteArray(129 - e.size(), '\0'));
    return e;
}

// One 128-byte block of zeros, the base that every synthetic card block starts from.
QByteArray Mem()
{
    return QByteArray(128, '\0');
}

// Overwrites in place; at + bytes.size() must not pass the end of m.
void Put(QByteArray& m, int at, const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        m[at + i] = bytes[i];
}

// Puts the number big-endian in bytes 4 and 5, and sets byte 6 to 1, a series that adds nothing to
// the number per SiDecodeRules.CardNumber. The pointer punches + 1 goes in byte 23 and 'V' in byte
// 24. SI5Memory(4660, 0) thus reads back as card 4660 with PointerOK set, as the card tests
// expect.
QByteArray SI5Memory(quint16 number, int punches)
{
    QByteArray m = Mem();
    m[4] = char(number >> 8);
    m[5] = char(number & 0xFF);
    m[6] = 1;
    m[23] = char(punches + 1);
    m[24] = 'V';
    return m;
}

// Puts 0xEA in bytes 4..7, the punch count in byte 22, the card type in byte 24 and the number as
// 24 bits big-endian in bytes 25..27; 2005331 goes in as 1E 99 53.
QByteArray FamilyBlock0(quint8 cardType, quint32 number, int punches)
{
    QByteArray m = Mem();
    Put(m, 4, QByteArray(4, char(0xEA)));
    m[22] = char(punches);
    m[24] = char(cardType);
    m[25] = char(number >> 16);
    m[26] = char(number >> 8);
    m[27] = char(number);
    return m;
}

TEST(SiBackupRecords, EachFormatDecodesItsRecord)
{
    struct Case {
        const char* name;
        si::BackupFormat f;
        const char* hex;
        qint32 chip, tag, zeit;
    } cases[] = {
        // old: card 0x1234, time word 0x0102 in tenths
        {"t old", si::BackupFormat::TOld, "02 01 34 12", 0x1234, -1, 0x0102 * 10},
        {"t old special", si::BackupFormat::TOld, "00 F3 34 12", 0x1234, -1, 360000102},
        // new: b=3 (SI5 series 3), TD 0x05 (Tuesday, afternoon), time 0x0E10
        {"t new", si::BackupFormat::TNew, "03 05 10 0E 93 10", 300000 + 0x1093, 2, 360000 + 4320000},
        {"0x81 6 bytes", si::BackupFormat::Ext6, "15 B6 0E 10 04 7C", 0x7C15B6, 2, 360000},
        // 2026-03-01 (a Sunday), afternoon, 0x0E10 s, fraction 128/256
        {"0x81 8 bytes", si::BackupFormat::Ext8, "7C 15 B6 68 C3 0E 10 80", 0x7C15B6, 0, 360000 + 4320000 + 50},
        {"z old", si::BackupFormat::ZOld, "03 02 01 00", -1, -1, 0x0102 * 10 + 60},
        {"z new", si::BackupFormat::ZNew, "00 0C 00 10 0E 00", -1, 6, 360000},
    };
    // Every format must give exactly one punch with opTyp and CodeNr 0. The expected CodeZeit
    // counts hundredths of a second: 0x0E10 = 3600 s gives 360000, and the afternoon flag adds
    // 4320000, that is 12 h.
    for (const auto& c : cases) {
        const QList<si::BackupPunch> p = si::DecodeBackupRecords(c.f, HexBytes(QLatin1String(c.hex)));
        ASSERT_EQ(p.size(), 1) << c.name;
        EXPECT_EQ(p[0].opTyp, 0) << c.name;
        EXPECT_EQ(p[0].CodeNr, 0) << c.name;
        EXPECT_EQ(p[0].ChipNr, c.chip) << c.name;
        EXPECT_EQ(p[0].CodeTag, c.tag) << c.name;
        EXPECT_EQ(p[0].CodeZeit, c.zeit) << c.name;
    }
    // An impossible date drops the record; the legacy reads stop at all-0xFF,
    // the extended read only at a short record.
    EXPECT_TRUE(si::DecodeBackupRecords(si::BackupFormat::Ext8, HexBytes("7C 15 B6 6B 43 0E 10 80")).isEmpty());
    // The 14 bytes are one good record, an all-0xFF record that ends the read, and two trailing
    // bytes that are never reached.
    EXPECT_EQ(si::DecodeBackupRecords(si::BackupFormat::TNew, HexBytes("03 05 10 0E 93 10 FF FF FF FF FF FF 03 05"))
                  .size(),
              1);
    // The all-0xFF first record does not end the extended read, and the five bytes after it are
    // one short of a 6-byte record. One punch comes back in all.
    EXPECT_EQ(si::DecodeBackupRecords(si::BackupFormat::Ext6, HexBytes("FF FF FF FF FF FF 15 B6 0E 10 04")).size(), 1);
}

TEST(SiBackupRecords, WalkStopsAtEndAtTheBottomAndBackAtTheStart)
{
    const QByteArray rec = HexBytes("02 01 34 12");
    const QByteArray ff(4, char(0xFF));
    // Third 4-byte record all 0xFF: two kept, end reached.
    si::BackupWalk w = si::WalkBackupBlock(rec + rec + ff + rec, 0x0300, 0, 4, 30);
    EXPECT_EQ(w.kept, rec + rec);
    EXPECT_TRUE(w.end);
    // Two kept 4-byte records move startAdr 8 bytes down from the block address, to 0x02F8.
    EXPECT_EQ(w.startAdr, 0x0300 - 8);
    // Below the first record at 256 the walk ends (the caller wraps).
    w = si::WalkBackupBlock(rec.repeated(30), 256 + 8, 0, 4, 30);
    EXPECT_EQ(w.kept.size(), 12);
    EXPECT_FALSE(w.end);
    // After wrapping, the walk ends when it is back at the newest record.
    w = si::WalkBackupBlock(rec.repeated(30), 0x0400, 0x03F0, 4, 30);
    EXPECT_EQ(w.kept.size(), 16);
    EXPECT_EQ(w.startAdr, 0x03F0);
}

TEST(SiBackupRead, CapacitiesFromTheBackupPointer)
{
    struct Case {
        qint32 firmware;
        int expectPunches;
    } cases[] = {{580, 129}, {250, 193}};
    for (const auto& c : cases) {
        SiRig rig;
        rig.Started(false);
        rig.d->BSFVersion = c.firmware;
        // Every write is answered with the pointer 0x0400 and one data byte.
        rig.port.answer = [](const QByteArray&) { return TReply(0x0400, QByteArray(1, '\0')); };
        EXPECT_EQ(rig.d->GetBDatamaxPunches(), c.expectPunches) << c.firmware;
        EXPECT_EQ(rig.d->maxBDataAdr, 1024);
        EXPECT_EQ(rig.d->GetBDatamaxSICard(), 7);
        // The read asks for address FF FF with length 1. As sent, the length byte 01 is preceded
        // by 0x10, which LegacyText strips.
        EXPECT_EQ(LegacyText(rig.port.written.first()), HexBytes("02 74 FF FF 01 03"));
        EXPECT_EQ(rig.port.written.first(), HexBytes("FF 02 74 FF FF 10 01 03"));
        EXPECT_TRUE(rig.d->IsIdle());
        EXPECT_EQ(rig.d->TImeOutSek, 5);
    }
    // No usable reply: pointer 0.
    SiRig rig;
    rig.Started(false);
    // A lone 0x15 byte and no framed reply, so the pointer read yields 0.
    rig.port.answer = [](const QByteArray&) { return QByteArray(1, '\x15'); };
    EXPECT_EQ(rig.d->ReadBDataHighAdr(), 0);
}

TEST(SiBackupRead, LegacyBlockEndingAtAnEmptyRecord)
{
    SiRig rig;
    rig.Started(false);
    rig.d->BSFVersion = 250;
    // The 120 bytes are two records, an all-0xFF record, then zeros; only the two records before
    // the 0xFF one become punches.
    const QByteArray data = HexBytes("02 01 34 12  04 01 35 12") + QByteArray(4, char(0xFF)) + QByteArray(108, '\0');
    rig.port.answer = [&](const QByteArray&) { return TReply(0x0300, data); };
    TSIOnlineStempelList list;
    quint16 start = 0;
    EXPECT_TRUE(rig.d->ReadBDataPunches(start, list));
    // A block read at address 0 for 0x78 = 120 bytes.
    EXPECT_EQ(LegacyText(rig.port.written.first()), HexBytes("02 74 00 00 78 03"));
    const auto items = list.Items();
    ASSERT_EQ(items.size(), 2);
    const auto* p = dynamic_cast<const TBaseOnlineStempel*>(items[1].get());
    EXPECT_EQ(p->ChipNr, 0x1235);
    EXPECT_EQ(p->CodeZeit, 0x0104 * 10);
    // The address carried in the reply, 0x0300, becomes OrgBDataStartAdr.
    EXPECT_EQ(rig.d->OrgBDataStartAdr, 0x0300);
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_EQ(rig.led.state, ChipLSReady);
}

TEST(SiBackupRead, ABlockEndingRightAboveTheFirstRecordLeavesItForTheNext)
{
    // 30 records from 376 down to 260: the record at 256 is read next, before
    // the read goes on at the top of the memory.
    SiRig rig;
    rig.Started(false);
    rig.d->BSFVersion = 250;
    rig.d->maxBDataAdr = 0x03FC;
    QList<quint16> asked;
    // The requested address sits in bytes 2 and 3 of the unescaped command text. A read at 0 is
    // answered with 30 records at address 376. Any other read is answered with one record at the
    // asked address, followed by 0xFF bytes.
    rig.port.answer = [&](const QByteArray& w) {
        const QByteArray t = LegacyText(w);
        const quint16 a = quint16(quint8(t[2]) << 8 | quint8(t[3]));
        asked << a;
        const QByteArray rec = HexBytes("02 01 34 12");
        return TReply(a == 0 ? 376 : a, a == 0 ? rec.repeated(30) : rec + QByteArray(116, char(0xFF)));
    };
    TSIOnlineStempelList list;
    quint16 start = 0;
    EXPECT_FALSE(rig.d->ReadBDataPunches(start, list));
    EXPECT_EQ(list.GetCount(), 30);
    // 376 - 29*4 = 260 is the lowest record of the first block, so the next read starts at 256.
    EXPECT_EQ(start, 256);
    EXPECT_FALSE(rig.d->ReadBDataPunches(start, list));
    // The count is 1, not 31: after the second call the list holds only the punch read at 256.
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(start, 0x03FC) << "then the top";
    EXPECT_EQ(asked, (QList<quint16>{0, 256}));
}

TEST(SiBackupRead, BlockRefusedFiveTimesReportsAReadError)
{
    SiRig rig;
    rig.Started(false);
    int writes = 0;
    rig.port.answer = [&](const QByteArray&) {
        ++writes;
        // A 'p' reply where a 't' reply is due; the request is written five times before the read
        // gives up.
        return LegacyFrame(QByteArray("p") + char(0x0B) + 'M'); // the wrong answer
    };
    TSIOnlineStempelList list;
    quint16 start = 0x0400;
    EXPECT_FALSE(RunQuietly([&] { rig.d->ReadBDataPunches(start, list); }));
    EXPECT_EQ(writes, 5);
    EXPECT_EQ(start, 0x0400) << "the address stays where the failed block began";
    EXPECT_EQ(rig.d->LastErrorCode, 1);
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_EQ(rig.d->TImeOutSek, 5);
}

TEST(SiBackupCards, BlockNumbersOfTheSICard10Family)
{
    // eb carries 0xEB at bytes 44..47 and siac the text "siac" at byte 112; plain has no mark.
    QByteArray eb = Mem(), siac = Mem(), plain = Mem();
    Put(eb, 44, QByteArray(4, char(0xEB)));
    Put(siac, 112, "siac");
    int last = 0;
    QList<int> got;
    // Each block number feeds the next call. Here the eb mark gives 1 and the siac mark 3; after 1
    // through 6 a plain block takes the next number, and after 7 it wraps to 0.
    for (const QByteArray& m : {eb, plain, siac, plain, plain, plain, plain, plain}) {
        last = si::SI10BackupBlockNumber(m, last);
        got << last;
    }
    EXPECT_EQ(got, (QList<int>{1, 2, 3, 4, 5, 6, 7, 0}));
    // A plain block after block 0 counts as block 4, not 1.
    EXPECT_EQ(si::SI10BackupBlockNumber(plain, 0), 4);

    // The entry classes seen here: 5 for an SI5 block, the card type's version for a family block
    // 0 (type 2 gives 8, unknown type 3 gives 0), and -1 both for a block without a card start and
    // for a 100-byte entry.
    EXPECT_EQ(si::ClassifyBackupEntry(Entry(SI5Memory(1234, 0))), 5);
    EXPECT_EQ(si::ClassifyBackupEntry(Entry(FamilyBlock0(2, 2005331, 0))), 8);
    EXPECT_EQ(si::ClassifyBackupEntry(Entry(FamilyBlock0(3, 2005331, 0))), 0) << "unknown card type";
    EXPECT_EQ(si::ClassifyBackupEntry(Entry(plain)), -1);
    EXPECT_EQ(si::ClassifyBackupEntry(QByteArray(100, char(0xED))), -1) << "too short";
}

TEST(SiBackupCards, SICard10BlocksFollowTheirMarksUntilTheNextCard)
{
    SiRig rig;
    rig.Started(false);
    // 8132278 lies in the 8000000..8999999 range that SiDecodeRules.TimesAndTables treats as SIAC
    // for version 10.
    const quint32 nr = 8132278; // an SIAC: its fraction bytes count
    // Card type 15 gives version 10; the block declares 2 punches.
    QByteArray b0 = FamilyBlock0(15, nr, 2);
    QByteArray b1 = Mem(), b2 = Mem(), b3 = Mem(), b4 = Mem();
    Put(b1, 44, QByteArray(4, char(0xEB)));
    // Block 1 begins at image byte 128, so its byte 49 is image byte 177.
    b1[49] = char(128); // fraction of punch 1 (image 177)
    Put(b3, 112, "siac");
    // In the numbering SI10BackupBlockNumber gives (eb 1, plain 2, siac 3, plain 4), b4 is block
    // 4. It holds two punch records: code 31 at 0x0E10 s and code 32 at 0x0E11 s.
    Put(b4, 0, HexBytes("00 1F 0E 10  00 20 0E 11")); // punches 1, 2
    const QList<QByteArray> list{Entry(b0), Entry(b1), Entry(b2), Entry(b3), Entry(b4), Entry(SI5Memory(4660, 0))};
    rig.d->ComputeBackupSICards(list);
    ASSERT_EQ(rig.d->ControlcardListe.size(), 2);
    const auto c = rig.Card(0);
    EXPECT_EQ(c->ChipNr, qint32(nr));
    EXPECT_EQ(c->SCVersion, 10);
    EXPECT_EQ(c->PostenZeiger, 2);
    EXPECT_EQ(c->Posten[1].CodeNr, 31);
    // 0x0E10 = 3600 s gives 360000, and the fraction 128/256 of a second adds 50.
    EXPECT_EQ(c->Posten[1].CodeZeit, 360000 + 50) << "fraction from block 1";
    // 0x0E11 = 3601 s, with no fraction byte set.
    EXPECT_EQ(c->Posten[2].CodeZeit, 360100);
    EXPECT_EQ(c->QuellCodeNr, 0);
    const auto si5 = rig.Card(1);
    EXPECT_EQ(si5->SCVersion, 5);
    EXPECT_EQ(si5->ChipNr, 4660);
    EXPECT_TRUE(si5->PointerOK);
    EXPECT_EQ(rig.owner.Count(WM_CHIPPROGRESS), 1 + 4 + 1);
    // Backup cards are collected without any WM_CHIPREAD message.
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 0);
}

TEST(SiBackupCards, SICard8WithoutItsSecondBlock)
{
    SiRig rig;
    rig.Started(false);
    QByteArray b0 = FamilyBlock0(2, 2005331, 3);
    // Bytes 8..11 of block 0 hold the check punch, at time 0x0E10 = 3600 s.
    Put(b0, 8, HexBytes("00 03 0E 10"));
    rig.d->ComputeBackupSICards({Entry(b0)});
    ASSERT_EQ(rig.d->ControlcardListe.size(), 1);
    const auto c = rig.Card();
    EXPECT_EQ(c->ChipNr, 2005331);
    EXPECT_EQ(c->SCVersion, 8);
    EXPECT_EQ(c->CHeckStempel.CodeZeit, 360000);
    EXPECT_EQ(c->PostenZeiger, 3);
    // The pointer says 3 punches, but only block 0 is present in the list.
    EXPECT_EQ(c->Posten[1].CodeZeit, kInvalidPunchTime) << "the missing block reads as zeros";
    EXPECT_EQ(rig.owner.Count(WM_CHIPPROGRESS), 2);
}

TEST(SiBackupCards, EntriesThatStartNoCard)
{
    SiRig rig;
    rig.Started(false);
    QByteArray blank = Mem();
    // 40 bytes of 0xEE make a block with no card in it.
    Put(blank, 0, QByteArray(40, char(0xEE)));
    QByteArray junk = Mem();
    // The first byte is 0x42 and there is no card mark.
    junk[0] = 0x42;
    // Four entries give four cards: the junk entry and the blank entry each still yield a card
    // record, in their own place.
    rig.d->ComputeBackupSICards({Entry(SI5Memory(1, 0)), Entry(junk), Entry(SI5Memory(2, 0)), Entry(blank)});
    ASSERT_EQ(rig.d->ControlcardListe.size(), 4);
    EXPECT_TRUE(rig.Card(0)->PointerOK);
    const auto between = rig.Card(1);
    EXPECT_FALSE(between->PointerOK);
    // The junk entry, which follows an SI5 card, yields a version 5 record with no number.
    EXPECT_EQ(between->SCVersion, 5);
    EXPECT_EQ(between->ChipNr, 0);
    EXPECT_EQ(rig.Card(2)->ChipNr, 2);
    EXPECT_EQ(rig.Card(3)->SCVersion, 0) << "a blank entry stays an empty card";
    EXPECT_FALSE(rig.Card(3)->PointerOK);
    EXPECT_EQ(rig.owner.Count(WM_CHIPPROGRESS), 4);
}

TEST(SiBackupCards, SICard6In192PunchModeTakesBlocks2To7)
{
    SiRig rig;
    rig.Started(true);
    rig.d->IsBSF192ExtMode = true;
    QByteArray b0 = Mem();
    // 0xED at bytes 4..7 and the number bytes 00 0C 87 0B give card 821003; byte 18 = 66 is the
    // punch pointer.
    Put(b0, 4, QByteArray(4, char(0xED)));
    Put(b0, 10, HexBytes("00 0C 87 0B"));
    b0[18] = char(66);
    // Entry 0 is block 0 and entry 1 an empty block 1. The loop adds blocks 2..7, each with code
    // 100 + b in its first punch; block 7 also gets a second punch, code 0x31.
    QList<QByteArray> list{Entry(b0), Entry(Mem())};
    for (int b = 2; b <= 7; ++b) {
        QByteArray m = Mem();
        Put(m, 0, QByteArray(1, '\0') + char(100 + b) + HexBytes("0E 10"));
        if (b == 7)
            Put(m, 4, HexBytes("00 31 0E 11"));
        list << Entry(m);
    }
    rig.d->ComputeBackupSICards(list);
    ASSERT_EQ(rig.d->ControlcardListe.size(), 1);
    const auto c = rig.Card();
    EXPECT_EQ(c->ChipNr, 821003);
    EXPECT_EQ(c->PostenZeiger, 66);
    // Each 128-byte block holds 32 4-byte punches, and in 192-punch mode the order is 6, 7, 2:
    // punch 1 comes from block 6, punches 33 and 34 from block 7, and punch 65 from block 2.
    EXPECT_EQ(c->Posten[1].CodeNr, 106);
    EXPECT_EQ(c->Posten[33].CodeNr, 107);
    EXPECT_EQ(c->Posten[34].CodeNr, 0x31);
    EXPECT_EQ(c->Posten[65].CodeNr, 102);
    EXPECT_EQ(rig.owner.Count(WM_CHIPPROGRESS), 1 + 4 + 2);
}

TEST(SiClock, EncodingOfTheStationClock)
{
    // A time of day with no date part, as a fraction of a day.
    const double t130005 = (13 * 3600 + 5) / 86400.0;
    // The date bytes are 0 and TD is 01 for afternoon, followed by 0x0E15 = 3605 s, the time since
    // noon.
    EXPECT_EQ(si::EncodeStationClock(t130005, 580), HexBytes("00 00 00 01 0E 15"));
    const double sat = si::ToDateTimeValue(QDateTime(QDate(2026, 12, 12), QTime(13, 0, 5)));
    // 1A 0C 0C is 26-12-12. TD 0D is Saturday, 6, shifted left one, plus the afternoon bit.
    EXPECT_EQ(si::EncodeStationClock(sat, 580), HexBytes("1A 0C 0C 0D 0E 15")) << "Saturday in bits 1..3";
    // With BSFVersion 250 the weekday bits stay 0, and only the afternoon bit is set.
    EXPECT_EQ(si::EncodeStationClock(sat, 250), HexBytes("1A 0C 0C 01 0E 15"));
    const double morning = si::ToDateTimeValue(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)));
    // Sunday is weekday 0, the afternoon bit is clear, and 9:30:00 = 34200 s = 0x8598.
    EXPECT_EQ(si::EncodeStationClock(morning, 580), HexBytes("1A 0C 0D 00 85 98")) << "Sunday, forenoon";
    // Decoding the Saturday bytes returns the exact value that was encoded.
    EXPECT_DOUBLE_EQ(si::DecodeStationClock(HexBytes("1A 0C 0C"), HexBytes("0D 0E 15")), sat);
}

TEST(SiClock, SetTimeSendsTheEncodedTimeAtTheStartOfASecond)
{
    SiRig rig;
    rig.Started(false);
    QList<int> sentAtMs;
    rig.port.answer = [&](const QByteArray& w) {
        // Records the millisecond at which each write reaches the port.
        sentAtMs << QTime::currentTime().msec();
        const QByteArray t = LegacyText(w); // STX v d d d t t t ETX
        // Echoes the six clock bytes of the command back in a 'v' reply.
        return LegacyFrame(QByteArray("v") + char(0x0B) + t.mid(2, 6));
    };
    const double t130005 = (13 * 3600 + 5) / 86400.0;
    ASSERT_TRUE(RunQuietly([&] { rig.d->SetTime(t130005, 'M', false); }));
    ASSERT_EQ(rig.port.written.size(), 1);
    EXPECT_EQ(LegacyText(rig.port.written[0]), HexBytes("02 76 00 00 00 01 0E 15 03"));
    // The write must wait past the first 50 ms of a second.
    EXPECT_GE(sentAtMs[0], 51);
    EXPECT_LE(sentAtMs[0], 700) << "sent early in the second (wide margin for a loaded machine)";

    // Extended: 0xF6 with a trailing 0; a reply without the time echo fails
    // three times and reports a read error.
    SiRig ext;
    ext.Started(true);
    ext.port.answer = [](const QByteArray&) { return QByteArray(1, '\x15'); };
    EXPECT_FALSE(RunQuietly([&] { ext.d->SetTime(t130005, 'M', true); }));
    EXPECT_EQ(ext.d->LastErrorCode, 1);
    // Command 0xF6 with length 07: the six clock bytes and a trailing 0.
    EXPECT_EQ(ext.port.written.first().mid(1, 10), HexBytes("02 F6 07 00 00 00 01 0E 15 00"));
    EXPECT_TRUE(ext.d->IsIdle());
}

TEST(SiClock, ChecktimeReadsTheTimeOfDayForToday)
{
    SiRig rig;
    rig.Started(false);
    rig.port.answer = [](const QByteArray&) {
        // Station reply 'w' with date bytes 19 01 02, then TD 01 and 0x0E15 (13:00:05 in the
        // afternoon).
        return LegacyFrame(QByteArray("w") + char(0x0B) + HexBytes("19 01 02 01 0E 15"));
    };
    double station = 0, pc = 0;
    ASSERT_TRUE(RunQuietly([&] { rig.d->Checktime(station, pc, 'M', false); }));
    const QDateTime s = si::FromDateTimeValue(station);
    EXPECT_EQ(s.time(), QTime(13, 0, 5));
    // The station's date bytes are dropped; the result pairs the PC's date with the station's time
    // of day.
    EXPECT_EQ(s.date(), si::FromDateTimeValue(pc).date()) << "today's date, not the station's";
    // pc must be the current time, within 5 s.
    EXPECT_LT(std::abs(si::FromDateTimeValue(pc).msecsTo(QDateTime::currentDateTime())), 5000);
}

} // namespace
