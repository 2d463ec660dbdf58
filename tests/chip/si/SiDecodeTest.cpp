// Decoding rules and the card family decoders on small synthetic images.

#include "chip/si/SiCardDecode.h"
#include "chip/si/SiDecode.h"

#include <gtest/gtest.h>

namespace {

// The first four arguments are the number bytes, with b as the series, and the last is a family
// hint.
TEST(SiDecodeRules, CardNumber)
{
    struct Case {
        quint8 a, b, c, e;
        int hint;
        qint32 want;
    } cases[] = {
        {0, 1, 0x12, 0x34, 5, 4660},        // series 1 adds nothing
        {0, 0, 0x12, 0x34, 5, 4660},
        {0, 3, 0x12, 0x34, 5, 304660},
        {0, 1, 0x30, 0x39, 5, 12345},
        {0, 4, 0x30, 0x39, 5, 412345},
        {0, 4, 0x30, 0x39, 0, 412345},      // hint 0: series up to 4 is an SICard 5
        {0, 0x0C, 0x87, 0x0B, 0, 821003},   // hint 0: above 4 the 32-bit form
        {0x01, 0x02, 0x03, 0x04, 6, 0x01020304},
        {0, 3, 0x12, 0x34, 9, 304660},      // any other hint counts as 5
    };
    // Series 0 or 1 keeps the 16-bit number (0x1234 = 4660), while series 3 and 4 add 300000 and
    // 400000, so 0x3039 = 12345 gives 412345. Hint 6 reads all four bytes as one 32-bit number.
    for (const auto& c : cases)
        EXPECT_EQ(si::CardNumber(c.a, c.b, c.c, c.e, c.hint), c.want) << int(c.b) << " hint " << c.hint;
}

TEST(SiDecodeRules, PunchRecords)
{
    struct Case {
        const char* name;
        bool special;
        quint8 td, x;
        quint16 w;
        quint16 code;
        qint32 tag, zeit;
    } cases[] = {
        {"afternoon, Tuesday", false, 0x05, 31, 0x0E10, 31, 2, 4680000},
        {"code above 255", false, 0x40, 0x2C, 0x0100, 300, 0, 25600},
        {"special time word", false, 0x00, 31, 0xF3FF, 31, 0, 360000102},
        {"time word 0xFFxx", false, 0x00, 31, 0xFF00, 31, 0, 360000099},
        {"weekday 7 is unknown", false, 0x0E, 31, 0x0010, 31, -1, 1600},
        {"code 0 is no punch", false, 0x00, 0, 0x0010, 0, -1, 360000101},
        {"blank time is no punch", false, 0x00, 31, 0xEEEE, 0, -1, 360000101},
        {"TD bits 6 and 7 extend the code", false, 0xC0, 0xFF, 0x0010, 1023, 0, 1600},
        {"start with fraction", true, 0x80, 128, 0x0001, 0, 0, 150},
        {"special record keeps code 0", true, 0x00, 0, 0x0010, 0, 0, 1600},
        {"fraction half rounds to even (down)", true, 0x80, 32, 0x0001, 0, 0, 112},
        {"fraction half rounds to even (up)", true, 0x80, 96, 0x0001, 0, 0, 138},
        {"fraction not added to a marker", true, 0x80, 96, 0xF200, 0, 0, 360000101},
        {"special blank time", true, 0x00, 0, 0xEEEE, 0, -1, 360000101},
    };
    // TD 0x05 sets the afternoon bit and weekday 2, so 0x0E10 = 3600 s plus 43200 s gives 4680000.
    // TD bits 6 and 7 give the code's high bits: 0x40 with 0x2C gives 256 + 44 = 300, and 0xC0
    // with 0xFF gives 1023.
    for (const auto& c : cases) {
        // For special punches the middle byte is a fraction in 1/256 s. 128 adds 50, 32 gives 12.5
        // rounded to 12, and 96 gives 37.5 rounded to 38. No fraction is added to a marker time.
        const TStempelRec r = c.special ? si::DecodeSpecialPunch(c.td, c.x, c.w) : si::DecodePunch(c.td, c.x, c.w);
        EXPECT_EQ(r.CodeNr, c.code) << c.name;
        EXPECT_EQ(r.CodeTag, c.tag) << c.name;
        EXPECT_EQ(r.CodeZeit, c.zeit) << c.name;
    }
}

TEST(SiDecodeRules, TimesAndTables)
{
    // 43200 s, that is 12 h, is the last valid SI5 word; anything above it, and 0xEEEE, map to
    // 360000001.
    EXPECT_EQ(si::SI5TimeWord(0xEEEE), 360000001);
    EXPECT_EQ(si::SI5TimeWord(43201), 360000001);
    EXPECT_EQ(si::SI5TimeWord(43200), 4320000);
    EXPECT_EQ(si::SpecialTime(0xF100), 360000100);
    EXPECT_EQ(si::SpecialTime(0xFE00), 360000113);
    EXPECT_EQ(si::SpecialTime(0xF000), 360000099);
    // Card type bytes are paired with their expected versions; types 3 and 0 are unknown and give
    // 0.
    const quint8 types[] = {1, 2, 4, 6, 15, 3, 0};
    const quint8 versions[] = {9, 8, 7, 13, 10, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(si::CardTypeToVersion(types[i]), versions[i]) << int(types[i]);
    EXPECT_TRUE(si::IsSIACCard(10, 8000000));
    EXPECT_FALSE(si::IsSIACCard(10, 7999999));
    EXPECT_FALSE(si::IsSIACCard(10, 9000000));
    EXPECT_FALSE(si::IsSIACCard(9, 8000000));
    // Leading and trailing NUL, space and 0x01 bytes are trimmed.
    EXPECT_EQ(si::TextField(QByteArray("\x00 Anna \x01\x00", 9), 0, 9), QByteArray("Anna"));
    // A field wider than the data is cut to the bytes present.
    EXPECT_EQ(si::TextField(QByteArray("Ab", 2), 0, 5), QByteArray("Ab"));
}

// Builds a 128-byte SI5 image: number 0x1234 in series 3, start number 0x012C = 300, a blank start
// time, finish 100 s, the given pointer and the 'V' flag.
QByteArray si5Image(bool v, quint8 pointer)
{
    QByteArray m(128, '\0');
    m[4] = 0x12;
    m[5] = 0x34;
    m[6] = 3;
    m[17] = 0x01; // start number 300
    m[18] = 0x2C;
    m[19] = char(0xEE); // start: no time
    m[20] = char(0xEE);
    m[21] = 0x00; // finish 100 s
    m[22] = 0x64;
    m[23] = char(pointer);
    m[24] = v ? 'V' : 'x';
    // Punch records: code = 30 + i, time word = i.
    for (int i = 1; i <= 30; ++i) {
        // Each 16-byte row from row 2 on holds five 3-byte records plus one spare byte, which
        // comes first with 'V' and last without it. Punch 1 lands at 33 with 'V' and at 32
        // without, and punch 6 starts row 3.
        const int r = (i - 1) / 5 + 2, c = i % 5 == 0 ? 5 : i % 5;
        const int p = 16 * r + 3 * c - (v ? 2 : 3);
        m[p] = char(30 + i);
        m[p + 1] = 0;
        m[p + 2] = char(i);
    }
    // The spare byte of rows 2..7 holds code 100 + k; these decode as punches 31..36.
    for (int k = 2; k <= 7; ++k)
        m[v ? 16 * k : 16 * k + 15] = char(100 + k);
    return m;
}

TEST(SiCardDecode, SICard5)
{
    TSIControlCard card;
    si::DecodeSI5(si5Image(true, 1), 11, card);
    // Series 3 adds 300000 to 0x1234 = 4660.
    EXPECT_EQ(card.ChipNr, 304660);
    EXPECT_EQ(card.SNrSerie, 3);
    EXPECT_EQ(card.StartNr, 300);
    EXPECT_EQ(card.QuellCodeNr, 11);
    EXPECT_EQ(card.StartStempel.CodeZeit, 360000001);
    // A finish word of 100 s gives 10000.
    EXPECT_EQ(card.ZielStempel.CodeZeit, 10000);
    EXPECT_TRUE(card.PointerOK);
    // Pointer 1 means no punch.
    EXPECT_EQ(card.PunchCount(), 0);
    EXPECT_EQ(card.Posten[1].CodeNr, 0);

    for (bool v : {true, false}) {
        TSIControlCard full;
        si::DecodeSI5(si5Image(v, 40), 11, full);
        EXPECT_EQ(full.PointerOK, v);
        // Pointer 40 is cut to the 36 punches an SI5 card can hold.
        EXPECT_EQ(full.PunchCount(), 36);
        for (int i = 1; i <= 30; ++i) {
            EXPECT_EQ(full.Posten[i].CodeNr, 30 + i) << i << " V " << v;
            EXPECT_EQ(full.Posten[i].CodeZeit, i * 100) << i;
        }
        for (int i = 31; i <= 36; ++i) {
            EXPECT_EQ(full.Posten[i].CodeNr, 100 + i - 29) << i << " V " << v;
            // The spare-byte punches carry no time word and read as 360000099.
            EXPECT_EQ(full.Posten[i].CodeZeit, 360000099);
        }
        EXPECT_EQ(full.Posten[37].CodeNr, 0);
    }

    // Number 0xFFE9 with series 0, a function byte at 81 and a four-byte password at 82..85.
    QByteArray fn = si5Image(true, 10);
    fn[4] = char(0xFF);
    fn[5] = char(0xE9); // 65513
    fn[6] = 0;
    fn[81] = 7;
    fn[82] = 'a';
    fn[83] = 'b';
    fn[84] = 'c';
    fn[85] = 'd';
    TSIControlCard f;
    si::DecodeSI5(fn, 1, f);
    EXPECT_EQ(f.ChipNr, 65513);
    EXPECT_EQ(f.XFunktion, 7);
    EXPECT_EQ(f.XPasswort, QByteArray("abcd"));
    EXPECT_EQ(f.Posten[1].CodeNr, 0) << "a function card carries no punches";
}

// A 1024-byte SI6 image with number 821003 and the given pointer; blocks 2..7 each hold 32 4-byte
// punches with code b*10 + 1.
QByteArray si6Image(quint8 pointer)
{
    QByteArray m(1024, '\0');
    m[10] = 0;
    m[11] = 0x0C;
    m[12] = char(0x87);
    m[13] = 0x0B; // 821003
    m[18] = char(pointer);
    m[43] = 0; // start number 0 -> -1
    // punch k of block b: code = block*10 + 1, time = k
    for (int b : {2, 3, 4, 5, 6, 7})
        for (int j = 0; j < 32; ++j) {
            const int at = 128 * b + 4 * j;
            m[at] = 0;
            m[at + 1] = char(b * 10 + 1);
            m[at + 2] = 0;
            m[at + 3] = char(j + 1);
        }
    return m;
}

TEST(SiCardDecode, SICard6PunchLimitAndExtendedMode)
{
    si::DecodeContext ctx;
    ctx.DetectedNr = 821003;
    TSIControlCard card;
    si::DecodeSI6Image(si6Image(70), ctx, card);
    // Without extended mode a pointer of 70 is cut to 64 punches, taken from blocks 6 and 7 only.
    EXPECT_EQ(card.PostenZeiger, 64);
    EXPECT_EQ(card.DatenSIKartenNr, 821003);
    EXPECT_EQ(card.StartNr, -1);
    // Block 6 comes first (code 61) and block 7 second (code 71).
    EXPECT_EQ(card.Posten[1].CodeNr, 61);
    EXPECT_EQ(card.Posten[33].CodeNr, 71);
    EXPECT_EQ(card.Posten[65].CodeNr, 0);

    ctx.Ext192 = true;
    TSIControlCard ext;
    si::DecodeSI6Image(si6Image(70), ctx, ext);
    // With Ext192 all 70 punches are kept; punches 65..70 are the first six of block 2, at times
    // 1..6 s.
    EXPECT_EQ(ext.PostenZeiger, 70);
    EXPECT_EQ(ext.Posten[64].CodeNr, 71);
    for (int i = 65; i <= 70; ++i) {
        EXPECT_EQ(ext.Posten[i].CodeNr, 21) << i;
        EXPECT_EQ(ext.Posten[i].CodeZeit, (i - 64) * 100) << i;
    }
    EXPECT_EQ(ext.Posten[71].CodeNr, 0);
}

TEST(SiCardDecode, SICard8FamilyLayoutsAndLimits)
{
    // A 256-byte image with pointer 60 and card type 6, which is version 13. It has 25 records 8
    // bytes apart from 56, each with code 31 + k, the afternoon flag on odd k, and time 10 s.
    QByteArray m(256, '\0');
    m[22] = 60;
    m[24] = 6; // card type 6 -> version 13
    for (int k = 0; k < 25; ++k) {
        m[56 + 8 * k] = char(31 + k);
        m[56 + 8 * k + 4] = char(k & 1); // afternoon flag for odd k
        m[56 + 8 * k + 6] = 10;
    }
    si::DecodeContext ctx;
    ctx.DetectedNr = 7000001;
    TSIControlCard card;
    si::DecodeSI8(m, 13, ctx, card);
    EXPECT_EQ(card.SCVersion, 13);
    EXPECT_EQ(card.PostenZeiger, 25);
    EXPECT_EQ(card.Posten[1].CodeNr, 31);
    EXPECT_EQ(card.Posten[1].CodeTag, -1);
    EXPECT_EQ(card.Posten[1].CodeZeit, 1000);
    // k = 1 is odd, so the punch is in the afternoon: 1000 + 4320000.
    EXPECT_EQ(card.Posten[2].CodeZeit, 1000 + 4320000);
    EXPECT_EQ(card.Posten[25].CodeNr, 55);
    EXPECT_EQ(card.Posten[26].CodeNr, 0);

    struct Case {
        quint8 version, type;
        int firstAt, cap;
    } cases[] = {{9, 1, 56, 50}, {8, 2, 136, 30}, {7, 4, 176, 20}};
    for (const auto& c : cases) {
        QByteArray img(256, '\0');
        img[22] = char(200);
        img[24] = char(c.type);
        // Code 42 in byte 1 and time 5 s in byte 3 of the first punch give CodeZeit 500.
        img[c.firstAt + 1] = 42;
        img[c.firstAt + 3] = 5;
        TSIControlCard k;
        si::DecodeSI8(img, c.version, ctx, k);
        EXPECT_EQ(k.SCVersion, c.version);
        EXPECT_EQ(k.PostenZeiger, c.cap) << int(c.version);
        EXPECT_EQ(k.Posten[1].CodeNr, 42) << int(c.version);
        EXPECT_EQ(k.Posten[1].CodeZeit, 500) << int(c.version);
    }
}

TEST(SiCardDecode, SICard10CapsAt128AndAddsSiacFractions)
{
    // An SI10 image with pointer 200, type 15 and number 0x7C16B6 = 8132278; 128 punches from byte
    // 512, each at time 1 s.
    QByteArray m(1024, '\0');
    m[22] = char(200);
    m[24] = 15;
    m[25] = 0x7C;
    m[26] = 0x16;
    m[27] = char(0xB6);
    for (int k = 0; k < 128; ++k) {
        m[512 + 4 * k + 1] = char(31 + k % 200);
        m[512 + 4 * k + 3] = 1;
    }
    m[177] = char(128); // fraction of punch 1: half a second
    si::DecodeContext ctx;
    ctx.DetectedNr = 8132278;
    TSIControlCard card;
    si::DecodeSI10(m, ctx, card);
    EXPECT_EQ(card.SCVersion, 10);
    EXPECT_EQ(card.DatenSIKartenNr, 8132278);
    // Pointer 200 is capped at 128.
    EXPECT_EQ(card.PostenZeiger, 128);
    EXPECT_EQ(card.Posten[128].CodeNr, 31 + 127);
    EXPECT_EQ(card.Posten[129].CodeNr, 0);
    // Without SiacMs the fraction byte at 177 is ignored, so 1 s reads as 100.
    EXPECT_EQ(card.Posten[1].CodeZeit, 100);

    ctx.SiacMs = true;
    TSIControlCard ms;
    si::DecodeSI10(m, ctx, ms);
    // 100 + 128/256 s gives 150; punch 2 has no fraction byte set.
    EXPECT_EQ(ms.Posten[1].CodeZeit, 150);
    EXPECT_EQ(ms.Posten[2].CodeZeit, 100);
}

} // namespace
