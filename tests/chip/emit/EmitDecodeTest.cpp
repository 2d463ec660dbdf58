// Number and time encodings, the card decoders of every family and the
// punch decoders.

#include "chip/StempelRec.h"
#include "chip/emit/EmitCardDecode.h"
#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitEncodings.h"
#include "chip/emit/EmitPunchDecode.h"

#include <gtest/gtest.h>

using namespace emitenc;

namespace {
// All three extra finish-code slots are -1, so no code gets the extra finish handling that the
// last EmitagCard case turns on with 245.
const EmitZielCodes kNoExtraZiel{-1, -1, -1};

// The same description is fed to each family's encoder. Punch times are given in seconds and come
// back in hundredths (300 becomes 30000). Year 0x12 becomes 2018. The padded text comes back
// trimmed.
EmitCardDesc sampleCard()
{
    EmitCardDesc d;
    d.number = 12345;
    d.week = 14;
    d.year = 0x12;
    d.punches = {{0, 0}, {31, 300}, {32, 65535}, {248, 1000}};
    d.text = "  Emit EPT  ";
    return d;
}

// The description's punches land in entries 2 to 4, and entry 5 is the card's next, unused pair.
// From entry 51 on every entry must be empty (code 0, time kNoTime). The family name is streamed
// into each failure.
void expectSampleCard(const TEmitControlCard& c, const char* family)
{
    EXPECT_EQ(c.ChipNr, 12345) << family;
    EXPECT_EQ(c.StartNr, -1) << family;
    EXPECT_EQ(c.SerienNr, -1) << family;
    EXPECT_EQ(c.ProdWeek, 14) << family;
    EXPECT_EQ(c.ProdYear, 2018) << family;
    EXPECT_EQ(c.Posten[2], (TStempelRec{31, -1, 30000})) << family;
    EXPECT_EQ(c.Posten[3], (TStempelRec{32, -1, 6553500})) << family;
    EXPECT_EQ(c.Posten[4], (TStempelRec{248, -1, 100000})) << family;
    EXPECT_EQ(c.Posten[5], (TStempelRec{0, -1, 0})) << family; // unused pair of the card
    for (int i = 51; i <= 200; ++i)
        ASSERT_EQ(c.Posten[i], (TStempelRec{0, -1, kNoTime})) << family << " entry " << i;
    EXPECT_EQ(c.InfoStr, QByteArray("Emit EPT")) << family;
}
} // namespace

TEST(EmitEncodings, NumbersAndTimes)
{
    // The three bytes are read low byte first: 0x39 + 0x30 * 256 = 12345. A slice shorter than the
    // asked length gives 0 rather than a partial value.
    EXPECT_EQ(LittleEndian(QByteArray("\x39\x30\x00", 3), 0, 3), 12345);
    EXPECT_EQ(LittleEndian(QByteArray("\x39\x30", 2), 0, 3), 0); // slice cut short
    // The year byte is read as a decimal two-digit year. 18 and 90 fall in 2000 onwards, while
    // 0x5B (91) falls in 1991.
    EXPECT_EQ(ProdYear(0x12), 2018);
    EXPECT_EQ(ProdYear(90), 2090);
    EXPECT_EQ(ProdYear(0x5B), 1991);

    // The six clock bytes are year, month, day, hour, minute and second. All zeros, an impossible
    // date or fewer than six bytes give 0.0. 0x13 0x08 0x0A 0x0C 0x09 0x07 is 2019-08-10 12:09:07.
    EXPECT_EQ(MtrClock(QByteArray(6, '\0')), 0.0);
    EXPECT_EQ(MtrClock(QByteArray("\x13\x02\x1E\x00\x00\x00", 6)), 0.0); // 30 February
    EXPECT_EQ(MtrClock(QByteArray("\x13\x08", 2)), 0.0);
    EXPECT_EQ(emitdt::Format(MtrClock(QByteArray("\x13\x08\x0A\x0C\x09\x07", 6))), "2019-08-10 12:09:07");

    struct RunCase {
        QByteArray text;
        qint32 hundredths;
    };
    // Milliseconds are cut to hundredths. 00:12:05.250 is 725 s, giving 72500 + 25 = 72525.
    // 101:02:03.456 is 363723 s, giving 36372300 + 45. A one-digit hour, an extra field or
    // non-digits give kNoTime.
    for (const RunCase& c : QList<RunCase>{{"00:12:05.250", 72525},
                                           {"01:02:03.456", 372345},
                                           {"1:02:03.456", kNoTime},
                                           {"101:02:03.456", 36372345},
                                           {"0:1:02:03.45", kNoTime},
                                           {"ab:02:03.456", kNoTime}})
        EXPECT_EQ(RunTimeHundredths(c.text), c.hundredths) << c.text.constData();

    // The result is a fraction of a day. Blanks or all zeros give 0.0, 12:00:00.000 gives 0.5, and
    // a text with only two fraction digits gives 0.0.
    EXPECT_EQ(RunTimeOfDay(QByteArray(12, ' ')), 0.0);
    EXPECT_EQ(RunTimeOfDay("000000000000"), 0.0);
    EXPECT_EQ(RunTimeOfDay("12:00:00.000"), 0.5);
    EXPECT_EQ(RunTimeOfDay("12:00:00.00"), 0.0);

    // The minutes must be three digits and the seconds below 60. 002:05.500 is 125.5 s, giving
    // 12550. As a time of day, 720:00.000 is 12 h, giving 0.5.
    EXPECT_EQ(EtrTimeHundredths("002:05.500"), 12550);
    EXPECT_EQ(EtrTimeHundredths("002:60.000"), kNoTime);
    EXPECT_EQ(EtrTimeHundredths("02:05.500"), kNoTime);
    EXPECT_EQ(EtrTimeOfDay("720:00.000"), 0.5);
    EXPECT_EQ(EtrTimeOfDay("0000000000"), 0.0);

    // Spaces, NULs and control bytes are stripped from both ends only. The inner space of "ab c"
    // stays.
    EXPECT_EQ(Trim(QByteArray("\x01 ab c\x00 ", 8)), QByteArray("ab c"));
    // STX and ETX are dropped and the rest is split at tabs. An empty field between two tabs is
    // kept, but the tab just before ETX adds no empty last field.
    EXPECT_EQ(SplitFields("\x02" "a\t\tb\t\x03"), (QList<QByteArray>{"a", "", "b"}));
    // Without its ETX (or STX) a frame keeps every byte of its fields.
    EXPECT_EQ(SplitFields("\x02" "N5\tRabc"), (QList<QByteArray>{"N5", "Rabc"}));
    EXPECT_EQ(SplitFields("N5\tRabc\x03"), (QList<QByteArray>{"N5", "Rabc"}));
    // The whole text must be a number, so "12x" falls back to the given default.
    EXPECT_EQ(IntOr("12x", -1), -1);
    EXPECT_EQ(IntOr("-7", 0), -7);
}

// The decoders' second argument comes back as emTyp (0 for the 250 card, 2 for ETR). The 250 card
// takes its TimeStamp from the passed time, while MTR and ETR take it from their own message.
TEST(EmitCardDecode, SameCardInEveryECardFamily)
{
    const EmitCardDesc d = sampleCard();
    const double now = 45000.25;

    auto c250 = DecodeECard250(EncodeECard250(d), 0, now);
    ASSERT_TRUE(c250);
    expectSampleCard(*c250, "250");
    EXPECT_EQ(c250->MTRId, 0);
    EXPECT_EQ(c250->TimeStamp, now);
    EXPECT_EQ(c250->emTyp, 0);

    // The MTR message carries its own device id and clock, so MTRId is 14209 and TimeStamp is the
    // clock value, not now.
    auto mtr = DecodeMTRCard(EncodeMTRCard(d, 14209, QByteArray("\x13\x08\x0A\x0C\x09\x07", 6), 5), 1);
    ASSERT_TRUE(mtr);
    expectSampleCard(*mtr, "MTR");
    EXPECT_EQ(mtr->MTRId, 14209);
    EXPECT_EQ(emitdt::Format(mtr->TimeStamp), "2019-08-10 12:09:07");

    auto mtrNoClock = DecodeMTRCard(EncodeMTRCard(d, 1, QByteArray(6, '\0'), 5), 1);
    EXPECT_EQ(mtrNoClock->TimeStamp, 0.0);

    // The ETR line's time field 720:00.000 becomes TimeStamp 0.5, as in EtrTimeOfDay.
    auto etr = DecodeETRCard(EncodeETRCardLine(d, 'K', "720:00.000"), 2);
    ASSERT_TRUE(etr);
    expectSampleCard(*etr, "ETR");
    EXPECT_EQ(etr->TimeStamp, 0.5);
    EXPECT_EQ(etr->emTyp, 2);

    // Messages too short for their card block give no card, never a read past the end.
    EXPECT_FALSE(DecodeECard250(EncodeECard250(d).left(216), 0, now));
    EXPECT_FALSE(DecodeMTRCard(EncodeMTRCard(d, 1, {}, 1).left(233), 1));
    // The ETR line is cut to 300 bytes and gets a new "x\r" ending, so it still looks like a
    // complete line.
    EXPECT_FALSE(DecodeETRCard(EncodeETRCardLine(d, 'K', "").left(300) + "x\r", 2));
}

// The fields are N (number), P (index-code-time), Q (with extra dash parts), R (text), S (serial)
// and Y (device id). An entry's index is the field's first number plus one, so P3 fills entry 4.
// This family gives ProdWeek and ProdYear as 100. InfoStr is the serial, two spaces, then the R
// text.
TEST(EmitCardDecode, EmitagCardFields)
{
    const double now = 45000.5;
    auto decode = [&](const QByteArray& fields) {
        return DecodeEmitagCard("\x02" + fields + "\x03", 5, now, kNoExtraZiel);
    };

    auto c = decode("N2001\tP0-0-00:00:00.000\tP3-31-00:12:05.250\tP4-249-00:20:00.000\tP5-248-00:21:00.000"
                    "\tQ6-248-x-00:22:00.000-y\tQ7-77-x\tRhello\tS900\tY4711");
    EXPECT_EQ(c->ChipNr, 2001);
    EXPECT_EQ(c->SerienNr, 900);
    EXPECT_EQ(c->MTRId, 4711);
    EXPECT_EQ(c->ProdWeek, 100);
    EXPECT_EQ(c->ProdYear, 100);
    EXPECT_EQ(c->TimeStamp, now);
    EXPECT_EQ(c->StartNr, -1);
    EXPECT_EQ(c->InfoStr, QByteArray("900  hello"));
    EXPECT_EQ(c->Posten[1], (TStempelRec{0, -1, 0}));
    EXPECT_EQ(c->Posten[4], (TStempelRec{31, -1, 72525}));
    EXPECT_EQ(c->Posten[5], (TStempelRec{250, -1, 120000}));  // P: 249 becomes 250
    EXPECT_EQ(c->Posten[6], (TStempelRec{248, -1, 126000}));  // P: finish code stays
    EXPECT_EQ(c->Posten[7], (TStempelRec{250, -1, 132000}));  // Q: every code from 240 on
    EXPECT_EQ(c->Posten[8], (TStempelRec{77, -1, kNoTime}));  // Q without its fourth dash
    EXPECT_EQ(c->Posten[2], (TStempelRec{0, -1, kNoTime}));

    // Without a control 0 entry 1 is the start with time 0; bad fields are skipped.
    auto d = decode("N7\tP1-31-00:00:10.000\tPx-32-00:00:10.000\tP201-33-00:00:10.000\tP2-34\tP200-35-00:00:01.000");
    EXPECT_EQ(d->Posten[1], (TStempelRec{0, -1, 0}));
    EXPECT_EQ(d->Posten[2], (TStempelRec{31, -1, 1000}));
    // P2-34 has no time part, so entry 3 stays empty. Px has no numeric index and is skipped as
    // well.
    EXPECT_EQ(d->Posten[3], (TStempelRec{0, -1, kNoTime}));
    EXPECT_EQ(d->Posten[200], (TStempelRec{0, -1, kNoTime})); // control 200 shifted out

    // No number and no serial: -1, and the text starts with it.
    auto e = decode("P1-31-00:00:10.000");
    // With neither N nor S the number is -1, and InfoStr starts with that number as it would with
    // a serial.
    EXPECT_EQ(e->ChipNr, -1);
    EXPECT_TRUE(e->InfoStr.startsWith("-1  "));

    // The serial number stands in for a missing card number.
    EXPECT_EQ(decode("S555\tP1-31-00:00:10.000")->ChipNr, 555);
    // A non-numeric N counts as missing, so the serial is used here too.
    EXPECT_EQ(decode("Nabc\tS555")->ChipNr, 555);

    // An extra finish code keeps its number in P fields.
    auto f = DecodeEmitagCard("\x02N1\tP1-245-00:00:01.000\x03", 5, now, {245, -1, -1});
    EXPECT_EQ(f->Posten[2].CodeNr, 245);
}

TEST(EmitPunchDecode, PunchesAndTimeRecords)
{
    // The message is two 0xFF sync bytes, then 0x39 0x30 0x00 (number 12345), 0x0E (week 14), 0x5B
    // (year 1991) and 0x1F (code 31).
    QByteArray m250("\xFF\xFF\x39\x30\x00\x00\x0E\x5B\x1F\x00", 10);
    auto p = DecodeOnlinePunch250(m250, 1.5);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ChipNr, 12345);
    EXPECT_EQ(p->CodeNr, 31);
    EXPECT_EQ(p->ProdWeek, 14);
    EXPECT_EQ(p->ProdYear, 1991);

    // A text online punch needs a C field. Without one no punch is made.
    auto o = DecodeOnlinePunch("\x02N4711\tC31\tT\x03", 2.0);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->ChipNr, 4711);
    EXPECT_EQ(o->CodeNr, 31);
    EXPECT_FALSE(DecodeOnlinePunch("\x02N4711\x03", 2.0));

    // Uhrzeit is the passed day 100.0 plus the E field's time of day, 0.5, giving 100.5. The bytes
    // after the 12-character time are ignored. Code 0 or an all-zero time gives no punch.
    auto e = DecodeEmitagPunch("\x02N99\tC31\tE12:00:00.000xx\tM1\tY2\x03", 100.0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Uhrzeit, 100.5);
    EXPECT_FALSE(DecodeEmitagPunch("\x02N99\tC0\tE12:00:00.000\x03", 100.0));
    EXPECT_FALSE(DecodeEmitagPunch("\x02N99\tC31\tE000000000000\x03", 100.0));

    const QByteArray time1("\x02" "C31\tF011 00:00:10.500\x03");
    // The F field "011 00:00:10.500" gives 10.5 s, which is 1050 hundredths.
    auto t = DecodeEmitagTime(time1, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Hundredths, 1050);
    EXPECT_FALSE(DecodeEmitagTime(time1, false)); // source "1" refused when time 0 is wanted
    // A time with only two fraction digits is refused.
    EXPECT_FALSE(DecodeEmitagTime("\x02" "C31\tF011 00:00:10.5\x03", true));

    // The minutes field is read from within the line, so 002:05.500 gives 12550 as in
    // EtrTimeHundredths.
    EXPECT_EQ(DecodeETRTime("A        002:05.500x\r"), 12550);
}
