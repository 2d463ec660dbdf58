// The 2512-byte Emit card record.

#include "chip/ByteOrder.h"
#include "chip/emit/EmitControlCard.h"

#include <QList>

#include <gtest/gtest.h>

// The record is first filled with 0xAA, so every byte the writer skips still reads 0xAA and the
// gaps at 2413, 2420 and 2508 can be checked. The checked offsets are: ChipNr at 0, StartNr at 4,
// LNr at 8, the entries from 12, emTyp at 2412, MTRId at 2416, TimeStamp at 2424, ProdWeek at
// 2432, ProdYear at 2436, InfoStr at 2440 and SerienNr at 2504.
TEST(EmitControlCard, RecordLayout)
{
    TEmitControlCard c;
    c.ChipNr = 208560;
    c.StartNr = -1;
    c.LNr = 3;
    c.Posten[1] = {31, -1, 30000};
    c.Posten[200] = {0, -1, kNoTime};
    c.emTyp = 5;
    c.MTRId = -1;
    c.TimeStamp = 45000.5;
    c.ProdWeek = 100;
    c.ProdYear = 2018;
    c.InfoStr = "ABC";
    c.SerienNr = 77;

    QByteArray rec(TEmitControlCard::RecSize, char(0xAA)); // padding keeps what was there
    c.WriteToRec(rec);
    ASSERT_EQ(rec.size(), 2512);
    EXPECT_EQ(bytes::readI32le(rec, 0), 208560);
    EXPECT_EQ(bytes::readI32le(rec, 4), -1);
    EXPECT_EQ(bytes::readU16le(rec, 8), 3);
    // Each entry is 12 bytes. Its code is read as 16 bits at +0, the -1 field at +4 and the time
    // at +8. Bytes 14 and 15 are not checked.
    EXPECT_EQ(bytes::readU16le(rec, 12), 31);
    EXPECT_EQ(bytes::readI32le(rec, 16), -1);
    EXPECT_EQ(bytes::readI32le(rec, 20), 30000);
    // Entry 200 starts at 12 + 12 * 199 = 2400, so its time is at 2408. The entries end at 12 + 12
    // * 200 = 2412, which is where emTyp begins.
    EXPECT_EQ(bytes::readI32le(rec, 12 + 12 * 199 + 8), kNoTime);
    EXPECT_EQ(quint8(rec[2412]), 5);
    EXPECT_EQ(quint8(rec[2413]), 0xAA);
    EXPECT_EQ(bytes::readI32le(rec, 2416), -1);
    EXPECT_EQ(quint8(rec[2420]), 0xAA);
    EXPECT_EQ(bytes::readF64le(rec, 2424), 45000.5);
    EXPECT_EQ(quint8(rec[2432]), 100);
    EXPECT_EQ(bytes::readI32le(rec, 2436), 2018);
    // A text shorter than the 64-byte field is padded with spaces, not zeros.
    EXPECT_EQ(rec.mid(2440, 64), QByteArray("ABC") + QByteArray(61, ' '));
    EXPECT_EQ(bytes::readI32le(rec, 2504), 77);
    EXPECT_EQ(quint8(rec[2508]), 0xAA);

    TEmitControlCard back;
    back.ReadFromRec(rec);
    EXPECT_EQ(back.ChipNr, c.ChipNr);
    EXPECT_EQ(back.StartNr, c.StartNr);
    EXPECT_EQ(back.LNr, c.LNr);
    EXPECT_EQ(back.Posten, c.Posten);
    EXPECT_EQ(back.emTyp, c.emTyp);
    EXPECT_EQ(back.MTRId, c.MTRId);
    EXPECT_EQ(back.TimeStamp, c.TimeStamp);
    EXPECT_EQ(back.ProdWeek, c.ProdWeek);
    EXPECT_EQ(back.ProdYear, c.ProdYear);
    EXPECT_EQ(back.InfoStr, c.InfoStr);
    EXPECT_EQ(back.SerienNr, c.SerienNr);
}

// The cases cover empty text (64 spaces, read back as empty), edge spaces and a control byte
// (written as given, trimmed on reading) and 70 bytes (cut to 64). SerienNr directly follows the
// text field, so checking it at 2504 shows the long text did not spill over.
TEST(EmitControlCard, InfoStrEdges)
{
    struct Case {
        QByteArray text;
        QByteArray field; // the 64 bytes written
        QByteArray back;  // read back
    };
    const QByteArray long70(70, 'x');
    const QList<Case> cases = {
        {"", QByteArray(64, ' '), ""},
        {" \x01pad ", QByteArray(" \x01pad ") + QByteArray(58, ' '), "pad"},
        {long70, QByteArray(64, 'x'), QByteArray(64, 'x')}, // cut, SerienNr untouched
    };
    for (const Case& c : cases) {
        TEmitControlCard card;
        card.InfoStr = c.text;
        card.SerienNr = 0x01020304;
        card.TimeStamp = 0.0;
        // This overload returns a new record instead of filling one passed in.
        const QByteArray rec = card.WriteToRec();
        EXPECT_EQ(rec.mid(2440, 64), c.field);
        EXPECT_EQ(bytes::readI32le(rec, 2504), 0x01020304);
        // A TimeStamp of 0.0 must come out as eight zero bytes.
        EXPECT_EQ(rec.mid(2424, 8), QByteArray(8, '\0'));
        TEmitControlCard back;
        back.ReadFromRec(rec);
        EXPECT_EQ(back.InfoStr, c.back);
    }
}
