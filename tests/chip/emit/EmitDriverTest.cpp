// The driver against a scripted port: start-up per device type, the poll
// cycle, reset, device management, and junk that must not block the buffer.

#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitCommands.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitOnlineStempel.h"
#include "chip/emit/EmitTreiber.h"
#include "platform/SilentAbort.h"
#include "support/EmitReader.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Collects what the driver writes into commands (CR LF or CR ends a text
// command, binary commands come as one block) and answers each one.
struct Device {
    // This is called once per complete command. If it is unset, the device stays silent.
    std::function<QByteArray(const QByteArray& cmd)> reply;
    QList<QByteArray> commands;
    // Holds the bytes written since the last complete command. It is needed because type 5 writes
    // each command one byte at a time.
    QByteArray partial;

    bool binary = false; // MTR: every block written is one command

    // The returned bytes are what the fake port hands back to the driver as the device's answer.
    QByteArray operator()(const QByteArray& written)
    {
        partial += written;
        // Only "?\r" and "+\r" count as complete with a bare CR. Every other text command must end
        // in CR LF.
        const bool text = partial.endsWith("\r\n") || partial == "?\r" || partial == "+\r";
        // An incomplete text command gets no answer yet, and its bytes stay in partial.
        if (!text && !binary)
            return {};
        const QByteArray cmd = partial;
        partial.clear();
        commands << cmd;
        return reply ? reply(cmd) : QByteArray();
    }
};

// Builds one driver of the given device type on a fake port, with its ini file in a temporary
// directory. The driver is the last member, so it is destroyed first, before the port and
// recorders it was given.
struct Rig {
    explicit Rig(quint8 typ)
    {
        port.SetDeviceName(QStringLiteral("/dev/fake"));
        // Every write the driver makes goes through device, and device's answer is fed back.
        port.answer = [this](const QByteArray& w) { return device(w); };
        d = CreateEmitReader(typ, owner, port, led, dir.filePath(QStringLiteral("VarnelWin.ini")));
        device.binary = typ == 1;
    }
    // Runs the event loop three times so work the driver posted during a step is handled before
    // the checks.
    void Events()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    RecordingOwner owner;
    RecordingLed led;
    FakeComPort port;
    Device device;
    std::unique_ptr<TEmitTreiber> d;
};

// The card has a start at 0, control 31 at 120 s and finish 248 at 600 s.
EmitCardDesc card(qint32 number)
{
    EmitCardDesc c;
    c.number = number;
    c.punches = {{0, 0}, {31, 120}, {248, 600}};
    return c;
}

// These MTR clock bytes decode to 2019-08-10 12:09:07.
const QByteArray kClock("\x13\x08\x0A\x0C\x09\x07", 6);

} // namespace

// Port speed follows the type: 0 and 1 give 9600, 2 and 3 give 4800, 5 gives 115200. All types
// except 5 show hex in debug output. A fresh driver is not idle, and its ETR poll timer is set to
// 1000 ms but not started.
TEST(EmitDriver, ConstructionAndPortSpeed)
{
    for (auto [typ, baud] : QList<std::pair<quint8, qint32>>{{0, 9600}, {1, 9600}, {2, 4800}, {3, 4800}, {5, 115200}}) {
        Rig rig(typ);
        EXPECT_EQ(rig.port.BaudRate(), baud) << int(typ);
        EXPECT_EQ(rig.d->DebugShowHex, typ != 5);
        EXPECT_FALSE(rig.d->IsIdle());
        EXPECT_FALSE(rig.d->ETRTimer.isActive());
        EXPECT_EQ(rig.d->ETRTimer.interval(), 1000);
        EXPECT_EQ(rig.d->CSNAme, QStringLiteral("cs_Emit"));
    }
    // Type 4 is not in the speed table, and PresetComPort leaves a speed set beforehand as it is.
    Rig online(4);
    online.port.SetBaudRate(1234);
    online.d->PresetComPort();
    EXPECT_EQ(online.port.BaudRate(), 1234); // type 4 leaves the port alone
    EXPECT_EQ(EmitTypeName(5, true), QStringLiteral("ETS/ECB"));
    EXPECT_EQ(EmitTypeName(9, false), QStringLiteral("Unbekanntes Emit-Geraet"));
}

// The MTR is asked only once, with "/ST" sent as a binary command without a line end. The status
// gives the device id and the most recent package number, and the driver ends idle with the LED
// ready.
TEST(EmitDriver, InitStationMtr)
{
    Rig rig(1);
    rig.device.reply = [](const QByteArray& cmd) {
        return cmd == "/ST" ? EncodeMTRStatus(14209, kClock, 12, 3) : QByteArray();
    };
    EXPECT_TRUE(rig.d->InitStation());
    EXPECT_EQ(rig.device.commands, QList<QByteArray>{"/ST"});
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_EQ(rig.led.state, ChipLSReady);
    EXPECT_EQ(rig.d->MTRStatus.MTRId, 14209);
    EXPECT_EQ(rig.d->MTRStatus.RecentPackage, 12);

    // A card message where the status belongs: the start fails as "not ready".
    Rig wrong(1);
    wrong.device.reply = [](const QByteArray&) { return EncodeMTRCard(card(5), 1, kClock, 1); };
    wrong.d->StartLeseStation();
    wrong.Events();
    EXPECT_EQ(wrong.d->LastErrorCode, 4);
    EXPECT_EQ(wrong.owner.Count(WM_CHIPERROR), 1);
    EXPECT_EQ(wrong.led.state, ChipLSClosed);
}

// While reading cards the device code must end up at 250 or above. Code 242 is set to 252 and code
// 200 to 250, with a second "/ST" to confirm. A code that stays 200 fails with error 4. An ECU
// needs X mode 7 and an ETS needs X mode 0, and either is set with /PP when wrong. MTR5 is handled
// like an ECU. When not reading cards, code 31 is kept.
TEST(EmitDriver, InitStationEmitagModes)
{
    struct Case {
        const char* name;
        QByteArray kind;
        qint32 code;       // code the device reports first
        qint32 codeAfter;  // after a /CD command
        qint32 xMode;
        bool chipsLesen;
        QList<QByteArray> commands;
        bool ok;
    };
    const QList<Case> cases = {
        {"ECU in read-out mode", "ECU", 250, 250, 7, true, {"/ST\r\n"}, true},
        {"ECU 242 set to 252", "ECU", 242, 252, 7, true, {"/ST\r\n", "/CD252\r\n", "/ST\r\n"}, true},
        {"ECU 200 set to 250", "ECU", 200, 250, 7, true, {"/ST\r\n", "/CD250\r\n", "/ST\r\n"}, true},
        {"ECU still 200 fails", "ECU", 200, 200, 7, true, {"/ST\r\n", "/CD250\r\n", "/ST\r\n"}, false},
        {"ECU X mode 3 gets 7", "ECU", 251, 251, 3, true, {"/ST\r\n", "/PP7\r\n"}, true},
        {"MTR5 counts as ECU", "MTR5", 253, 253, 7, true, {"/ST\r\n"}, true},
        {"ETS X mode 0 left alone", "ETS", 250, 250, 0, true, {"/ST\r\n"}, true},
        {"ETS X mode 7 gets 0", "ETS", 250, 250, 7, true, {"/ST\r\n", "/PP0\r\n"}, true},
        {"not reading cards: code 31 kept", "ECU", 31, 31, 7, false, {"/ST\r\n"}, true},
    };
    for (const Case& c : cases) {
        Rig rig(5);
        rig.d->IsChipsLesen = c.chipsLesen;
        // The reply reports codeAfter only once a /CD has been seen, so the first /ST always shows
        // the starting code.
        bool codeSet = false;
        rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
            if (cmd.startsWith("/CD")) {
                codeSet = true;
                return EncodeEmitagStatus(c.kind, c.codeAfter, c.xMode, 9);
            }
            if (cmd == "/ST\r\n")
                return EncodeEmitagStatus(c.kind, codeSet ? c.codeAfter : c.code, c.xMode, 9);
            return {};
        };
        EXPECT_EQ(rig.d->InitStation(), c.ok) << c.name;
        EXPECT_EQ(rig.device.commands, c.commands) << c.name;
        EXPECT_TRUE(rig.d->SendSingleBytes) << c.name;
        // Type 5 commands go out one byte at a time.
        for (const QByteArray& w : rig.port.written)
            ASSERT_EQ(w.size(), 1) << c.name;
        if (!c.ok) {
            EXPECT_EQ(rig.d->LastErrorCode, 4) << c.name;
        }
    }
}

// Type 1 accepts an ETS. Type 5 accepts ECU and MTR5 only when not receiving punches, and accepts
// ECB only when receiving punches. ETS and unknown kinds are refused on type 5.
TEST(EmitDriver, EmitagCheckDeviceTyp)
{
    struct Case {
        quint8 typ;
        QByteArray kind;
        bool punchMode;
        bool ok;
    };
    for (const Case& c : QList<Case>{{1, "ETS", false, true},
                                     {5, "ECU", false, true},
                                     {5, "MTR5", false, true},
                                     {5, "ETS", false, false},
                                     {5, "ECB", true, true},
                                     {5, "ECU", true, false},
                                     {5, "Unknown", false, false}}) {
        Rig rig(c.typ);
        rig.d->EmitagStatus.EmitagTyp = c.kind;
        rig.d->ReceivingPunches = c.punchMode;
        EXPECT_EQ(rig.d->EmitagCheckDeviceTyp(), c.ok) << c.kind.constData() << " type " << int(c.typ);
    }
}

// The recorder is created before the rig so it catches the dialog raised when the port fails to
// open. Even so, type 0 starts without writing anything and ends idle.
TEST(EmitDriver, Reader250StartsWithoutExchange)
{
    DialogRecorder dialogs;
    Rig rig(0);
    rig.port.failOpen = true;
    EXPECT_TRUE(rig.d->InitStation());
    EXPECT_TRUE(rig.port.written.isEmpty());
    EXPECT_TRUE(rig.d->IsIdle());
    ASSERT_EQ(dialogs.dialogs.size(), 1); // the port's own open failure
    EXPECT_TRUE(dialogs.dialogs[0].text.contains(QStringLiteral("Geraet nicht bereit")));
}

TEST(EmitDriver, PollCycleReadsCardsAndRearmsOnEmpty)
{
    Rig rig(2);
    // Two card lines with a checked status line between them. The status is acknowledged like a
    // card but adds no card.
    QList<QByteArray> queue{EncodeETRCardLine(card(4711), 'K', "720:00.000"), WithEtrCheck("C status"),
                            EncodeETRCardLine(card(4712), 'L', "720:01.000")};
    rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
        if (cmd != "?\r")
            return {};
        // "?" gets the head of the queue, or "-" once the queue is empty.
        return queue.isEmpty() ? QByteArray("-\r") : queue.first();
    };
    // "+" removes the record the device showed last.
    auto base = rig.device.reply;
    rig.device.reply = [&, base](const QByteArray& cmd) -> QByteArray {
        if (cmd == "+\r" && !queue.isEmpty())
            queue.removeFirst();
        return base(cmd);
    };
    EXPECT_TRUE(rig.d->InitStation());
    rig.Events();
    // Each of the three records is asked for and then acknowledged. The last "?" gets "-", which
    // ends the cycle, and the timer is restarted.
    EXPECT_EQ(rig.device.commands,
              (QList<QByteArray>{"?\r", "+\r", "?\r", "+\r", "?\r", "+\r", "?\r"}));
    ASSERT_EQ(rig.d->ControlcardListe.size(), 2);
    EXPECT_EQ(rig.d->ControlcardListe[0]->ChipNr, 4711);
    EXPECT_EQ(rig.d->ControlcardListe[1]->ChipNr, 4712);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 2);
    EXPECT_TRUE(rig.d->ETRTimer.isActive());
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 0);

}

TEST(EmitDriver, PollAsksAgainForARecordThatFailsItsCheck)
{
    QByteArray bad = EncodeETRCardLine(card(1), 'K', "");
    // Flipping one bit of the second-to-last byte makes the record fail its check.
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 0x01);
    QByteArray cut = EncodeETRCardLine(card(2), 'K', "");
    // WithEtrCheck recomputes the check for the 200-byte line, so it passes the check but is too
    // short to decode.
    cut = WithEtrCheck(cut.left(200)); // checks, but too short to hold a card
    const QByteArray good = EncodeETRCardLine(card(3), 'K', "");
    struct Case {
        const char* name;
        QList<QByteArray> answers; // the device's answers to "?", in turn; "-" after them
        QList<QByteArray> commands;
        QList<qint32> cards;
        int errors;
    };
    // A record that fails is asked for again without "+". After four failed answers in a row the
    // driver sends "+" to drop it, reports one read error with code 1, and ends the cycle.
    const QList<Case> cases = {
        {"garbled once, then read", {bad, good}, {"?\r", "?\r", "+\r", "?\r"}, {3}, 0},
        {"garbled every time: read error, polling goes on", {bad, bad, bad, bad},
         {"?\r", "?\r", "?\r", "?\r", "+\r"}, {}, 1},
        {"cut short every time", {cut, cut, cut, cut}, {"?\r", "?\r", "?\r", "?\r", "+\r"}, {}, 1},
    };
    for (const Case& c : cases) {
        Rig rig(2);
        QList<QByteArray> answers = c.answers;
        rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
            if (cmd != "?\r")
                return {};
            return answers.isEmpty() ? QByteArray("-\r") : answers.takeFirst();
        };
        // The port is opened directly, without InitStation, so commands records only the poll.
        rig.port.Open();
        rig.d->PollETR();
        rig.Events();
        EXPECT_EQ(rig.device.commands, c.commands) << c.name;
        QList<qint32> numbers;
        for (const auto& k : rig.d->ControlcardListe)
            numbers << k->ChipNr;
        EXPECT_EQ(numbers, c.cards) << c.name;
        EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), c.errors) << c.name;
        if (c.errors) {
            EXPECT_EQ(rig.d->LastErrorCode, 1) << c.name;
        }
        EXPECT_TRUE(rig.d->ETRTimer.isActive()) << c.name;
    }
}

// With TImeOutSek 1 and no answer, one poll produces a single error with code 4 and keeps the
// timer running. A later poll that gets "-" adds no further error.
TEST(EmitDriver, PollSilenceIsReportedOnceAndPollingGoesOn)
{
    Rig rig(3);
    bool silent = true;
    rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
        return (!silent && cmd == "?\r") ? QByteArray("-\r") : QByteArray();
    };
    rig.d->TImeOutSek = 1;
    rig.d->PollETR(); // three attempts of one second, no answer at all
    rig.Events();
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
    EXPECT_EQ(rig.d->LastErrorCode, 4);
    EXPECT_TRUE(rig.d->ETRTimer.isActive());
    EXPECT_TRUE(rig.d->ControlcardListe.isEmpty());

    silent = false;
    rig.d->PollETR();
    rig.Events();
    EXPECT_TRUE(rig.d->ETRTimer.isActive());
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
}

// An MTR status answer leaves the driver idle with aktChipNr back at -1. A type 5 device answering
// with a card frame makes the reset throw SilentAbort and sets error 4, and the driver is still
// idle afterwards.
TEST(EmitDriver, ResetChecksTheStatus)
{
    Rig good(1);
    good.device.reply = [](const QByteArray&) { return EncodeMTRStatus(1, kClock, 1, 1); };
    good.d->aktChipNr = 55;
    good.d->ResetChipSystem();
    EXPECT_TRUE(good.d->IsIdle());
    EXPECT_EQ(good.d->aktChipNr, -1);

    Rig bad(5);
    bad.device.reply = [](const QByteArray&) { return QByteArray("\x02N12\tP1-1-00:00:01.000\x03", 24); };
    EXPECT_THROW(bad.d->ResetChipSystem(), SilentAbort);
    bad.Events();
    EXPECT_EQ(bad.d->LastErrorCode, 4);
    EXPECT_TRUE(bad.d->IsIdle());
}

TEST(EmitDriver, JunkNeverBlocksTheBuffer)
{
    struct Case {
        const char* name;
        quint8 typ;
        QByteArray junk;
        QByteArray cardBytes;
    };
    const QByteArray mtrCard = EncodeMTRCard(card(777), 1, kClock, 1);
    // The junk is a sync run followed by an unknown type byte, long sync or noise runs, an ECU
    // frame opened without ETX, and an ETR line without CR. Each must leave the buffer within
    // capacity so that the card fed after it is still decoded.
    const QList<Case> cases = {
        {"MTR run with unknown type byte", 1, QByteArray(4, char(0xFF)) + "\xE6Z" + QByteArray(20, 'x'), mtrCard},
        {"MTR 20000 bytes of sync run", 1, QByteArray(20000, char(0xFF)) + "x", mtrCard},
        {"250 reader 20000 bytes of noise", 0, QByteArray(20000, char(0x5A)), Scramble250(EncodeECard250(card(777)))},
        {"ECU open frame of 9500 bytes", 5, "\x02N1\t" + QByteArray(9500, 'x'), EncodeEmitagCard(card(777), 3)},
        {"ETR line without CR", 2, QByteArray(12000, 'x'), EncodeETRCardLine(card(777), 'K', "")},
    };
    for (const Case& c : cases) {
        Rig rig(c.typ);
        rig.port.Open();
        // Sets the driver idle directly, skipping the start-up exchange, so the fed bytes go
        // straight to its receive path.
        rig.d->SetIsIdle(true);
        rig.port.Feed(c.junk);
        EXPECT_LE(rig.d->TreiberPuffer.Counter, TReadArray::Capacity) << c.name;
        rig.port.Feed(c.cardBytes);
        rig.Events();
        if (c.typ == 2) {
            // ETR records are read only while polling; the line is queued.
            EXPECT_LE(rig.d->TreiberPuffer.Counter, TReadArray::Capacity) << c.name;
            continue;
        }
        ASSERT_FALSE(rig.d->ControlcardListe.isEmpty()) << c.name;
        EXPECT_EQ(rig.d->ControlcardListe.last()->ChipNr, 777) << c.name;
    }
}

TEST(EmitDriver, EmitagFramesInIdle)
{
    Rig rig(5);
    rig.port.Open();
    rig.d->SetIsIdle(true);
    const QByteArray stx(1, 0x02), etx(1, 0x03);
    // Card, CR LF, status in one delivery; a card frame that lost its STX; a
    // time frame outside punch and timing mode.
    rig.port.Feed(EncodeEmitagCard(card(900), 4) + EncodeEmitagStatus("ECU", 250, 7, 4) + "N901\tP0-31-00:00:01.000"
                  + etx + stx + "C31\tF011 00:00:10.500" + etx);
    rig.Events();
    ASSERT_EQ(rig.d->ControlcardListe.size(), 1);
    // The list holds base-class cards, so the item is cast to reach Posten.
    const auto& c = static_cast<const TEmitControlCard&>(*rig.d->ControlcardListe[0]);
    EXPECT_EQ(c.ChipNr, 900);
    EXPECT_EQ(c.MTRId, 4);
    // The card's control 31 at 120 s appears in entry 2 as 12000 hundredths.
    EXPECT_EQ(c.Posten[2], (TStempelRec{31, -1, 12000}));
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 1);
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 0);
    EXPECT_EQ(rig.d->PunchListe->GetCount(), 0);
    // Nothing is left in the buffer, including the CR LF after the card frame.
    EXPECT_EQ(rig.d->TreiberPuffer.Counter, 0);
    EXPECT_EQ(rig.led.state, ChipLSReady);
}

// With Debugging on and a trace set, the raw frame is traced with STX, ETX and CR LF named and the
// tab shown as '#'. A summary line gives the card number and the week/year 100/100 of this family.
TEST(EmitDriver, ReadableProtocolLineForEmitag)
{
    Rig rig(5);
    rig.d->Debugging = true;
    rig.d->fld_Trace = &rig.owner.trace;
    rig.port.Open();
    rig.d->SetIsIdle(true);
    rig.port.Feed(QByteArray("\x02N5\tP1-1-00:00:01.000\x03\r\n", 25));
    rig.Events();
    bool found = false;
    for (const QString& line : rig.owner.trace.lines)
        found = found || line.contains(QStringLiteral(" RE \r\n<STX>N5#P1-1-00:00:01.000<ETX><CRLF>"));
    EXPECT_TRUE(found) << rig.owner.trace.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rig.owner.trace.lines.contains(QStringLiteral("---------- ECard no. 5  100/100")));
}

TEST(EmitDriver, MtrBackupAndClear)
{
    Rig rig(1);
    int progress = 0;
    // Counts each progress message the owner receives.
    rig.owner.onMessage = [&](int msg) { progress += msg == WM_CHIPPROGRESS; };
    QList<qint32> asked;
    rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
        if (cmd == "/ST" || cmd == "/CL")
            return EncodeMTRStatus(14209, kClock, 7, 5);
        if (cmd.startsWith("/GB")) {
            // The package number is taken from the two bytes after "/GB", low byte first.
            const qint32 p = qint32(quint8(cmd[3])) | (qint32(quint8(cmd[4])) << 8);
            asked << p;
            QByteArray m = EncodeMTRCard(card(1000 + p), 14209, kClock, p);
            if (p == 6)
                m[232] = char(m[232] + 1); // one damaged package
            return m;
        }
        return {};
    };
    ASSERT_TRUE(rig.d->InitStation());
    rig.d->ReadMTRBAckup();
    rig.Events();
    // The status reports 7 and 5, and packages 5, 6 and 7 are fetched in rising order, with one
    // progress message each.
    EXPECT_EQ(asked, (QList<qint32>{5, 6, 7}));
    ASSERT_EQ(rig.d->ControlcardListe.size(), 2);
    EXPECT_EQ(rig.d->ControlcardListe[0]->ChipNr, 1005);
    EXPECT_EQ(rig.d->ControlcardListe[1]->ChipNr, 1007);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(rig.owner.Count(WM_CHIPERROR), 1);
    EXPECT_TRUE(rig.d->IsIdle());
    EXPECT_TRUE(rig.d->KeepQuiet);

    EXPECT_TRUE(rig.d->ClearMTRBAckup());
    EXPECT_EQ(rig.device.commands.last(), QByteArray("/CL"));
    EXPECT_EQ(rig.d->TImeOutSek, 2);
}

TEST(EmitDriver, EmitagManagement)
{
    Rig rig(5);
    qint32 code = 250;
    rig.device.reply = [&](const QByteArray& cmd) -> QByteArray {
        if (cmd.startsWith("/CD"))
            code = cmd.mid(3, cmd.size() - 5).toInt();
        if (cmd == "/QD\r\n")
            return EncodeEmitagCard(card(1), 4) + EncodeEmitagCard(card(2), 4) + EncodeEmitagStatus("ECU", code, 7, 4);
        return EncodeEmitagStatus("ECU", code, 7, 4);
    };
    ASSERT_TRUE(rig.d->InitStation());
    EXPECT_TRUE(rig.d->SetEmitagCodeNr(251));
    EXPECT_EQ(rig.device.commands.last(), QByteArray("/CD251\r\n"));

    EXPECT_TRUE(rig.d->ReadEmitagBAckup());
    rig.Events();
    ASSERT_EQ(rig.d->ControlcardListe.size(), 2);
    EXPECT_EQ(rig.owner.Count(WM_CHIPREAD), 0); // backup cards are not announced
    EXPECT_FALSE(rig.d->IsReadingEmitagBAckup);

    EXPECT_TRUE(rig.d->ClearEmitagBAckup());
    EXPECT_EQ(rig.device.commands.last(), QByteArray("/CL\r\n"));
    // The second argument chooses /QF (0) or /QC (1). GetMessageBinary writes its number as four
    // bytes, low byte first.
    EXPECT_EQ(emitcmd::ReadBackup(3, 0), QByteArray("/QF3\r\n"));
    EXPECT_EQ(emitcmd::ReadBackup(3, 1), QByteArray("/QC3\r\n"));
    EXPECT_EQ(emitcmd::GetMessageBinary(0x01020304), QByteArray("/GB\x04\x03\x02\x01", 7));
    EXPECT_EQ(emitcmd::SetClockBinary(0.7), QByteArray("/SC\0\0\0\0\0\0", 9));
    EXPECT_EQ(emitcmd::SetClock(0.5), QByteArray("/SC00:00:00\r\n"));
    EXPECT_EQ(emitcmd::SetClock(45000.5), QByteArray("/SC12:00:00\r\n"));
}

TEST(EmitDriver, PunchReceptionAndTimingModes)
{
    // 250 reader in punch-reception mode: 2 sync bytes + 8, sum from byte 2 is 0.
    Rig reader(0);
    reader.d->ReceivingPunches = true;
    reader.port.Open();
    reader.d->SetIsIdle(true);
    QByteArray punch("\xFF\xFF\x39\x30\x00\x00\x0E\x12\x1F", 9);
    // The bytes from index 2 add up to 0x39 + 0x30 + 0x0E + 0x12 + 0x1F = 168, and the zeros add
    // nothing. So the last byte is 256 - 168 = 88, which brings the sum to 0 modulo 256.
    punch += char(quint8(256 - (0x39 + 0x30 + 0x0E + 0x12 + 0x1F)) & 0xFF);
    reader.port.Feed(Scramble250(punch));
    reader.Events();
    // In punch mode the message becomes an online punch with no time, is announced once with
    // WM_CHIPREAD, and adds no control card.
    ASSERT_EQ(reader.d->PunchListe->GetCount(), 1);
    const auto* p = dynamic_cast<const TEmitOnlineStempel*>(reader.d->PunchListe->GetLastItem().get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ChipNr, 12345);
    EXPECT_EQ(p->CodeNr, 31);
    EXPECT_EQ(p->ProdYear, 2018);
    EXPECT_EQ(p->CodeZeit, kNoTime);
    EXPECT_EQ(reader.owner.Count(WM_CHIPREAD), 1);
    EXPECT_TRUE(reader.d->ControlcardListe.isEmpty());

    // An ETS in timing mode: time frames become timing punches.
    QTemporaryDir dir;
    RecordingOwner owner;
    FakeComPort port;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = dir.filePath(QStringLiteral("VarnelWin.ini"));
    a.AComport = &port;
    a.AChipSystem = 0;
    // AIsZeitnahme puts the driver into timing mode, which also changes its ini section.
    a.AIsZeitnahme = true;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, quint8(5));
    EXPECT_EQ(d->IniSection(), QStringLiteral("VNWindowsMainForm_TimeTaking"));
    port.Open();
    d->SetIsIdle(true);
    port.Feed(QByteArray("\x02" "C31\tF011 00:01:10.500\x03\r\n"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const auto* t = dynamic_cast<const TTimeOnlineStempel*>(d->PunchListe->GetLastItem().get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->zTyp, 9);
    // The F field time 00:01:10.500 is 70.5 s, which gives 7050 hundredths.
    EXPECT_EQ(t->CodeZeit, 7050);
    ASSERT_EQ(owner.messages.size(), 1);
    EXPECT_EQ(owner.messages[0].wParam, 1); // timing mode
}

TEST(EmitDriver, DeviceClock)
{
    Rig mtr(1);
    mtr.device.reply = [](const QByteArray& cmd) {
        return cmd == "/ST" ? EncodeMTRStatus(1, kClock, 0, 1) : QByteArray();
    };
    double device = 0, pc = 0;
    // device comes from the status clock. pc is only checked to be a day number above 40000.
    mtr.d->CheckMTRtime(device, pc);
    EXPECT_EQ(emitdt::Format(device), "2019-08-10 12:09:07");
    EXPECT_GT(pc, 40000.0);
    EXPECT_TRUE(mtr.d->IsIdle());

    EXPECT_TRUE(mtr.d->SetMTRClock());
    const QByteArray sc = mtr.device.commands.last();
    ASSERT_EQ(sc.size(), 9);
    EXPECT_TRUE(sc.startsWith("/SC"));
    // The MTR clock command is binary, nine bytes long, with the current year modulo 100 in byte
    // 3.
    EXPECT_EQ(quint8(sc[3]), QDate::currentDate().year() % 100);

    Rig ecu(5);
    ecu.device.reply = [](const QByteArray& cmd) {
        // The ECU answers /PP with nothing and every other command with a status.
        return cmd.startsWith("/PP") ? QByteArray() : EncodeEmitagStatus("ECU", 250, 7, 1);
    };
    EXPECT_TRUE(ecu.d->SetMTRClock());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/SC\\d\\d:\\d\\d:\\d\\d\r\n$"))
                    .match(QString::fromLatin1(ecu.device.commands.last()))
                    .hasMatch());
    // KeepQuiet is cleared first, so the check after SetEmitagXMode shows the operation restores
    // the value it found.
    ecu.d->KeepQuiet = false;
    EXPECT_TRUE(ecu.d->SetEmitagXMode(3));
    EXPECT_EQ(ecu.device.commands.last(), QByteArray("/PP3\r\n"));
    EXPECT_TRUE(ecu.d->IsIdle());
    EXPECT_FALSE(ecu.d->KeepQuiet); // restored after the operation
}
