// Every real capture against values worked out by hand from its bytes, not by
// any decoder of this project: a misreading shared by the read-out and the
// golden files would pass those, but not these tables. Each row quotes the
// bytes it was read from. Where the GecoSI project's own tests assert values
// for the same SPORTident frames, the rows agree with them (GecoSI counts
// milliseconds across days and weeks; here it is the time of day and the
// weekday).
//
// Reading rules used for the rows (card memory is big-endian, Emit frames
// little-endian):
// - SPORTident punch record TD CN TH TL: code = (TD >> 6) * 256 + CN; day =
//   bits 1..3 of TD (7: unknown); time = (TH * 256 + TL) seconds, plus 12 h
//   when bit 0 of TD is set; TH TL = EE EE marks an empty record. A start or
//   finish record with bit 7 of TD set has no code: CN is then 1/256 s.
// - SICard 5 times are bare 12-hour words; EE EE is no time.
// - Emit pair: code byte, seconds low, seconds high.

#include "CaptureReplay.h"

#include "chip/StempelRec.h"
#include "chip/emit/EmitDateTime.h"
#include "support/Printers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr qint32 kPm = 12 * 360000; // afternoon half of a 12-hour station clock
constexpr TStempelRec kEmpty{0, -1, kInvalidPunchTime};

// A time of day in hundredths of a second.
constexpr qint32 T(int h, int m, int s, int hundredths = 0)
{
    return h * 360000 + m * 6000 + s * 100 + hundredths;
}

struct SiRow {
    const char* capture;
    int cards; // 0: the capture holds no card read-out
    qint32 chipNr;    // as the detection frame reported it
    qint32 memoryNr;  // as the card's memory holds it (0: SICard 5 keeps none there)
    int version;
    int stationCode;
    qint32 startNr;
    int punches;
    TStempelRec check, start, finish;
    std::optional<TStempelRec> first, last;
};

// clang-format off
const SiRow kSi[] = {
    {"bsm8_init", 0, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}, {}},
    {"gecosi_station_replies", 0, 0, 0, 0, 0, 0, 0, {}, {}, {}, {}, {}},
    // E5 00 0B | 00 04 66 3D: station 11, series 4, 0x663D = 26173. Memory:
    // [4..6] 66 3D 04; [17..18] 66 3D; start 14 CB = 5323 s, finish 1D E2 =
    // 7650 s, pointer 07, 'V', check 14 15 = 5141 s; punches from [33]:
    // 1F 15B8 (31, 5560 s) ... [49] 60 1D3A (96, 7482 s).
    {"bsm8_si5_426173", 1, 426173, 0, 5, 11, 26173, 6,
     {0, 0, T(1, 25, 41)}, {0, 0, T(1, 28, 43)}, {0, 0, T(2, 7, 30)},
     TStempelRec{31, 0, T(1, 32, 40)}, TStempelRec{96, 0, T(2, 4, 42)}},
    // [4..6] 66 4F 04; start 8F D9 = 36825 s, finish EE EE, pointer 01: no punches.
    {"bsm8_si5_426191", 1, 426191, 0, 5, 11, 26191, 0,
     {0, 0, kNoTime}, {0, 0, T(10, 13, 45)}, {0, 0, kNoTime}, {}, {}},
    // [4..6] 10 93 03; [17..18] 10 93; start EE EE, finish 01 F8 = 504 s (GecoSI
    // shows it 12 h on), pointer 0B, check EE EE; [33] 24 9C7B (36, 40059 s),
    // punch 10 at [61] 3B 9CA8 (59, 40104 s).
    {"gecosi_si5_304243", 1, 304243, 0, 5, 1, 4243, 10,
     {0, 0, kNoTime}, {0, 0, kNoTime}, {0, 0, T(0, 8, 24)},
     TStempelRec{36, 0, T(11, 7, 39)}, TStempelRec{59, 0, T(11, 8, 24)}},
    // Block 0: [10..13] 00 0C 87 0B, [18] 05; finish 06 0A 8B44, start 06 07
    // 8AED, check 06 04 8AEB (TD 06: Wednesday, morning). Block 6: 06 1F 8B05
    // ... 06 23 8B33.
    {"gecosi_si6_821003", 1, 821003, 821003, 6, 6, -1, 5,
     {4, 3, T(9, 52, 43)}, {7, 3, T(9, 52, 45)}, {10, 3, T(9, 54, 12)},
     TStempelRec{31, 3, T(9, 53, 9)}, TStempelRec{35, 3, T(9, 53, 55)}},
    // [18] 65 = 101 punches (192-punch mode keeps them all); finish 0D 0A 156C
    // (Saturday, afternoon, 5484 s); start 06 08 8F90; check 06 04 8F8E;
    // punch 101 = block 3 record 4: 8D 7A 1531 (code 2 * 256 + 0x7A = 634).
    {"gecosi_si6_192p_821003", 1, 821003, 821003, 6, 6, -1, 101,
     {4, 3, T(10, 12, 30)}, {8, 3, T(10, 12, 32)}, {10, 6, kPm + T(1, 31, 24)},
     TStempelRec{31, 3, T(10, 12, 42)}, TStempelRec{634, 6, kPm + T(1, 30, 25)}},
    // Detection E8: 02 1E 99 5B = 2005339; memory [25..27] 1E 99 53 = 2005331
    // (two reads in the source). Check 35 03 704D, start 35 01 704E, finish
    // 35 02 7078 (TD 35: Tuesday, afternoon); [22] 01; record at [136] 35 1F 7062.
    {"gecosi_si8_2005331", 1, 2005339, 2005331, 8, 1, 0, 1,
     {3, 2, kPm + T(7, 59, 9)}, {1, 2, kPm + T(7, 59, 10)}, {2, 2, kPm + T(7, 59, 52)},
     TStempelRec{31, 2, kPm + T(7, 59, 30)}, TStempelRec{31, 2, kPm + T(7, 59, 30)}},
    // Check 20 04 9DA7, start 10 CE 9E71, finish 11 C9 03AF; [22] 13 = 19;
    // [24] 01 (SICard 9); records from [56]: 30 86 9EE7 ... [128] 11 C8 03A3.
    {"gecosi_si9_1061511", 1, 1061511, 1061511, 9, 1, 0, 19,
     {4, 0, T(11, 12, 39)}, {206, 0, T(11, 16, 1)}, {201, 0, kPm + T(0, 15, 43)},
     TStempelRec{134, 0, T(11, 17, 59)}, TStempelRec{200, 0, kPm + T(0, 15, 31)}},
    // Check, start, finish all EE EE EE EE; [22] 03; [24] 0F; from [512]:
    // 05 2A 09CA, 05 26 09D1, 29 20 144D.
    {"gecosi_si10_7773810", 1, 7773810, 7773810, 10, 1, 0, 3,
     kEmpty, kEmpty, kEmpty,
     TStempelRec{42, 2, kPm + T(0, 41, 46)}, TStempelRec{32, 4, kPm + T(1, 26, 37)}},
    // Finish 12 01 7FB9 (Monday, morning); [22] 04; from [512]: 09 26 2DB7 ...
    // 29 20 14C0.
    {"gecosi_si11_9993810", 1, 9993810, 9993810, 10, 1, 0, 4,
     kEmpty, kEmpty, {1, 1, T(9, 4, 57)},
     TStempelRec{38, 4, kPm + T(3, 15, 3)}, TStempelRec{32, 4, kPm + T(1, 28, 32)}},
    // Check 1B 14 6BC6 (Friday, afternoon); start EE; finish 9B 32 7822: bit 7
    // set, so no code and 0x32/256 s = 0.195 s, 20 hundredths to the nearest;
    // [22] 0D; from [512]: 1B 93 6DD2 ... [560] 1B 88 7808.
    {"bsm8_siac_8132278", 1, 8132278, 8132278, 10, 11, 0, 13,
     {20, 5, kPm + T(7, 39, 50)}, kEmpty, {0, 5, kPm + T(8, 32, 34, 20)},
     TStempelRec{147, 5, kPm + T(7, 48, 34)}, TStempelRec{136, 5, kPm + T(8, 32, 8)}},
};
// clang-format on

TEST(HandCheckedCaptures, SportIdent)
{
    const QStringList captures = Captures(QStringLiteral("si"), QStringLiteral(".frames.hex"));
    if (captures.isEmpty())
        GTEST_SKIP() << "captures not present";
    QSet<QString> rows;
    for (const SiRow& r : kSi) {
        SCOPED_TRACE(r.capture);
        rows << QLatin1String(r.capture);
        ASSERT_TRUE(captures.contains(QLatin1String(r.capture)));
        const auto rig = ReplaySiCapture(QLatin1String(r.capture), {0, 0});
        ASSERT_EQ(rig->d->ControlcardListe.size(), r.cards);
        if (r.cards == 0)
            continue;
        const auto card = rig->Card();
        EXPECT_TRUE(card->IsValid());
        EXPECT_EQ(card->ChipNr, r.chipNr);
        EXPECT_EQ(card->DatenSIKartenNr, r.memoryNr);
        EXPECT_EQ(card->SCVersion, r.version);
        EXPECT_EQ(card->QuellCodeNr, r.stationCode);
        EXPECT_EQ(card->StartNr, r.startNr);
        EXPECT_EQ(card->PunchCount(), r.punches);
        EXPECT_EQ(card->CHeckStempel, r.check);
        EXPECT_EQ(card->StartStempel, r.start);
        EXPECT_EQ(card->ZielStempel, r.finish);
        if (r.first) {
            EXPECT_EQ(card->Posten[1], *r.first);
            EXPECT_EQ(card->Posten[r.punches], *r.last);
        }
        // Nothing is left behind the last punch.
        EXPECT_EQ(card->Posten[r.punches + 1], TStempelRec{});
    }
    for (const QString& c : captures)
        EXPECT_TRUE(rows.contains(c)) << "capture si/" << c.toStdString()
                                      << " has no hand-checked row: read its bytes and add one";
}

struct EmitCardRow {
    qint32 chipNr;
    qint32 mtrId;       // 0 for the 250 reader
    int week, year;
    const char* stamp;  // the MTR's clock; null for the 250 reader (the PC's time)
    int finishEntry;    // first entry with the finish unit's code 250
    QList<std::pair<int, TStempelRec>> entries;
};

struct EmitRow {
    const char* capture;
    qint32 statusMtrId; // from an MTR status message, else 0
    QList<EmitCardRow> cards;
};

// The two cards that recur, as every capture carries them. ECard 208560:
// number B0 2E 03, week 1B, year 0E; pairs 00 0000, 1F A800 (31, 168 s), ...
// AF AF0E (175, 3759 s), FA 710F (250, 3953 s). ECard 206853: 05 28 03, week
// 17; pairs 65 1702 (101, 535 s) ... AF 9C0D (175, 3484 s), FA C70D (250, 3527 s).
EmitCardRow Card208560(qint32 mtr, const char* stamp)
{
    return {208560, mtr, 27, 2014, stamp, 19,
            {{1, {0, -1, 0}}, {2, {31, -1, 16800}}, {18, {175, -1, 375900}}, {19, {250, -1, 395300}}}};
}
EmitCardRow Card206853(qint32 mtr, const char* stamp)
{
    return {206853, mtr, 23, 2014, stamp, 11,
            {{1, {0, -1, 0}}, {2, {101, -1, 53500}}, {10, {175, -1, 348400}}, {11, {250, -1, 352700}}}};
}
// ECard 216123 (3B 4C 03, week 0F, year 0F) holds 250 in its first pair and
// one control, 87 7B00 (135, 123 s).
EmitCardRow Card216123(const char* stamp, qint32 firstPairTime)
{
    return {216123, 14209, 15, 2015, stamp, 1, {{1, {250, -1, firstPairTime}}, {2, {135, -1, 12300}}}};
}

TEST(HandCheckedCaptures, Emit)
{
    const QStringList captures = Captures(QStringLiteral("emit"), QStringLiteral(".bin"));
    if (captures.isEmpty())
        GTEST_SKIP() << "captures not present";
    // MTR messages: device 81 37 = 14209, clock at [8..13] (year, month, day,
    // hour, minute, second).
    const QList<EmitRow> table{
        {"emit250_single_208560", 0, {Card208560(0, nullptr)}},
        {"emit250_double_208560_206853", 0, {Card208560(0, nullptr), Card206853(0, nullptr)}},
        // 100 bytes: a second sync run at 64 restarts the message, which then
        // ends short.
        {"emit250_partial", 0, {}},
        {"emit250_single_plus_partial", 0, {Card208560(0, nullptr)}},
        {"mtr4_single_208560", 0, {Card208560(14209, "2019-12-09 22:14:01")}},
        {"mtr4_double_208560_206853", 0,
         {Card208560(14209, "2019-12-09 22:14:01"), Card206853(14209, "2019-12-09 22:14:36")}},
        {"mtr4_history_216123", 0, {Card216123("2019-08-10 12:09:07", 0)}},
        // Status: length 37, type 53 ("S"), then the device number 81 37.
        {"mtr4_status", 14209, {}},
        {"mtr4_spool_10cards", 0,
         {Card216123("2019-08-10 12:09:07", 0),
          // ECard 207833: D9 2B 03, week 19, year 0E; 87 6D00 (135, 109 s) ...
          // AF D411 (175, 4564 s), FA 9D15 (250, 5533 s).
          {207833, 14209, 25, 2014, "2019-08-10 12:39:02", 13,
           {{2, {135, -1, 10900}}, {12, {175, -1, 456400}}, {13, {250, -1, 553300}}}},
          Card216123("2019-08-10 12:39:08", 180200), Card206853(14209, "2019-12-07 14:52:43"),
          Card208560(14209, "2019-12-07 14:55:33"), Card206853(14209, "2019-12-07 14:55:48"),
          Card208560(14209, "2019-12-07 15:18:50"), Card206853(14209, "2019-12-07 15:19:09"),
          Card208560(14209, "2019-12-07 15:20:10"), Card206853(14209, "2019-12-07 15:20:16")}},
    };

    QSet<QString> rows;
    for (const EmitRow& r : table) {
        SCOPED_TRACE(r.capture);
        rows << QLatin1String(r.capture);
        ASSERT_TRUE(captures.contains(QLatin1String(r.capture)));
        // Whole and a byte at a time: the cards must not depend on the chunking.
        for (int feed : {0, 1}) {
            SCOPED_TRACE(feed ? "a byte at a time" : "whole");
            const auto rig = ReplayEmitCapture(QLatin1String(r.capture), {feed, 0});
            EXPECT_EQ(rig->d->MTRStatus.MTRId, r.statusMtrId);
            ASSERT_EQ(rig->d->ControlcardListe.size(), r.cards.size());
            for (int i = 0; i < r.cards.size(); ++i) {
                SCOPED_TRACE("card " + std::to_string(i + 1));
                const EmitCardRow& want = r.cards[i];
                const TEmitControlCard& c = rig->Card(i);
                EXPECT_EQ(c.ChipNr, want.chipNr);
                EXPECT_EQ(c.MTRId, want.mtrId);
                EXPECT_EQ(c.ProdWeek, want.week);
                EXPECT_EQ(c.ProdYear, want.year);
                EXPECT_EQ(c.StartNr, -1);
                if (want.stamp) {
                    EXPECT_EQ(emitdt::Format(c.TimeStamp), QLatin1String(want.stamp));
                }
                for (const auto& [entry, punch] : want.entries)
                    EXPECT_EQ(c.Posten[entry], punch) << "entry " << entry;
                int finish = 0;
                for (int e = 1; e <= 50 && !finish; ++e)
                    if (c.Posten[e].CodeNr == 250)
                        finish = e;
                EXPECT_EQ(finish, want.finishEntry);
                // A card holds 50 pairs; the record's other entries are empty.
                EXPECT_EQ(c.Posten[51], (TStempelRec{0, -1, kNoTime}));
            }
        }
    }
    for (const QString& c : captures)
        EXPECT_TRUE(rows.contains(c)) << "capture emit/" << c.toStdString()
                                      << " has no hand-checked row: read its bytes and add one";
}

} // namespace
