// Frame layer: CRC, wire encoding, the legacy sum and the splitter.

#include "chip/si/SiCommands.h"
#include "chip/si/SiFrame.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace {

// The hex text of a message body and the two CRC bytes CalcCRC must give for it.
struct CrcCase {
    const char* data;
    const char* crc;
};

TEST(SiCrc, MatchesPublishedAndCapturedFrames)
{
    // Both the single zero byte and the empty input give 00 00.
    const CrcCase cases[] = {
        {"53 00 05 01 0F B5 00 00 1E 08", "2C 12"}, // published example
        {"B1 00", "B1 00"},                         // two bytes: the initial value, no word processed
        {"F0 01 4D", "6D 0A"},                      // odd length: last byte padded
        {"EF 01 00", "E2 09"},
        {"83 02 00 80", "BF 17"},                   // even length: one extra zero word
        {"E5 06 00 0B 00 04 66 3D", "83 89"},
        {"E8 06 00 0B 0F 7C 16 B6", "BA FB"},
        {"F0 03 00 0B 4D", "0D 2D"},
        {"00", "00 00"},
        {"", "00 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(si::CalcCRC(HexBytes(c.data)).toHex(' '), HexBytes(c.crc).toHex(' ')) << c.data;
}

// CheckCRC compares the last two bytes with CalcCRC of the rest and needs at least three bytes, so
// 00 00 fails even though the CRC of nothing is 00 00.
TEST(SiCrc, CheckCrcNeedsThreeBytesAndTheRightTail)
{
    EXPECT_TRUE(si::CheckCRC(HexBytes("F0 03 00 0B 4D 0D 2D")));
    EXPECT_FALSE(si::CheckCRC(HexBytes("F0 03 00 0B 4D 0D 2E")));
    EXPECT_FALSE(si::CheckCRC(HexBytes("00 00")));
    EXPECT_FALSE(si::CheckCRC(QByteArray()));
}

// The sum of the bytes between the code and the last byte must equal the last byte: 01 + 02 = 03,
// and FF + 02 = 0x101, which is 01 modulo 256. A single byte fails.
TEST(SiLegacySum, SumsAllButCodeAndLast)
{
    EXPECT_TRUE(si::CheckMessage(HexBytes("31 01 02 03")));
    EXPECT_TRUE(si::CheckMessage(HexBytes("33 FF 02 01"))); // modulo 256
    EXPECT_FALSE(si::CheckMessage(HexBytes("31 01 02 04")));
    EXPECT_FALSE(si::CheckMessage(HexBytes("31")));
}

// EncodeCommand puts FF in front. For frames that use the DLE rule, each byte below 0x20 after the
// code gets a 0x10 before it, while the code and ETX never do. Extended frames pass through
// unchanged, and a lone ACK or NAK only gains the FF.
TEST(SiEncode, DleWakeUpAndUnescapedFrameBytes)
{
    struct Case {
        const char* text;
        const char* wire;
    } cases[] = {
        {"02 74 FF FF 01 03", "FF 02 74 FF FF 10 01 03"},       // backup pointer read
        {"02 61 00 03", "FF 02 61 10 00 03"},                   // legacy block 0
        {"02 05 01 03", "FF 02 05 10 01 03"},                   // code below 0x20 never escaped
        {"02 70 4D 03", "FF 02 70 4D 03"},                      // ETX never escaped
        {"02 C4 01 1F 20 03", "FF 02 C4 10 01 10 1F 20 03"},    // 0xC4 uses the DLE rule
        {"02 F0 01 4D 6D 0A 03", "FF 02 F0 01 4D 6D 0A 03"},    // extended: copied as is
        {"06", "FF 06"},
        {"15", "FF 15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(si::EncodeCommand(HexBytes(c.text)).toHex(' '), HexBytes(c.wire).toHex(' ')) << c.text;
}

// CmdReadBlockForVersion picks the SI6 block read for version 6 and the SI8 read for 13, and gives
// nothing for 11.
TEST(SiCommands, BuildersMatchCapturedHostCommands)
{
    EXPECT_EQ(si::EncodeCommand(si::CmdSetMSModeExt('M')), HexBytes("FF 02 F0 01 4D 6D 0A 03"));
    EXPECT_EQ(si::EncodeCommand(si::CmdReadSystemData(0, 0x80)), HexBytes("FF 02 83 02 00 80 BF 17 03"));
    EXPECT_EQ(si::EncodeCommand(si::CmdReadSI5Ext()), HexBytes("FF 02 B1 00 B1 00 03"));
    EXPECT_EQ(si::EncodeCommand(si::CmdReadSI8BlockExt(3)), HexBytes("FF 02 EF 01 03 E1 09 03"));
    EXPECT_EQ(si::CmdReadBlockForVersion(6, 2), si::CmdReadSI6BlockExt(2));
    EXPECT_EQ(si::CmdReadBlockForVersion(13, 1), si::CmdReadSI8BlockExt(1));
    EXPECT_TRUE(si::CmdReadBlockForVersion(11, 0).isEmpty());
}

TEST(SiCommands, ReplyTests)
{
    const QByteArray f0 = si::CmdSetMSModeExt('M');
    EXPECT_TRUE(si::CheckMSModeAnswer(f0, HexBytes("F0 03 00 0B 4D 0D 2D")));
    EXPECT_FALSE(si::CheckMSModeAnswer(si::CmdSetMSModeExt('S'), HexBytes("F0 03 00 0B 4D 0D 2D")));
    EXPECT_FALSE(si::CheckMSModeAnswer(f0, HexBytes("15")));

    // Block reply: block 0 keeps station code and block number, others only data.
    QByteArray data(128, '\x11');
    // LEN 0x83 is 131: two station bytes, the block number and 128 data bytes. The block-0 payload
    // is 130 bytes, the low station byte first.
    QByteArray body = HexBytes("EF 83 00 0B 00") + data;
    QByteArray reply = body + si::CalcCRC(body);
    QByteArray payload;
    ASSERT_TRUE(si::TestReadBlockExt(si::CmdReadSI8BlockExt(0), reply, false, payload));
    EXPECT_EQ(payload.size(), 130);
    EXPECT_EQ(quint8(payload[0]), 0x0B);
    // A reply for block 0 is refused when block 1 was asked for.
    EXPECT_FALSE(si::TestReadBlockExt(si::CmdReadSI8BlockExt(1), reply, false, payload)) << "wrong block";
    body = HexBytes("EF 83 00 0B 04") + data;
    reply = body + si::CalcCRC(body);
    ASSERT_TRUE(si::TestReadBlockExt(si::CmdReadSI8BlockExt(4), reply, false, payload));
    EXPECT_EQ(payload, data);
    // The code is changed to E1 and the CRC recomputed, so only the code differs. With the third
    // argument true, a block-4 payload still keeps the two leading bytes, giving 130.
    body[0] = char(0xE1);
    reply = body + si::CalcCRC(body);
    ASSERT_TRUE(si::TestReadBlockExt(si::CmdReadSI6BlockExt(4), reply, true, payload));
    EXPECT_EQ(payload.size(), 130);
    EXPECT_FALSE(si::TestReadBlockExt(si::CmdReadSI8BlockExt(4), reply, false, payload)) << "wrong code";

    // Legacy station data: exactly 17 bytes and the parameter echoed.
    const QByteArray s = si::CmdReadStationDataLegacy(0xD0);
    // 73, station 0B, the echoed D0 and 14 data bytes make the 17 bytes required; 18 fail.
    QByteArray sReply = HexBytes("73 0B D0") + QByteArray(14, '\x22');
    ASSERT_TRUE(si::TestReadStationDataLegacy(s, sReply, payload));
    EXPECT_EQ(payload, QByteArray(14, '\x22'));
    EXPECT_FALSE(si::TestReadStationDataLegacy(si::CmdReadStationDataLegacy(0), sReply, payload));
    EXPECT_FALSE(si::TestReadStationDataLegacy(s, sReply + "x", payload));

    // 'p': the mode echoed in a 3-byte reply; a 2-byte reply only needs the code.
    EXPECT_TRUE(si::TestEchoReplyLegacy(si::CmdSetMSModeLegacy('M'), HexBytes("70 0B 4D")));
    EXPECT_FALSE(si::TestEchoReplyLegacy(si::CmdSetMSModeLegacy('M'), HexBytes("70 0B 53")));
    EXPECT_TRUE(si::TestEchoReplyLegacy(si::CmdSetMSModeLegacy('M'), HexBytes("70 0B")));

    // 0x83: LEN must be count + 3.
    const QByteArray q = si::CmdReadSystemData(0x74, 1);
    // One byte is asked for, so LEN must be 1 + 3 = 4. A LEN of 5 is refused even though the CRC
    // is good.
    QByteArray qBody = HexBytes("83 04 00 0B 74 05");
    ASSERT_TRUE(si::TestReadSystemData(q, qBody + si::CalcCRC(qBody), payload));
    EXPECT_EQ(payload, HexBytes("05"));
    qBody = HexBytes("83 05 00 0B 74 05 00");
    EXPECT_FALSE(si::TestReadSystemData(q, qBody + si::CalcCRC(qBody), payload));
}

// Feeds batches through the splitter as the receive path does.
struct Splitter {
    TReadArray buffer;
    QList<QByteArray> messages;
    void Feed(const QByteArray& batch)
    {
        for (char c : batch)
            buffer.Append(quint8(c));
        si::SplitBuffer(buffer, messages);
    }
    // The bytes the splitter still holds, sliced from index 1 up to Counter.
    QByteArray Rest() const { return buffer.Slice(1, buffer.Counter); }
};

// Each case feeds its batches in order, then compares the messages (with STX, ETX and DLE removed)
// and the bytes left over.
TEST(SiSplitter, Cases)
{
    struct Case {
        const char* name;
        QList<const char*> batches;
        QList<const char*> messages;
        const char* rest;
    } cases[] = {
        {"extended frame split after LEN", {"02 E5 06", "00 0B 00 04 66 3D 83 89 03"},
         {"E5 06 00 0B 00 04 66 3D 83 89"}, ""},
        {"only the last STX of a run starts the frame", {"02 02 02 E5 06 00 0B 00 04 66 3D 83 89 03"},
         {"E5 06 00 0B 00 04 66 3D 83 89"}, ""},
        {"DLE DLE gives one 0x10", {"02 70 10 10 4D 03"}, {"70 10 4D"}, ""},
        {"DLE STX is data, not a frame start", {"02 70 10 02 4D 03"}, {"70 02 4D"}, ""},
        {"ACK after a frame is a message of its own", {"02 46 49 03 06"}, {"46 49", "06"}, ""},
        {"ACK after a stray byte is discarded", {"41 06"}, {}, ""},
        {"NAK at the front", {"15 02 46 4F 03"}, {"15", "46 4F"}, ""},
        {"a last STX is kept alone", {"41 42 02"}, {}, "02"},
        {"bytes without STX are dropped", {"41 42 43 44"}, {}, ""},
        {"unknown legacy code takes the rest", {"02 5A 01 41 42"}, {"5A 01 41 42"}, ""},
        {"unknown legacy code ends at the next frame start", {"02 5A 01 02 46 49 03"}, {"5A 01", "46 49"}, ""},
        {"'t' length from its DLE-protected count", {"02 74 10 00 10 01 40 10 02 41 42 03"},
         {"74 00 01 40 02 41 42"}, ""},
        {"incomplete 't' waits", {"02 74 10 00"}, {}, "02 74 10 00"},
        {"incomplete legacy frame waits from its STX", {"41 02 46"}, {}, "02 46"},
        {"incomplete extended frame waits", {"02 EF 83 00"}, {}, "02 EF 83 00"},
        {"two frames in one batch, then a partial one",
         {"02 46 49 03 02 E7 06 00 0B 00 04 66 3D A3 85 03 02 E5"},
         {"46 49", "E7 06 00 0B 00 04 66 3D A3 85"}, "02 E5"},
    };
    for (const auto& c : cases) {
        Splitter s;
        for (const char* b : c.batches)
            s.Feed(HexBytes(b));
        QList<QByteArray> want;
        for (const char* m : c.messages)
            want << HexBytes(m);
        EXPECT_EQ(s.messages, want) << c.name;
        EXPECT_EQ(s.Rest().toHex(' '), HexBytes(c.rest).toHex(' ')) << c.name;
    }
}

// With LEN 06, the ETX sits 11 bytes after the STX. Nothing is delivered until that byte arrives,
// and the buffer is then emptied.
TEST(SiSplitter, ExtendedFrameIsDeliveredOnlyWhenComplete)
{
    Splitter s;
    s.Feed(HexBytes("02 E5 06"));
    EXPECT_TRUE(s.messages.isEmpty());
    EXPECT_EQ(s.buffer.Counter, 3);
    s.Feed(HexBytes("00 0B 00 04 66 3D 83 89"));
    EXPECT_TRUE(s.messages.isEmpty()) << "the ETX position is not there yet";
    s.Feed(HexBytes("03"));
    ASSERT_EQ(s.messages.size(), 1);
    EXPECT_TRUE(si::CheckCRC(s.messages[0]));
    EXPECT_EQ(s.buffer.Counter, 0);
}

} // namespace

namespace {

// Messages a reader acts on; what the idle cycle ignores (unknown codes) is
// left out, since where such a message ends may depend on the reads.
QList<QByteArray> KnownMessages(const QList<QByteArray>& all)
{
    // Codes of 0x80 or more, legacy codes with a known length, ACK and NAK are kept.
    QList<QByteArray> known;
    for (const QByteArray& m : all) {
        const quint8 code = quint8(m[0]);
        if (code >= 0x80 || si::LegacyMessageLength(code) > 0 || code == 0x06 || code == 0x15)
            known << m;
    }
    return known;
}

// Cuts the bytes into reads of readSize and runs the splitter after each read, as a port
// delivering partial reads would.
QList<QByteArray> SplitInReads(const QByteArray& bytes, int readSize, bool legacyStation)
{
    TReadArray buffer;
    QList<QByteArray> messages;
    for (qsizetype at = 0; at < bytes.size(); at += readSize) {
        for (char c : bytes.mid(at, readSize))
            buffer.Append(quint8(c));
        si::SplitBuffer(buffer, messages, legacyStation);
    }
    return messages;
}

// A complete extended card-in frame with its STX, CRC and ETX.
constexpr const char* kE5 = "02 E5 06 00 0B 00 04 66 3D 83 89 03";

// Whatever noise comes first, the valid frame behind it must still be delivered, however the bytes
// are cut into reads.
TEST(SiSplitter, NoiseNeverHoldsBackTheFrameBehindIt)
{
    struct Case {
        const char* name;
        const char* noise;
        const char* frame;
        QList<const char*> want;
        bool legacyStation = false;
    } cases[] = {
        {"lone STX, then a code of 0x80 or more", "02 9C", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"lone STX, then a code nobody knows", "02 5A", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"unknown code whose noise ends in DLE", "02 03 10", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"extended frame cut short", "02 EF 83 00 0B 00 11 22 33", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"noise with a long length byte", "02 B1 FF 41", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"the start of the same detection", "02 E5 06 00", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"extended frame without its ETX", "02 E5 06 00 0B 00 04 66 3D 83 89 41", kE5,
         {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"a frame failing its CRC is passed on, the next one too", "02 E5 06 00 0B 00 04 66 3D 83 88 03", kE5,
         {"E5 06 00 0B 00 04 66 3D 83 88", "E5 06 00 0B 00 04 66 3D 83 89"}},
        {"legacy frame without its ETX", "02 46 49 41", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"legacy frame cut by the next frame", "02 31 0B 41 42", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"legacy noise ending in DLE", "02 31 41 10", kE5, {"E5 06 00 0B 00 04 66 3D 83 89"}},
        {"legacy: card in after noise", "02 31 41 42", "02 46 49 03", {"46 49"}, true},
        {"legacy: card in after a cut extended frame", "02 9A FF 41 42", "02 46 49 03", {"46 49"}, true},
        {"legacy: SICard 6 in after noise ending in DLE", "02 66 41 10",
         "02 66 10 00 10 0B 10 00 10 00 10 0C 87 10 0B 03", {"66 00 0B 00 00 0C 87 0B"}, true},
        {"valid frames in a row stay as they are", "02 46 49 03 06", kE5,
         {"46 49", "06", "E5 06 00 0B 00 04 66 3D 83 89"}},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = HexBytes(c.noise) + HexBytes(c.frame);
        QList<QByteArray> want;
        for (const char* m : c.want)
            want << HexBytes(m);
        // The first read size takes all bytes at once, and the rest cut them into small uneven
        // reads.
        for (int readSize : {int(bytes.size()), 1, 2, 3, 5, 7}) {
            EXPECT_EQ(KnownMessages(SplitInReads(bytes, readSize, c.legacyStation)), want)
                << c.name << ", reads of " << readSize;
        }
    }
}

} // namespace
