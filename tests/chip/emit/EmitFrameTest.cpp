// Cutting messages out of received bytes, the message checks, the text-frame
// predicates and the junk clean-up of the message list.

#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitEncodings.h"
#include "chip/emit/EmitFrame.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

using emitenc::Sum;

namespace {

// Builds a run of n 0xFF bytes, the sync runs that the 250 and MTR cases put before a message.
QByteArray ff(int n)
{
    return QByteArray(n, char(0xFF));
}

// Fill bytes default to 0x11, which is never 0xFF, so they can neither start nor lengthen a sync
// run.
QByteArray filler(int n, char c = 0x11)
{
    return QByteArray(n, c);
}

// One input to EmitCutMessages; kept is compared with held.mid(consumed), the tail the cutter
// leaves unconsumed.
struct CutCase {
    const char* name;
    EmitFrameRules rules;
    QByteArray held;
    QList<QByteArray> messages; // expected, in order
    QByteArray kept;            // bytes left for the next delivery
};

// Builds length bytes: a length byte, the type byte, then length - 2 fill bytes. For example,
// mtrBody('M', 230) starts 0xE6 'M' and mtrBody('S', 55) starts 0x37 'S'.
QByteArray mtrBody(char type, int length)
{
    QByteArray b;
    b += char(length);
    b += type;
    b += filler(length - 2);
    return b;
}

} // namespace

TEST(EmitFrame, CutsMessagesByFamily)
{
    // The card message is 4 + 230 = 234 bytes, and the status message is 4 + 55 = 59 bytes.
    const QByteArray mtrCard = ff(4) + mtrBody('M', 230);
    const QByteArray mtrStatus = ff(4) + mtrBody('S', 55);
    const QByteArray stx(1, 0x02), etx(1, 0x03);
    const QByteArray cardFrame = stx + "N123\tP1-31-00:00:10.000" + etx;
    const QByteArray statusFrame = stx + "IECU-V1.20\tC250" + etx;

    EmitCardDesc plain;
    plain.number = 12345;
    plain.punches = {{0, 0}, {31, 300}};
    const QByteArray card250 = EncodeECard250(plain);
    EmitCardDesc ffCard;
    ffCard.number = 0x0186FF; // first number byte 0xFF makes the sync run three long
    const QByteArray ff250 = EncodeECard250(ffCard);
    EmitCardDesc ffFfCard;
    ffFfCard.number = 0x02FFFF; // two: the run is four long
    const QByteArray ffFf250 = EncodeECard250(ffFfCard);
    EmitCardDesc ffCheck;     // this one's check byte is 0xFF
    ffCheck.number = 100010;
    ffCheck.punches = {{31, 60}};
    QByteArray ffCheck250 = EncodeECard250(ffCheck);
    // Raises the single punch time by one and re-encodes until the encoding's last byte is 0xFF.
    // That case then puts a 0xFF directly before the next card's sync run.
    for (quint32 t = 60; quint8(ffCheck250.back()) != 0xFF; ++t) {
        ffCheck.punches = {{31, t}};
        ffCheck250 = EncodeECard250(ffCheck);
    }
    // Stray bytes after a lone sync that make the 217 bytes from it sum to 0
    // while its card header does not check.
    QByteArray stray = ff(2) + QByteArray("\x10\x20\x30\x40\x50\x60\x70\x01\x02", 9);
    // While the argument is computed, stray is 11 bytes long, so the summed buffer is those 11
    // bytes plus the first 205 card bytes. The appended byte is 256 minus that sum, truncated to 8
    // bits, which makes the 217-byte window from the first 0xFF sum to 0.
    stray += char(quint8(256 - Sum(stray + card250.left(217 - stray.size() - 1), 0, 215)) & 0xFF);
    // The 217-byte window sums to 2 * 0xFF + 215 * 0x11 = 4165, which is 69 modulo 256. It
    // therefore fails its check and must come out once, as a read error.
    const QByteArray badSum250 = ff(2) + filler(215);

    // Judging by the case names, the first rules value picks the family (0 is the 250, 1 MTR, 2
    // ETR, 4 and 5 text frames) and the second value picks punch mode. A long 0xFF run leaves 9
    // bytes waiting for the 250 and 4 for MTR.
    const QList<CutCase> cases = {
        {"250: complete message", {0, false}, card250, {card250}, {}},
        {"250: card number beginning with 0xFF", {0, false}, ff250 + card250, {ff250, card250}, {}},
        {"250: card number beginning with 0xFF 0xFF", {0, false}, ff(1) + ffFf250, {ffFf250}, {}},
        {"250: noise 0xFF right before the sync", {0, false}, ff(1) + ff250, {ff250}, {}},
        {"250: stray window summing to 0 is no card", {0, false}, stray + card250, {card250}, {}},
        {"250: a failing window goes out once, for the read error", {0, false}, ff(1) + badSum250,
         {badSum250}, {}},
        {"250: check byte 0xFF right before the next sync", {0, false}, ffCheck250 + card250,
         {ffCheck250, card250}, {}},
        {"250: one byte short waits", {0, false}, card250.left(216), {}, card250.left(216)},
        {"250: junk before sync dropped, lone 0xFF is no sync", {0, false},
         QByteArray("\x01\xFF\x02", 3) + card250, {card250}, {}},
        {"250: a later card inside a failing window replaces it", {0, false},
         ff(2) + filler(60) + card250, {card250}, {}},
        {"250: an incomplete window is not given up for a later run", {0, false},
         ff(2) + filler(60) + ff(2) + filler(1), {}, ff(2) + filler(60) + ff(2) + filler(1)},
        {"250: a long run keeps only its last bytes", {0, false}, ff(500), {}, ff(9)},
        {"250: punch mode takes 8 bytes", {0, true}, ff(2) + filler(8), {ff(2) + filler(8)}, {}},
        {"MTR: card and status back to back", {1, false}, mtrCard + mtrStatus, {mtrCard, mtrStatus}, {}},
        {"MTR: stray 0xFF before the sync is not part of the message", {1, false}, ff(1) + mtrCard,
         {mtrCard}, {}},
        {"MTR: run with unknown type byte is dropped", {1, false},
         ff(4) + QByteArray("\x10X", 2) + filler(3) + mtrStatus, {mtrStatus}, {}},
        {"MTR: unknown type byte inside junk does not block a card", {1, false},
         ff(2) + QByteArray("\x00\x00", 2) + mtrCard, {mtrCard}, {}},
        {"MTR: type byte not yet there waits", {1, false}, ff(4) + QByteArray(1, char(230)),
         {}, ff(4) + QByteArray(1, char(230))},
        {"MTR: short run at end waits", {1, false}, filler(3) + ff(3), {}, ff(3)},
        {"MTR: a long run keeps only its last four bytes", {1, false}, ff(300), {}, ff(4)},
        {"type 5: card, CR LF, status in one delivery", {5, false},
         cardFrame + "\r\n" + statusFrame, {cardFrame, statusFrame}, {}},
        {"type 5: trailing CR LF waits for the next frame", {5, false}, cardFrame + "\r\n", {cardFrame}, "\r\n"},
        {"type 5: STX before ETX ends the message", {5, false},
         stx + "N1\tP" + cardFrame, {stx + "N1\tP", cardFrame}, {}},
        {"type 5: lone STX dropped", {5, false}, stx + cardFrame, {cardFrame}, {}},
        {"type 5: open frame waits", {5, false}, stx + "N12", {}, stx + "N12"},
        {"type 4 punch mode: 50 bytes without terminator taken", {4, true},
         stx + filler(49), {stx + filler(49)}, {}},
        {"type 4 outside punch mode: no framing", {4, false}, cardFrame, {}, cardFrame},
        {"ETR: line up to CR", {2, false}, QByteArray("-\r+\r?"), {"-\r", "+\r"}, "?"},
    };
    // consumed is an out parameter. Whatever lies past it must match kept exactly, since those
    // bytes are prepended to the next delivery.
    for (const CutCase& c : cases) {
        qsizetype consumed = 0;
        const QList<QByteArray> got = EmitCutMessages(c.held, consumed, c.rules);
        EXPECT_EQ(got, c.messages) << c.name;
        EXPECT_EQ(c.held.mid(consumed), c.kept) << c.name;
    }
}

// The 250 reader sometimes starts a reading over: the cut reading and the
// start of the full one can sum to 0 by chance. Find such a cut and check
// that the full reading wins.
TEST(EmitFrame, RestartedReadingWinsOverAChanceSum)
{
    EmitCardDesc desc;
    desc.number = 206853;
    QByteArray card;
    qsizetype cut = 0;
    // Tries punch times from 900 to 1999 and cut positions from 20 to 199. It looks for a prefix
    // of p bytes which, followed by the first 217 - p bytes of the full card, sums to 0, so the
    // cut reading's window passes the sum check.
    for (quint32 t = 900; cut == 0 && t < 2000; ++t) {
        desc.punches = {{0, 0}, {31, 168}, {32, 470}, {248, t}};
        card = EncodeECard250(desc);
        for (qsizetype p = 20; p < 200 && cut == 0; ++p)
            if (Sum(card.left(p) + card.left(217 - p), 0, 216) == 0)
                cut = p;
    }
    // The search range is fixed, so the test stops here if no punch time in it yields such a cut.
    ASSERT_GT(cut, 0) << "no cut whose window sums to 0";
    // The cut reading comes first and the full reading follows it, as a device restarting a
    // reading would send them.
    const QByteArray held = card.left(cut) + card;
    // The split is tried every 7 bytes from 0 up to the whole length, so both the one-part and
    // two-part deliveries are covered.
    for (qsizetype split = 0; split <= held.size(); split += 7) {
        // Delivered in two parts: the decision never depends on the split.
        qsizetype consumed = 0;
        const QByteArray first = held.left(split);
        QList<QByteArray> got = EmitCutMessages(first, consumed, {0, false});
        // The second call gets the first call's unconsumed tail plus the rest of the bytes, the
        // way a caller carries waiting bytes forward.
        got += EmitCutMessages(first.mid(consumed) + held.mid(split), consumed, {0, false});
        EXPECT_EQ(got, QList<QByteArray>{card}) << "cut " << cut << " split " << split;
    }
}

TEST(EmitFrame, ChecksPerType)
{
    EmitCardDesc card;
    card.number = 12345;
    const QByteArray good250 = EncodeECard250(card);
    QByteArray bad250 = good250;
    // Raising one byte by 1 leaves the 217-byte sum at 1 instead of 0.
    bad250[100] = char(bad250[100] + 1);
    const QByteArray mtr = EncodeMTRCard(card, 7, QByteArray(6, '\0'), 1);
    QByteArray mtrBadLen = mtr;
    // Index 4 is the byte right after the four-byte sync run. Setting it to 229 makes the declared
    // length disagree with the message.
    mtrBadLen[4] = char(229);
    QByteArray mtrBadSum = mtr;
    // Changing the byte at index 232 by one breaks the message's check without touching its length
    // byte.
    mtrBadSum[232] = char(mtrBadSum[232] + 1);

    // ETR: the bytes before the check byte sum to 0x95; 0x95 & 0x7F = 0x15 is
    // below 0x20, so only 0x35 is right.
    const QByteArray body95 = QByteArray("K") + char(0x95 - 'K');
    struct Case {
        const char* name;
        EmitFrameRules rules;
        QByteArray msg;
        bool ok;
    };
    // In the 250 punch case, 0x01 + 0xFF = 0x100, which is 0 in eight bits once the two sync bytes
    // are left out. The ETR pair differs only in its check byte, so the 0x15-versus-0x35 rule
    // alone decides it.
    const QList<Case> cases = {
        {"250 sum zero", {0, false}, good250, true},
        {"250 sum not zero", {0, false}, bad250, false},
        {"250 punch: sum from byte 2", {0, true}, ff(2) + QByteArray("\x01\xFF", 2), true},
        {"MTR good", {1, false}, mtr, true},
        {"MTR length byte off", {1, false}, mtrBadLen, false},
        {"MTR check byte off", {1, false}, mtrBadSum, false},
        {"MTR five-byte run fails its length", {1, false}, ff(1) + mtr, false},
        {"MTR too short", {1, false}, ff(3), false},
        {"ETR check 0x35", {2, false}, body95 + char(0x35) + '\r', true},
        {"ETR check 0x15 refused", {3, false}, body95 + char(0x15) + '\r', false},
        {"ETR simple", {2, false}, WithEtrCheck("A 12"), true},
        {"ETR one byte", {2, false}, "\r", false},
        {"type 5 STX..ETX", {5, false}, "\x02N1\x03", true},
        {"type 5 lost STX", {5, false}, "N1\x03", false},
        {"type 4 punch needs N", {4, true}, "\x02N1\x03", true},
        {"type 4 punch other letter", {4, true}, "\x02I1\x03", false},
    };
    // Each case checks only the boolean result of EmitCheckMessage, not where it fails.
    for (const Case& c : cases)
        EXPECT_EQ(EmitCheckMessage(c.msg, c.rules), c.ok) << c.name;
}

TEST(EmitFrame, TextPredicates)
{
    struct Case {
        QByteArray msg;
        bool status, card, punch, time;
    };
    // In these cases, a frame with a P or Q field counts as a card even when C and E fields are
    // present. Without P, the C and E fields make a punch message, and a frame whose STX was lost
    // matches no predicate.
    const QList<Case> cases = {
        {"\x02N5\tP1-31-00:00:01.000\x03", false, true, false, false},
        {"\x02N5\tQ1-31-x-00:00:01.000-\x03", false, true, false, false},
        {"N5\tP1-31-00:00:01.000\x03", false, false, false, false}, // lost STX: N follows nothing
        {"\x02IECU-V1\tC250\x03", true, false, false, false},
        {"\x02N5\tC31\tE12:00:00.000\x03", false, false, true, false},
        {"\x02N5\tC31\tE12:00:00.000\tP1\x03", false, true, false, false},
        {"\x02" "C31\tF01100:00:01.000\x03", false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsEmitagStatusMsg(c.msg), c.status) << c.msg.constData();
        EXPECT_EQ(IsEmitagCardMsg(c.msg), c.card) << c.msg.constData();
        EXPECT_EQ(IsEmitagPunchMsg(c.msg), c.punch) << c.msg.constData();
        EXPECT_EQ(IsEmitagTimeMsg(c.msg), c.time) << c.msg.constData();
    }
}

TEST(EmitFrame, FixCmdListOverflow)
{
    const QByteArray framed("\x02" "a\x03", 3);
    const QByteArray bare("junk");
    const QByteArray etxFirst("\x03xy", 3); // ETX only as first byte: frameless
    const EmitFrameRules ecu{5, false};

    // Junk at index 5 or later: every junk entry goes, every frame stays
    // (also those after the junk).
    QList<QByteArray> list{framed, bare, framed, etxFirst, framed, bare, framed};
    // True reports that entries were removed.
    EXPECT_TRUE(EmitFixCmdListOverflow(list, ecu));
    EXPECT_EQ(list, (QList<QByteArray>{framed, framed, framed, framed}));

    // Seven framed entries, the same count as above, contain nothing to remove, so the call
    // returns false and the list keeps its size.
    QList<QByteArray> clean{framed, framed, framed, framed, framed, framed, framed};
    EXPECT_FALSE(EmitFixCmdListOverflow(clean, ecu));
    EXPECT_EQ(clean.size(), 7);

    // Binary messages hold no frame end, and none is junk: six checked cards
    // whose bytes hold no 0x03, and a read error among them, all stay.
    QList<QByteArray> binary;
    // Card numbers 4000 to 4005 give six cards. With the read error inserted at index 3, there are
    // seven entries, as in the ECU list above.
    for (int i = 0; i < 6; ++i) {
        EmitCardDesc c;
        c.number = 4000 + i;
        binary << EncodeECard250(c);
    }
    binary.insert(3, ff(2) + filler(215));
    // This checks the premise that no binary message holds 0x03 after its first byte, so an ETX
    // search cannot mark any of them.
    for (const QByteArray& m : binary)
        ASSERT_LT(m.indexOf('\x03', 1), 0);
    const QList<QByteArray> before = binary;
    // With the 250 rules, the call returns false and leaves every entry, the failing window
    // included, unchanged and in order.
    EXPECT_FALSE(EmitFixCmdListOverflow(binary, {0, false}));
    EXPECT_EQ(binary, before);
    // Seven copies of a 234-byte MTR card message also stay.
    QList<QByteArray> mtr(7, ff(4) + mtrBody('M', 230));
    EXPECT_FALSE(EmitFixCmdListOverflow(mtr, {1, false}));
    EXPECT_EQ(mtr.size(), 7);
}
