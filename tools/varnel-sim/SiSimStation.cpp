/*
 * Plays a SPORTident station on a serial line. Reader bytes arrive through Receive and are cut
 * into extended frames (length and CRC) or legacy frames (DLE-stuffed); each command is answered
 * through the pacer at a time that models line speed and reaction time. Card state (present,
 * pulled, count of block replies) is set by Insert and Remove, and decides whether a block read is
 * answered or refused with NAK. Management commands use the SiSimBackup for backup reads, erasing
 * and the clock. Signals tell the card schedule when the reader first answers, when it is active
 * and when a card has left.
 */
#include "SiSimStation.h"

#include "chip/si/SiFrame.h"

namespace {

// Wake bytes (0xFF) may come before a frame and are skipped.
constexpr quint8 kSTX = 0x02, kETX = 0x03, kACK = 0x06, kDLE = 0x10, kNAK = 0x15, kWake = 0xFF;
// Bound on unparsed input; a larger buffer is thrown away whole.
constexpr qsizetype kMaxPending = 64 * 1024;

// Versions 7, 8, 9 and 13 share the family-8 block read (0xEF); 0 marks a version the simulator
// refuses.
int familyOf(int version)
{
    switch (version) {
    case 5: return 5;
    case 6: return 6;
    case 7:
    case 8:
    case 9:
    case 13: return 8;
    case 10: return 10;
    default: return 0;
    }
}

// Type byte that goes first in the 0xE8 card report; versions without an entry give 0.
quint8 cardTypeOf(int version)
{
    switch (version) {
    case 9: return 1;
    case 8: return 2;
    case 7: return 4;
    case 13: return 6;
    case 10: return 15;
    default: return 0;
    }
}

// SICard 5 numbers: series * 100000 + a 16-bit number (series 0/1 add nothing).
bool si5Parts(qint64 n, quint8& series, quint16& low)
{
    // Example: 234567 gives series 2 and low 34567, and any number below 65536 is series 1. 270000
    // fails because its remainder 70000 needs more than 16 bits.
    if (n < 65536) {
        series = 1;
        low = quint16(n);
        return true;
    }
    const qint64 s = n / 100000, r = n % 100000;
    if (s < 2 || s > 255 || r > 65535)
        return false;
    series = quint8(s);
    low = quint16(r);
    return true;
}

} // namespace

SiSimStation::SiSimStation(SimPacer& pacer, SiSimOptions options, Printer print, QObject* parent)
    : QObject(parent), pacer_(pacer), o_(options), print_(std::move(print)),
      backup_(options.backupFormat, options.backupPointer), rng_(options.seed)
{
}

void SiSimStation::SetLineHooks(std::function<int()> lineBaud, std::function<void(int)> switchBaud)
{
    lineBaud_ = std::move(lineBaud);
    switchBaud_ = std::move(switchBaud);
}

bool SiSimStation::CheckCard(const SimCard& card, bool legacy, QString& error)
{
    const int family = familyOf(card.version);
    if (family == 0) {
        error = QStringLiteral("unknown card version %1 (5, 6, 7, 8, 9, 10 or 13)").arg(card.version);
        return false;
    }
    if (legacy && family != 5 && family != 6) {
        error = QStringLiteral("card version %1 cannot be read in the legacy protocol").arg(card.version);
        return false;
    }
    quint8 s;
    quint16 l;
    if (family == 5 && !si5Parts(card.number, s, l)) {
        error = QStringLiteral("%1 is no SICard 5 number").arg(card.number);
        return false;
    }
    // SICard 6 numbers may use all 32 bits; all other families must fit in 24.
    const qint64 limit = family == 6 ? 0xFFFFFFFFLL : 0xFFFFFF;
    if (card.number < 1 || card.number > limit) {
        error = QStringLiteral("card number %1 out of range").arg(card.number);
        return false;
    }
    return true;
}

QByteArray SiSimStation::SystemData() const
{
    // Builds the 128-byte system data the station reports: a fixed header, then values from the
    // options and the backup. The firmware text overwrites bytes 5 to 7 of the header.
    QByteArray s(128, '\0');
    const char head[] = {0x00, 0x08, char(0x85), char(0x99), char(0xF7), '6', '5', '7', 0x17, 0x08, 0x09,
                         char(0x91), char(0x98), char(0x80)};
    for (int i = 0; i < int(sizeof head); ++i)
        s[i] = head[i];
    const QByteArray firmware = backup_.Firmware();
    for (int i = 0; i < 3; ++i)
        s[5 + i] = firmware[i];
    // The 32-bit extended pointer is split: its high half goes to 0x1C and 0x1D, its low half to
    // 0x21 and 0x22.
    const quint32 ptr = backup_.ExtPointer();
    s[0x1C] = char(ptr >> 24);
    s[0x1D] = char(ptr >> 16);
    s[0x21] = char(ptr >> 8);
    s[0x22] = char(ptr);
    s[0x3D] = backup_.Overflow() ? 1 : 0;
    s[0x33] = o_.ext192 ? char(0xFF) : char(0xC1);
    s[0x70] = 0x00;                 // not a training station
    s[0x71] = 0x05;                 // read-out mode
    s[0x72] = char(o_.code & 0xFF);
    s[0x73] = 0x35;
    // Bit 0 is set for the extended protocol and bit 1 for autosend; bit 2 is always set.
    s[0x74] = char(0x04 | (o_.legacy ? 0 : 0x01) | (o_.autosend ? 0x02 : 0));
    return s;
}

void SiSimStation::Receive(const QByteArray& bytes)
{
    in_ += bytes;
    if (in_.size() > kMaxPending)
        in_.clear(); // a reader that floods the line gets no answer to the flood
    for (;;) {
        qsizetype i = 0;
        // Leading 0xFF bytes are dropped, and a buffer holding nothing else is cleared.
        while (i < in_.size() && quint8(in_[i]) == kWake)
            ++i;
        if (i == in_.size()) {
            in_.clear();
            return;
        }
        const quint8 b = quint8(in_[i]);
        // A lone ACK or NAK is the reader answering a card report, and either one takes the card
        // out.
        if (b == kACK || b == kNAK) {
            in_.remove(0, i + 1);
            if (!o_.silent)
                signalFromReader(b == kACK);
            continue;
        }
        // Any other byte that does not start a frame is dropped, and the scan goes on.
        if (b != kSTX) {
            in_.remove(0, i + 1);
            continue;
        }
        if (i + 1 >= in_.size())
            return;
        const quint8 code = quint8(in_[i + 1]);
        // Extended frame: STX, code, length, that many data bytes, two CRC bytes, ETX. Example:
        // length 4 puts the ETX at i+9, and the whole frame is removed together with its leading
        // wake bytes.
        if (!si::UsesDle(code)) {
            if (i + 2 >= in_.size())
                return;
            const int len = quint8(in_[i + 2]);
            const qsizetype end = i + 3 + len + 2; // ETX position
            if (end >= in_.size())
                return;
            const QByteArray body = in_.mid(i + 1, 2 + len);
            const QByteArray crc = in_.mid(i + 3 + len, 2);
            const qsizetype wire = end + 1;
            in_.remove(0, wire);
            // The CRC covers code, length and data. On a mismatch the frame is lost and gets a
            // NAK.
            if (si::CalcCRC(body) != crc) {
                if (!o_.silent)
                    nak();
                continue;
            }
            handleCommand(body, true, wire);
            continue;
        }
        // Legacy frame: a DLE makes the next byte plain data, and an ETX ends the command.
        QByteArray cmd(1, char(code));
        qsizetype p = i + 2;
        bool complete = false;
        while (p < in_.size()) {
            const quint8 c = quint8(in_[p]);
            if (c == kDLE) {
                if (p + 1 >= in_.size())
                    break;
                cmd.append(in_[p + 1]);
                p += 2;
                continue;
            }
            if (c == kETX) {
                complete = true;
                break;
            }
            cmd.append(char(c));
            ++p;
        }
        // Without an ETX the bytes stay in in_, and the next Receive parses them again from the
        // start.
        if (!complete)
            return;
        in_.remove(0, p + 1);
        handleCommand(cmd, false, p + 1);
    }
}

void SiSimStation::handleCommand(const QByteArray& cmd, bool extended, qsizetype wireBytes)
{
    if (o_.silent)
        return;
    // A speed differs only when the pty reports one (not 0) other than baud_, the speed last set
    // by 0xFE.
    if (lineBaud_) {
        const int line = lineBaud_();
        if (line != 0 && line != baud_) {
            // At another speed the station sees only garbled bytes.
            print_(QStringLiteral("BAUD MISMATCH %1").arg(line));
            return;
        }
    }
    emit ReaderActive();
    // The reply starts once the command has crossed the line and the station
    // has thought about it.
    replyAt_ = SimPacer::Clock::now() + pacer_.ByteTime() * wireBytes + std::chrono::milliseconds(o_.stationMs);
    // The first nak commands each get a NAK, counted down, whatever they ask.
    if (o_.nak > 0) {
        --o_.nak;
        nak();
        return;
    }
    if (extended)
        handleExtended(cmd);
    else
        handleLegacy(cmd);
}

// Block b of the card image, padded with zeros to 128 bytes.
QByteArray SiSimStation::block(int b) const
{
    QByteArray data = card_.image.mid(128 * b, 128);
    if (data.size() < 128)
        data.append(QByteArray(128 - data.size(), '\0'));
    return data;
}

// Refuses a read when no card is in, the card was pulled, or the read belongs to another family.
// Each allowed read counts as a block reply: with pullAfter 2, the third block read pulls the card
// and is refused.
bool SiSimStation::readAllowed(int family)
{
    if (!present_ || pulled_ || familyOf(card_.version) != family)
        return false;
    if (o_.pullAfter >= 0 && blockReplies_ >= o_.pullAfter) {
        // Taken out while the reader is still at it.
        pulled_ = true;
        print_(QStringLiteral("PULLED %1").arg(card_.number));
        Remove();
        return false;
    }
    ++blockReplies_;
    return true;
}

void SiSimStation::handleExtended(const QByteArray& cmd)
{
    const quint8 code = quint8(cmd[0]);
    // The data follow the code and the length byte.
    const QByteArray data = cmd.mid(2);
    if (handleManagementExt(code, data))
        return;
    const auto param = [&](int i) { return i < data.size() ? quint8(data[i]) : quint8(0); };
    switch (code) {
    case 0xF0:
        // 0xF0 echoes its parameter; only the first one emits ReaderReady, so the schedule starts
        // once.
        replyExt(0xF0, QByteArray(1, char(param(0))));
        if (!ready_) {
            ready_ = true;
            emit ReaderReady();
        }
        return;
    case 0x83: {
        const int addr = param(0), count = param(1);
        QByteArray sys = SystemData();
        // The 256 zero bytes let a read past the 128 bytes of system data return zeros.
        sys.append(QByteArray(256, '\0'));
        replyExt(0x83, QByteArray(1, char(addr)) + sys.mid(addr, count));
        return;
    }
    case 0xB1:
        if (!readAllowed(5))
            return nak();
        replyExt(0xB1, block(0));
        return;
    case 0xE1:
    case 0xEF: {
        const int b = param(0);
        // 0xE1 reads SICard 6 blocks and 0xEF reads those of families 8 and 10. The family test
        // picks 10 only for a family-10 card, so a card of another family fails in readAllowed.
        if (b > 7 || !readAllowed(code == 0xE1 ? 6 : familyOf(card_.version) == 10 ? 10 : 8))
            return nak();
        replyExt(code, QByteArray(1, char(b)) + block(b));
        return;
    }
    default:
        nak();
    }
}

void SiSimStation::handleLegacy(const QByteArray& cmd)
{
    const quint8 code = quint8(cmd[0]);
    const auto param = [&](int i) { return i < cmd.size() ? quint8(cmd[i]) : quint8(0); };
    const char cn0 = char(o_.code & 0xFF);
    // Legacy block answers end in an 8-bit sum of their parameter bytes, the station code byte
    // included.
    const auto withSum = [](QByteArray m) {
        quint8 sum = 0;
        for (qsizetype i = 0; i < m.size(); ++i)
            sum = quint8(sum + quint8(m[i]));
        return m.append(char(sum));
    };
    if (handleManagementLegacy(code, cmd))
        return;
    switch (code) {
    case 'p':
        replyLegacy('p', QByteArray(1, cn0) + char(param(1)));
        return;
    case 's': {
        const QByteArray sys = SystemData();
        // Only offsets 0 and 0xD0 are served: 0 gives the first 14 bytes of system data, 0xD0 the
        // 14 bytes from 0x70.
        const int which = param(1);
        if (which != 0x00 && which != 0xD0)
            return nak();
        replyLegacy('s', QByteArray(1, cn0) + char(which) + sys.mid(which == 0 ? 0 : 0x70, 14));
        return;
    }
    case '1':
        if (!readAllowed(5))
            return nak();
        replyLegacy('1', withSum(QByteArray(1, cn0) + block(0)));
        return;
    case 'a': {
        const int b = param(1);
        if (b > 7 || !readAllowed(6))
            return nak();
        replyLegacy('a', withSum(QByteArray(1, cn0) + char(b) + block(b)));
        return;
    }
    default:
        nak();
    }
}

void SiSimStation::reply(const QByteArray& frame)
{
    // Every answer goes out at replyAt_, which handleCommand, Insert and Remove set before
    // replying.
    pacer_.Send(frame, replyAt_);
}

QByteArray SiSimStation::frameExt(quint8 code, const QByteArray& data) const
{
    QByteArray body;
    // The length byte counts the two station code bytes plus the data, and the CRC covers
    // everything between STX and itself. Example: 0xF0 with one data byte gives length 3.
    body.append(char(code)).append(char(quint8(data.size() + 2))).append(char(o_.code >> 8)).append(char(o_.code & 0xFF));
    body.append(data);
    return QByteArray(1, char(kSTX)) + body + si::CalcCRC(body) + QByteArray(1, char(kETX));
}

QByteArray SiSimStation::frameLegacy(quint8 code, const QByteArray& params) const
{
    QByteArray f;
    f.append(char(kSTX)).append(char(code));
    for (char c : params) {
        // Bytes below 0x20 are preceded by DLE, so station code 11 (0x0B) goes out as 10 0B.
        if (quint8(c) < 0x20)
            f.append(char(kDLE));
        f.append(c);
    }
    f.append(char(kETX));
    return f;
}

void SiSimStation::replyExt(quint8 code, const QByteArray& data)
{
    reply(frameExt(code, data));
}

void SiSimStation::replyLegacy(quint8 code, const QByteArray& params)
{
    reply(frameLegacy(code, params));
}

QByteArray SiSimStation::noise()
{
    QByteArray n;
    if (!o_.noiseAny) {
        // Example: byte 0 is 0x40, byte 1 is 0x65 and byte 2 is 0x4B; all values stay in
        // 0x40..0x7E.
        for (int i = 0; i < o_.garbage; ++i)
            n.append(char(0x40 + (i * 37) % 0x3F)); // never STX, ACK or NAK
        return n;
    }
    // What a bad line brings: any byte, the framing bytes often, and pieces
    // of real frames (card reports, block answers) cut before their end, so
    // that a reader meets frame starts that never finish.
    static constexpr quint8 kFraming[] = {kSTX, kETX, kDLE, kNAK, kACK, kWake};
    std::uniform_int_distribution<int> percent(0, 99), byte(0, 255);
    const auto randomBytes = [&](int count) {
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b.append(char(byte(rng_)));
        return b;
    };
    while (n.size() < o_.garbage) {
        // About 8 percent of draws add a cut frame, 22 percent a framing byte, and the rest a
        // random byte.
        const int r = percent(rng_);
        if (r < 8) {
            QByteArray f;
            switch (byte(rng_) % 5) {
            case 0: f = frameExt(0xE8, QByteArray(1, char(0x0F)) + randomBytes(3)); break;
            case 1: f = frameExt(0xE6, randomBytes(4)); break;
            case 2: f = frameExt(0xE7, randomBytes(4)); break;
            case 3: f = frameExt(0xEF, randomBytes(129)); break;
            default: f = frameLegacy('f', randomBytes(7)); break;
            }
            // The cut keeps between one byte and all but the last two, so the frame's end never
            // arrives.
            n += f.left(std::uniform_int_distribution<int>(1, int(f.size()) - 2)(rng_));
        } else if (r < 30) {
            n.append(char(kFraming[byte(rng_) % std::size(kFraming)]));
        } else {
            n.append(char(byte(rng_)));
        }
    }
    // A cut frame can overshoot, so truncation makes the noise exactly garbage bytes long.
    n.truncate(o_.garbage);
    return n;
}

void SiSimStation::nak()
{
    reply(QByteArray(1, char(kNAK)));
}

QByteArray SiSimStation::numberBytes() const
{
    // SICard 5 gives 0, series, then the 16-bit number big-endian; all others give the number as
    // 32 bits big-endian. Example: 234567 as SICard 5 gives 00 02 87 07.
    QByteArray n(4, '\0');
    if (familyOf(card_.version) == 5) {
        quint8 series = 1;
        quint16 low = 0;
        si5Parts(card_.number, series, low);
        n[1] = char(series);
        n[2] = char(low >> 8);
        n[3] = char(low & 0xFF);
    } else {
        const quint32 v = quint32(card_.number);
        n[0] = char(v >> 24);
        n[1] = char(v >> 16);
        n[2] = char(v >> 8);
        n[3] = char(v);
    }
    return n;
}

void SiSimStation::Insert(const SimCard& card)
{
    // A new card first takes the old one out, which sends its removal message and emits CardLeft.
    if (present_)
        Remove();
    card_ = card;
    present_ = true;
    pulled_ = false;
    blockReplies_ = 0;
    // The station keeps what it reads of every card in its backup memory.
    backup_.AddCard(SiSimBackup::CardBlocks(card.version, card.image, o_.ext192, !o_.legacy || o_.autosend));
    print_(QStringLiteral("CARD %1 %2").arg(card.version).arg(card.number));
    // The noise is sent at once, ahead of the card report, and is not held back to replyAt_.
    if (o_.garbage > 0)
        pacer_.Send(noise());
    // Card reports go out without the station reaction time.
    replyAt_ = SimPacer::Clock::now();
    const int family = familyOf(card.version);
    if (o_.legacy) {
        if (family == 5)
            replyLegacy('F', QByteArray("I"));
        else
            replyLegacy('f', QByteArray(1, char(o_.code >> 8)) + char(o_.code & 0xFF) + char(0) + numberBytes());
        return;
    }
    // SICard 5 and 6 report with 0xE5 and 0xE6 and four number bytes. Other cards use 0xE8, whose
    // first byte is the cardTypeOf value in place of the number's top byte.
    if (family == 5)
        replyExt(0xE5, numberBytes());
    else if (family == 6)
        replyExt(0xE6, numberBytes());
    else
        replyExt(0xE8, QByteArray(1, char(cardTypeOf(card.version))) + numberBytes().mid(1));
}

void SiSimStation::Remove()
{
    // Without a card nothing is sent and CardLeft is not emitted.
    if (!present_)
        return;
    present_ = false;
    replyAt_ = SimPacer::Clock::now();
    if (o_.legacy)
        replyLegacy('F', QByteArray("O"));
    else
        replyExt(0xE7, numberBytes());
    emit CardLeft();
}

void SiSimStation::SendRaw(const QByteArray& bytes)
{
    pacer_.Send(bytes);
}

void SiSimStation::signalFromReader(bool ack)
{
    // ACK lines name the card when one is in; NAK lines never do.
    if (ack)
        print_(present_ ? QStringLiteral("ACK %1").arg(card_.number) : QStringLiteral("ACK"));
    else
        print_(QStringLiteral("NAK"));
    // The runner takes the card out once the station has beeped.
    Remove();
}

bool SiSimStation::handleManagementLegacy(quint8 code, const QByteArray& cmd)
{
    const QByteArray cn0(1, char(o_.code & 0xFF));
    const auto param = [&](int i) { return i < cmd.size() ? quint8(cmd[i]) : quint8(0); };
    switch (code) {
    case 't':
    case 'z': {
        // The address is taken from parameter bytes 1 and 2, big-endian, and the count from byte
        // 3.
        quint16 addr = quint16(param(1) << 8 | param(2));
        const int count = param(3);
        QByteArray data;
        // 't' with address 0xFFFF and count 1 asks for the backup pointer, which comes back in the
        // address field with one zero data byte.
        if (code == 't' && addr == 0xFFFF && count == 1) {
            addr = backup_.Pointer();
            data = QByteArray(1, '\0');
        } else {
            data = code == 't' ? backup_.ReadT(addr, count) : backup_.ReadZ(addr, count);
        }
        // The reply echoes the address, with 0 replaced by the address of the newest record.
        replyLegacy(code, cn0 + char(addr >> 8) + char(addr & 0xFF) + char(count) + data);
        return true;
    }
    case 'w':
        replyLegacy('w', cn0 + backup_.ClockBytes());
        return true;
    case 'v':
        // The six parameter bytes are the date (YY MM DD), then TD and the seconds; the reply
        // echoes them.
        backup_.SetClock(cmd.mid(1, 3), cmd.mid(4, 3));
        print_(QStringLiteral("CLOCK SET"));
        replyLegacy('v', cn0 + cmd.mid(1, 6));
        return true;
    case 'u':
        backup_.Erase();
        print_(QStringLiteral("BACKUP ERASED"));
        replyLegacy('u', cn0);
        return true;
    case 'x':
        replyLegacy('x', cn0 + char(param(1)));
        print_(QStringLiteral("POWER OFF"));
        o_.silent = true; // switched off: nothing is answered any more
        return true;
    default: return false;
    }
}

bool SiSimStation::handleManagementExt(quint8 code, const QByteArray& data)
{
    const auto param = [&](int i) { return i < data.size() ? quint8(data[i]) : quint8(0); };
    switch (code) {
    case 0x81: {
        const quint32 addr = quint32(param(0)) << 16 | quint32(param(1)) << 8 | param(2);
        // The address is 24 bits from three parameter bytes. Counts above 0x80 are cut to 0x80,
        // and 0x80 itself selects the card blocks.
        replyExt(0x81, data.left(3) + backup_.Read81(addr, qMin<int>(param(3), 0x80)));
        return true;
    }
    case 0xF5:
        backup_.Erase();
        print_(QStringLiteral("BACKUP ERASED"));
        replyExt(0xF5, QByteArray());
        return true;
    case 0xF6:
        backup_.SetClock(data.mid(0, 3), data.mid(3, 3));
        print_(QStringLiteral("CLOCK SET"));
        replyExt(0xF6, data.left(6));
        return true;
    case 0xF7:
        // The clock bytes followed by one zero byte.
        replyExt(0xF7, backup_.ClockBytes() + char(0));
        return true;
    case 0xFE: {
        // Parameter 0 selects 4800 baud, any other value 38400.
        const int next = param(0) == 0 ? 4800 : 38400;
        replyExt(0xFE, QByteArray(1, char(param(0))));
        // The answer still goes out at the old speed; then the station switches.
        pacer_.Flush(std::chrono::milliseconds(2000));
        // baud_ changes only after the flush, so commands sent at the new speed match from here
        // on.
        baud_ = next;
        if (switchBaud_)
            switchBaud_(next);
        print_(QStringLiteral("BAUD %1").arg(next));
        return true;
    }
    default: return false;
    }
}
