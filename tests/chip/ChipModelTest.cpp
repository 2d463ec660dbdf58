// Cards, punches, their records and the punch list.

#include "chip/ByteOrder.h"
#include "chip/ControlCard.h"
#include "chip/OnlineStempel.h"
#include "chip/PortNames.h"

#include <gtest/gtest.h>

namespace {

// PlainCard is the smallest concrete card that exposes the base record read and write, so the
// shared header and punch layout can be checked without any card-specific fields.
class PlainCard : public TBaseControlCard {
public:
    bool IsValid() const override { return true; }
    QByteArray ToRec() const
    {
        // The buffer is prefilled with 0xEE so that any byte WriteBaseToRec skips would read back
        // as 0xEE; this is what makes the zero checks on the padding bytes meaningful.
        QByteArray rec(PostenEnd, '\xEE');
        WriteBaseToRec(rec);
        return rec;
    }
    void FromRec(const QByteArray& rec) { ReadBaseFromRec(rec); }
};

TEST(ChipModel, NewCardIsAllZero)
{
    PlainCard c;
    EXPECT_EQ(c.ChipNr, 0);
    EXPECT_EQ(c.StartNr, 0);
    EXPECT_EQ(c.LNr, 0);
    // Posten is indexed from 1 through Count, and every slot of a new card must equal a
    // value-initialised TStempelRec.
    for (int i = 1; i <= TPostenArray::Count; ++i)
        ASSERT_EQ(c.Posten[i], TStempelRec{}) << i;
}

// The record is 12 header bytes followed by one 12-byte record per punch slot: 12 + 200 * 12 =
// 2412. The header holds ChipNr (4 bytes), StartNr (4), LNr (2) and 2 padding bytes; each punch
// holds a 2-byte code, 2 padding bytes and two 4-byte values.
TEST(ChipModel, CardRecordLayoutAndRoundTrip)
{
    PlainCard c;
    c.ChipNr = 2005331;
    c.StartNr = -1;
    // 0xBEEF lies above the signed 16-bit range, so it checks that LNr is written and read as an
    // unsigned 16-bit value.
    c.LNr = 0xBEEF;
    c.Posten[1] = {31, 2, 4320000};
    // Slot 200 is the last one. Its record starts at 12 + 199 * 12 = 2400, with values at 2400,
    // 2404 and 2408, so it ends exactly at 2412.
    c.Posten[200] = {250, -1, kNoTime};
    const QByteArray rec = c.ToRec();
    ASSERT_EQ(rec.size(), 2412);
    EXPECT_EQ(bytes::readI32le(rec, 0), 2005331);
    EXPECT_EQ(bytes::readI32le(rec, 4), -1);
    EXPECT_EQ(bytes::readU16le(rec, 8), 0xBEEF);
    EXPECT_EQ(bytes::readU16le(rec, 10), 0) << "padding is written as zero";
    // Slot 1 starts right after the header: code at 12, padding at 14, then the two 4-byte values
    // at 16 and 20.
    EXPECT_EQ(bytes::readU16le(rec, 12), 31);
    EXPECT_EQ(bytes::readU16le(rec, 14), 0);
    EXPECT_EQ(bytes::readI32le(rec, 16), 2);
    EXPECT_EQ(bytes::readI32le(rec, 20), 4320000);
    EXPECT_EQ(bytes::readU16le(rec, 12 + 199 * 12), 250);
    EXPECT_EQ(bytes::readI32le(rec, 12 + 199 * 12 + 4), -1);
    EXPECT_EQ(bytes::readI32le(rec, 12 + 199 * 12 + 8), kNoTime);

    PlainCard back;
    back.FromRec(rec);
    EXPECT_EQ(back.ChipNr, c.ChipNr);
    EXPECT_EQ(back.StartNr, c.StartNr);
    EXPECT_EQ(back.LNr, c.LNr);
    EXPECT_EQ(back.Posten, c.Posten);
}

TEST(ChipModel, TimesAndMarkers)
{
    // Both ends of the accepted range are checked: 0 and 8639999 pass, -5 and 360000000 fail, and
    // neither marker counts as a real time.
    EXPECT_TRUE(IsRealTime(0));
    EXPECT_TRUE(IsRealTime(8639999));
    EXPECT_FALSE(IsRealTime(kNoTime));
    EXPECT_FALSE(IsRealTime(kInvalidPunchTime));
    EXPECT_FALSE(IsRealTime(360000000));
    EXPECT_FALSE(IsRealTime(-5));
}

TEST(ChipModel, CopyToRecTakesTheLowByteAndKeepsTheClientName)
{
    TBaseOnlineStempel p;
    // opTyp is stored in a single byte, so 300 keeps only its low byte: 300 - 256 = 44.
    p.opTyp = 300;
    p.CodeNr = 65535;
    p.ChipNr = -1;
    p.CodeTag = 6;
    p.CodeZeit = 8639999;
    TOnlineStempelRec rec;
    rec.ClientName = "Ziel 1";
    // CopyToRec fills the punch fields but leaves the ClientName set beforehand in place.
    p.CopyToRec(rec);
    EXPECT_EQ(rec.opTyp, 44);
    EXPECT_EQ(rec.ClientName, QByteArray("Ziel 1"));
    EXPECT_EQ(rec.CodeNr, 65535);

    const QByteArray bytes = rec.ToBytes();
    // The 36 bytes are laid out as follows: byte 0 holds the name length, bytes 1 to 20 the name,
    // byte 21 opTyp, then CodeNr as u16 at 22, and ChipNr, CodeTag and CodeZeit as i32 at 24, 28
    // and 32.
    ASSERT_EQ(bytes.size(), 36);
    EXPECT_EQ(quint8(bytes[0]), 6);
    EXPECT_EQ(bytes.mid(1, 6), QByteArray("Ziel 1"));
    EXPECT_EQ(quint8(bytes[21]), 44);
    EXPECT_EQ(bytes::readU16le(bytes, 22), 65535);
    EXPECT_EQ(bytes::readI32le(bytes, 24), -1);
    EXPECT_EQ(bytes::readI32le(bytes, 28), 6);
    EXPECT_EQ(bytes::readI32le(bytes, 32), 8639999);
    const TOnlineStempelRec back = TOnlineStempelRec::FromBytes(bytes);
    EXPECT_EQ(back.ClientName, rec.ClientName);
    EXPECT_EQ(back.CodeZeit, rec.CodeZeit);

    TOnlineStempelRec longName;
    longName.ClientName = QByteArray(30, 'n');
    EXPECT_EQ(quint8(longName.ToBytes()[0]), 20) << "the name field holds at most 20 characters";
}

TEST(ChipModel, PunchList)
{
    TTimeOnlineStempelList list;
    EXPECT_EQ(list.GetLastItem(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    // The list must be unlocked again after a call on an empty list.
    list.LockList();
    list.UnlockList();

    // The Add arguments are, in order, zTyp, StartNr, LNr and CodeZeit, as the reads below show.
    list.Add(1, 10, 100, 1000);
    list.Add(2, 20, 200, 2000);
    EXPECT_EQ(list.GetCount(), 2);
    // GetLastItem hands back a shared pointer to the base type; it is cast to TTimeOnlineStempel
    // to reach zTyp, and it points to the entry added most recently.
    auto last = std::dynamic_pointer_cast<const TTimeOnlineStempel>(list.GetLastItem());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->zTyp, 2);
    EXPECT_EQ(last->StartNr, 20);
    EXPECT_EQ(last->LNr, 200);
    EXPECT_EQ(last->CodeZeit, 2000);
    EXPECT_EQ(list.GetCount(), 2) << "GetLastItem leaves the entry in the list";
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(last->CodeZeit, 2000) << "a consumer's punch outlives the list entry";
}

TEST(ChipModel, ClearTempList)
{
    struct Case {
        int count;
        QList<int> left;
    };
    // These cases pin down ClearTempList on five entries. A count of zero or less, or a count of
    // at least the list size, empties the list; otherwise the oldest count entries go. For
    // example, a count of 2 leaves StartNr 3, 4 and 5.
    const Case cases[] = {{0, {}}, {-3, {}}, {9, {}}, {5, {}}, {2, {3, 4, 5}}, {1, {2, 3, 4, 5}}};
    for (const Case& c : cases) {
        TTimeOnlineStempelList list;
        for (int i = 1; i <= 5; ++i)
            list.Add(0, i, 0, 0);
        // ClearTempList works on the raw item list, so it runs between LockList and UnlockList.
        TOnlineItemList& items = list.LockList();
        TBAseOnlineStempelList::ClearTempList(items, c.count);
        list.UnlockList();
        QList<int> left;
        for (const auto& p : list.Items())
            left << std::dynamic_pointer_cast<const TTimeOnlineStempel>(p)->StartNr;
        EXPECT_EQ(left, c.left) << c.count;
    }
}

TEST(PortNames, Prefix)
{
    // A "\\.\" prefix is added only to COM names numbered 10 or higher. COM9, names that already
    // carry the prefix, non-numeric COM names, device paths and the empty string all pass through
    // unchanged.
    const std::pair<QString, QString> add[] = {
        {"COM9", "COM9"},     {"COM10", "\\\\.\\COM10"}, {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"", ""},             {"COMX", "COMX"},           {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM255", "\\\\.\\COM255"},
    };
    for (const auto& [in, out] : add)
        EXPECT_EQ(AddDevicePrefix(in), out) << in.toStdString();
    EXPECT_EQ(RemoveDevicePrefix("\\\\.\\COM10"), QStringLiteral("COM10"));
    EXPECT_EQ(RemoveDevicePrefix("COM10"), QStringLiteral("COM10"));
}

} // namespace
