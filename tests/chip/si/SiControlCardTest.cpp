// The 2504-byte card record: offsets, widths and the round trip.

#include "chip/ByteOrder.h"
#include "chip/si/SiControlCard.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace {

// Every field the record holds gets a distinct value. Nachname and XFunktion are set as well,
// although the record does not hold them.
TSIControlCard sampleCard()
{
    TSIControlCard c;
    c.ChipNr = 8123456;
    c.StartNr = -1;
    c.LNr = 0x0102;
    c.SCVersion = 10;
    c.QuellCodeNr = 0x0B;
    c.SNrSerie = 3;
    c.SNrKarte = 8123457;
    c.DatenSIKartenNr = 8123458;
    c.PostenZeiger = 3;
    c.PointerOK = true;
    c.ProdDatum = 45000.5;
    for (int i = 1; i <= 3; ++i)
        c.Posten[i] = TStempelRec{quint16(30 + i), i == 2 ? -1 : 1, 3600000 + i};
    c.ClearStempel = {1, 2, 3};
    c.CHeckStempel = {4, 5, 6};
    c.StartStempel = {7, 8, 9};
    c.ZielStempel = {10, 11, 12};
    c.LastpostenStempel = {13, 14, 0x01020304};
    c.Nachname = "Name";
    c.XFunktion = 9;
    return c;
}

TEST(SIControlCardRec, Layout)
{
    const QByteArray rec = sampleCard().WriteToRec();
    ASSERT_EQ(rec.size(), 2504);
    // ChipNr 8123456 = 0x7BF440, stored little-endian.
    EXPECT_EQ(rec.first(4), HexBytes("40 F4 7B 00"));
    EXPECT_EQ(rec.sliced(4, 4), HexBytes("FF FF FF FF"));
    EXPECT_EQ(bytes::readU16le(rec, 8), 0x0102);
    // Posten[i] begins at 12 + 12*(i - 1), with a u16 CodeNr, CodeTag at +4 and CodeZeit at +8;
    // entry 2's CodeTag is therefore at 28.
    EXPECT_EQ(bytes::readU16le(rec, 12), 31);
    EXPECT_EQ(rec.sliced(12 + 12 + 4, 4), HexBytes("FF FF FF FF")) << "CodeTag -1 of entry 2";
    EXPECT_EQ(rec.sliced(48, 12), QByteArray(12, '\0')) << "entry 4 is empty";
    EXPECT_EQ(bytes::readF64le(rec, 2416), 45000.5);
    EXPECT_EQ(quint8(rec[2424]), 0x0A);
    EXPECT_EQ(bytes::readU16le(rec, 2426), 0x0B);
    EXPECT_EQ(quint8(rec[2428]), 3);
    EXPECT_EQ(bytes::readI32le(rec, 2432), 8123457);
    EXPECT_EQ(bytes::readI32le(rec, 2436), 8123458);
    EXPECT_EQ(quint8(rec[2440]), 3);
    EXPECT_EQ(quint8(rec[2441]), 1);
    EXPECT_EQ(bytes::readU16le(rec, 2444), 1);
    // The five stamp records follow from 2444, 12 bytes apart, each starting with its CodeNr.
    EXPECT_EQ(bytes::readU16le(rec, 2456), 4);
    EXPECT_EQ(bytes::readU16le(rec, 2468), 7);
    EXPECT_EQ(bytes::readU16le(rec, 2480), 10);
    EXPECT_EQ(bytes::readU16le(rec, 2492), 13);
    // CodeZeit of the last stamp, 0x01020304, sits at 2492 + 8, little-endian.
    EXPECT_EQ(rec.sliced(2500, 4), HexBytes("04 03 02 01"));
    for (int pad : {10, 11, 2412, 2413, 2414, 2415, 2425, 2429, 2430, 2431, 2442, 2443})
        EXPECT_EQ(rec[pad], '\0') << pad;
}

TEST(SIControlCardRec, RoundTripKeepsRecordFieldsOnly)
{
    const TSIControlCard a = sampleCard();
    TSIControlCard b;
    // The fields outside the record come back empty, with Nachname empty and XFunktion 0.
    b.ReadFromRec(a.WriteToRec());
    EXPECT_EQ(b.WriteToRec(), a.WriteToRec());
    EXPECT_EQ(b.ChipNr, a.ChipNr);
    EXPECT_EQ(b.Posten, a.Posten);
    EXPECT_EQ(b.LastpostenStempel, a.LastpostenStempel);
    EXPECT_TRUE(b.IsValid());
    EXPECT_TRUE(b.Nachname.isEmpty());
    EXPECT_EQ(b.XFunktion, 0);
}

TEST(SIControlCardRec, PunchCountPerFamily)
{
    TSIControlCard c;
    c.SCVersion = 5;
    c.PostenZeiger = 0;
    EXPECT_EQ(c.PunchCount(), 0);
    c.PostenZeiger = 50;
    // An SI5 card counts at most 36 punches, while an SI6 card counts the full pointer.
    EXPECT_EQ(c.PunchCount(), 36);
    c.SCVersion = 6;
    EXPECT_EQ(c.PunchCount(), 50);
}

} // namespace
