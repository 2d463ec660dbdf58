// ETR/RTR card lines and emiTag card frames written out by hand, character by
// character, and read through the driver's real receive path: no encoder of
// this project builds them, so a misreading shared by encoder and decoder
// cannot hide here.

#include "chip/StempelRec.h"
#include "chip/emit/EmitTreiber.h"
#include "support/EmitReader.h"
#include "support/FakeComPort.h"
#include "support/Printers.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Reader {
    explicit Reader(quint8 typ)
    {
        d = CreateEmitReader(typ, owner, port, led, dir.filePath(QStringLiteral("station.ini")));
    }
    const TEmitControlCard& Card(int i = 0) const
    {
        return static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(i));
    }

    QTemporaryDir dir;
    RecordingOwner owner;
    FakeComPort port;
    RecordingLed led;
    std::unique_ptr<TEmitTreiber> d;
};

// An ETR line ends in a check byte and CR: the low 7 bits of the byte sum,
// moved up by 0x20 when they would be a control character.
QByteArray WithHandCheck(const QByteArray& body)
{
    int sum = 0;
    for (char c : body)
        sum += quint8(c);
    int check = sum & 0x7F;
    if (check < 0x20)
        check += 0x20;
    return body + char(check) + '\r';
}

// Card data as the ETR writes it: every byte as two characters, high half
// first, '0'..'?' standing for 0..15.
const QByteArray kEtrData =
    "40>201"              // card number 0x01E240 = 123456, low byte first
    "00"                  // not read
    "0:" "13"             // week 10, year 0x13 = 2019
    "0000"                // not read
    "000000"              // pair 1: code 0, 0 s
    "1?2<01"              // pair 2: code 0x1F = 31, 0x012C = 300 s
    "?:100>"              // pair 3: code 0xFA = 250, 0x0E10 = 3600 s
    + QByteArray(47 * 6, '0') // pairs 4..50 empty
    + "4554522054455354"  // "ETR TEST"
    + QByteArray(48 * 2, '0').replace("00", "20"); // 48 spaces

TEST(EmitHandBuiltFrames, EtrAndRtrCardLines)
{
    ASSERT_EQ(kEtrData.size(), 428);
    struct Case {
        quint8 typ;
        char kind;
    };
    for (const Case& c : {Case{2, 'K'}, Case{3, 'L'}}) {
        SCOPED_TRACE(std::string(1, c.kind));
        // Record type, 18 characters the reader passes over, the stamp
        // "mmm:ss.zzz" (720 minutes: noon), then the data.
        const QByteArray line = WithHandCheck(QByteArray(1, c.kind) + QByteArray(18, ' ') + "720:00.000" + kEtrData);
        ASSERT_EQ(line.size(), 459);

        Reader r(c.typ);
        QByteArray pending;
        bool shown = false;
        r.port.answer = [&](const QByteArray& w) -> QByteArray {
            pending += w;
            if (!pending.endsWith('\r'))
                return {};
            const QByteArray cmd = pending;
            pending.clear();
            if (cmd == "+\r")
                shown = true; // acknowledged: the device drops the record
            if (cmd != "?\r")
                return {};
            return shown ? QByteArray("-\r") : line;
        };
        ASSERT_TRUE(r.d->InitStation());
        QCoreApplication::processEvents();

        ASSERT_EQ(r.d->ControlcardListe.size(), 1);
        EXPECT_EQ(r.owner.Count(WM_CHIPERROR), 0);
        const TEmitControlCard& card = r.Card();
        EXPECT_EQ(card.ChipNr, 123456);
        EXPECT_EQ(card.emTyp, c.typ);
        EXPECT_EQ(card.StartNr, -1);
        EXPECT_EQ(card.MTRId, 0);
        EXPECT_EQ(card.ProdWeek, 10);
        EXPECT_EQ(card.ProdYear, 2019);
        EXPECT_EQ(card.TimeStamp, 0.5);
        EXPECT_EQ(card.InfoStr, QByteArray("ETR TEST"));
        EXPECT_EQ(card.Posten[1], (TStempelRec{0, -1, 0}));
        EXPECT_EQ(card.Posten[2], (TStempelRec{31, -1, 30000}));
        EXPECT_EQ(card.Posten[3], (TStempelRec{250, -1, 360000}));
        EXPECT_EQ(card.Posten[4], (TStempelRec{0, -1, 0}));
        EXPECT_EQ(card.Posten[51], (TStempelRec{0, -1, kNoTime}));
    }
}

TEST(EmitHandBuiltFrames, EmitagCardFrames)
{
    struct Case {
        const char* name;
        QByteArray frame;
        qint32 chipNr, serial, device;
        QByteArray info;
        QList<std::pair<int, TStempelRec>> entries; // after the shift: control i is entry i + 1
    };
    const QList<Case> cases{
        {"card with P fields",
         "\x02" "N123456\t" "S654321\t" "Y4711\t" "P0-0-00:00:00.000\t" "P1-31-00:05:00.120\t"
         "P2-32-00:12:34.560\t" "P3-250-01:02:03.450\t" "RHELLO\t" "\x03" "\r\n",
         123456, 654321, 4711, "654321  HELLO",
         {{1, {0, -1, 0}}, {2, {31, -1, 30012}}, {3, {32, -1, 75456}}, {4, {250, -1, 372345}},
          {5, {0, -1, kNoTime}}}},
        // Q fields carry the time between their third and fourth dash and make
        // every code from 240 on the finish unit; no device number here.
        {"card with Q fields",
         "\x02" "N777\t" "S555\t" "Q1-31-7-00:05:00.120-0\t" "Q2-245-7-00:10:00.000-0\t" "\x03" "\r\n",
         777, 555, -1, "555  ",
         {{1, {0, -1, 0}}, {2, {31, -1, 30012}}, {3, {250, -1, 60000}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int feed : {0, 1}) {
            SCOPED_TRACE(feed ? "a byte at a time" : "whole");
            Reader r(5);
            r.port.Open();
            r.d->SetIsIdle(true);
            const int step = feed ? feed : int(c.frame.size());
            for (qsizetype i = 0; i < c.frame.size(); i += step) {
                r.port.Feed(c.frame.mid(i, step));
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(r.d->ControlcardListe.size(), 1);
            EXPECT_EQ(r.owner.Count(WM_CHIPREAD), 1);
            // The CR LF after the frame waits for the next STX, which drops it.
            EXPECT_EQ(r.d->TreiberPuffer.Counter, 2);
            const TEmitControlCard& card = r.Card();
            EXPECT_EQ(card.ChipNr, c.chipNr);
            EXPECT_EQ(card.SerienNr, c.serial);
            EXPECT_EQ(card.MTRId, c.device);
            EXPECT_EQ(card.emTyp, 5);
            EXPECT_EQ(card.StartNr, -1);
            EXPECT_EQ(card.ProdWeek, 100);
            EXPECT_EQ(card.ProdYear, 100);
            EXPECT_EQ(card.InfoStr, c.info);
            for (const auto& [entry, punch] : c.entries)
                EXPECT_EQ(card.Posten[entry], punch) << "entry " << entry;
        }
    }
}

} // namespace
