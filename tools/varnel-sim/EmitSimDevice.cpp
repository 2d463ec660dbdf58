/*
 * Plays the device side of an Emit link; only what the device writes on its own goes out unasked.
 * Receive buffers the reader's bytes and, by device type, parses them as binary slash commands,
 * CR-ended lines or newline-ended text commands, while the 250 reader ignores input. Answers go
 * through reply, which honours silent and the station reaction delay. Cards from Insert go out at
 * once through SendRaw, except ETR/RTR records, which wait in records_ until polled with "?" and
 * are removed by "+". MTR and ECU card messages also stay in stored_ for later read-back commands.
 * The first command of any kind raises ReaderReady once.
 */
#include "EmitSimDevice.h"

#include "chip/ByteOrder.h"

#include <QDateTime>

namespace {
// Input without a command end is dropped beyond this size.
constexpr qsizetype kMaxPendingInput = 4096;

// Makes bytes readable in an event line. Example: "A\r" followed by byte 0x01 becomes A\r\x01
// written out as text.
QString printable(const QByteArray& bytes)
{
    QString s;
    for (char c : bytes) {
        const quint8 u = quint8(c);
        if (c == '\r')
            s += QStringLiteral("\\r");
        else if (c == '\n')
            s += QStringLiteral("\\n");
        else if (u < 0x20 || u >= 0x7F)
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            s += QLatin1Char(c);
    }
    return s;
}
} // namespace

EmitSimDevice::EmitSimDevice(SimPacer& pacer, EmitSimOptions options, Printer print)
    : pacer_(pacer), o_(std::move(options)), print_(std::move(print))
{
    // Started at construction; ETR/RTR time stamps count from here.
    started_.start();
}

void EmitSimDevice::reply(const QByteArray& bytes)
{
    // Silence and empty answers affect only replies. Card output and raw sends still go out.
    if (o_.silent || bytes.isEmpty())
        return;
    // Scheduled stationMs after now to imitate the device's reaction time.
    pacer_.Send(bytes, SimPacer::Clock::now() + std::chrono::milliseconds(o_.stationMs));
}

void EmitSimDevice::SendRaw(const QByteArray& bytes)
{
    // Unlike reply, this ignores both silent and the reaction delay.
    pacer_.Send(bytes);
}

// Line noise: every byte value, with runs of 0xFF (the binary sync byte)
// among them; the same bytes before every card.
QByteArray EmitSimDevice::noise() const
{
    QByteArray n;
    // Example: byte 0 is 11 and byte 1 is 48, and every sixteenth byte (index 15, 31, …) is 0xFF.
    // With garbage 0 the noise is empty.
    for (int i = 0; i < o_.garbage; ++i)
        n += (i % 16 == 15) ? char(0xFF) : char((i * 37 + 11) & 0xFF);
    // At index 47 this sets n[46] to 0xFF, next to n[47], which is already 0xFF. That makes a run
    // of two.
    for (int i = 1; i < n.size(); ++i)
        if (i % 48 == 47)
            n[i - 1] = char(0xFF); // some runs of two and more
    return n;
}

void EmitSimDevice::noteReader()
{
    // Ensures ReaderReady is emitted only once per device.
    if (readerSeen_)
        return;
    readerSeen_ = true;
    emit ReaderReady();
}

QByteArray EmitSimDevice::mtrClock() const
{
    // The offset comes from /SC, so the clock follows the time the reader set.
    const QDateTime t = QDateTime::currentDateTime().addSecs(clockOffsetSecs_);
    QByteArray c(6, '\0');
    // Year as two digits; the /SC handler adds 2000 back.
    c[0] = char(t.date().year() % 100);
    c[1] = char(t.date().month());
    c[2] = char(t.date().day());
    c[3] = char(t.time().hour());
    c[4] = char(t.time().minute());
    c[5] = char(t.time().second());
    return c;
}

QByteArray EmitSimDevice::mtrStatus() const
{
    // The count of stored cards is part of the status.
    return EncodeMTRStatus(quint16(o_.deviceId), mtrClock(), qint32(stored_.size()), 1);
}

QByteArray EmitSimDevice::emitagStatus() const
{
    return EncodeEmitagStatus(o_.kind, o_.code, o_.xMode, o_.deviceId);
}

void EmitSimDevice::Receive(const QByteArray& bytes)
{
    // Partial commands stay in input_ across calls until the parser for this device type can
    // complete them.
    input_ += bytes;
    switch (o_.type) {
    case EmitMTR: binaryCommands(); break;
    case EmitETR:
    case EmitRTR: lineCommands(); break;
    case EmitEmitag: textCommands(); break;
    default:
        // The 250 reader takes no commands.
        print_(QStringLiteral("IGNORED ") + printable(input_));
        input_.clear();
        break;
    }
    // Checked after parsing, so only text still lacking a command end is dropped.
    if (input_.size() > kMaxPendingInput) {
        print_(QStringLiteral("DROPPED %1 bytes without a command end").arg(input_.size()));
        input_.clear();
    }
}

void EmitSimDevice::binaryCommands()
{
    for (;;) {
        // Anything before the next slash is skipped. With no slash at all, the whole buffer is
        // discarded.
        const qsizetype slash = input_.indexOf('/');
        if (slash < 0) {
            input_.clear();
            return;
        }
        input_.remove(0, slash);
        // Waits for the three-byte command name.
        if (input_.size() < 3)
            return;
        const QByteArray name = input_.left(3);
        if (name == "/ST") {
            input_.remove(0, 3);
            noteReader();
            print_(QStringLiteral("CMD /ST"));
            reply(mtrStatus());
        } else if (name == "/CL") {
            input_.remove(0, 3);
            noteReader();
            stored_.clear();
            print_(QStringLiteral("CMD /CL"));
            reply(mtrStatus());
        } else if (name == "/SP") {
            input_.remove(0, 3);
            print_(QStringLiteral("CMD /SP"));
            for (const QByteArray& m : stored_)
                reply(m);
        } else if (name == "/SC") {
            // /SC carries six clock bytes after its name, nine bytes in all. Until they are all
            // here the input is left untouched.
            if (input_.size() < 9)
                return;
            const QByteArray c = input_.mid(3, 6);
            input_.remove(0, 9);
            // An impossible date gives an invalid QDateTime. The offset then stays as it was, but
            // the command is still logged.
            const QDateTime set(QDate(2000 + quint8(c[0]), quint8(c[1]), quint8(c[2])),
                                QTime(quint8(c[3]), quint8(c[4]), quint8(c[5])));
            if (set.isValid())
                clockOffsetSecs_ = QDateTime::currentDateTime().secsTo(set);
            print_(QStringLiteral("CMD /SC ") + set.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        } else if (name == "/GB" || name == "/SB") {
            if (input_.size() < 7)
                return;
            // The pack number is a 32-bit little-endian value after the name, seven bytes in all.
            const qint32 pack = bytes::readI32le(input_, 3);
            input_.remove(0, 7);
            print_(QStringLiteral("CMD %1 %2").arg(QString::fromLatin1(name)).arg(pack));
            // Pack numbers start at 1. /GB answers one stored card, and /SB every card from that
            // one on. Example: with 3 stored, /SB 2 resends the second and third. Out-of-range
            // numbers get no answer.
            if (pack >= 1 && pack <= stored_.size()) {
                if (name == "/GB") {
                    reply(stored_[pack - 1]);
                } else {
                    for (qsizetype i = pack - 1; i < stored_.size(); ++i)
                        reply(stored_[i]);
                }
            }
        } else {
            print_(QStringLiteral("UNKNOWN ") + printable(name));
            // Only the slash is dropped, so the search resumes at the next slash. Example:
            // "/XY/ST" is read as an unknown "/XY" followed by "/ST".
            input_.remove(0, 1);
        }
    }
}

void EmitSimDevice::textCommands()
{
    for (;;) {
        // Lines end at '\n'. A trailing '\r' is removed and empty lines are skipped.
        const qsizetype nl = input_.indexOf('\n');
        if (nl < 0)
            return;
        QByteArray line = input_.left(nl);
        input_.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            textCommand(line);
    }
}

void EmitSimDevice::textCommand(const QByteArray& line)
{
    // Every non-empty line counts as reader contact, unknown commands included.
    noteReader();
    print_(QStringLiteral("CMD ") + printable(line));
    const QByteArray name = line.left(3);
    const QByteArray arg = line.mid(3);
    if (name == "/ST" || name == "/SC") {
        reply(emitagStatus());
    } else if (name == "/CD") {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (ok)
            o_.code = n;
        reply(emitagStatus());
    } else if (name == "/PP") {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (ok)
            o_.xMode = n;
    } else if (name == "/CL") {
        stored_.clear();
        reply(emitagStatus());
    } else if (name == "/QD" || name == "/QF" || name == "/QC") {
        QByteArray all;
        for (const QByteArray& f : stored_)
            all += f;
        reply(all + emitagStatus());
    } else {
        print_(QStringLiteral("UNKNOWN ") + printable(line));
    }
}

void EmitSimDevice::lineCommands()
{
    for (;;) {
        // Commands end at '\r'.
        const qsizetype cr = input_.indexOf('\r');
        if (cr < 0)
            return;
        const QByteArray line = input_.left(cr);
        input_.remove(0, cr + 1);
        noteReader();
        if (line == "?") {
            print_(QStringLiteral("CMD ?"));
            // "-\r" means no record is waiting. The head record stays until "+" removes it, so a
            // repeated "?" sends the same record again.
            reply(records_.isEmpty() ? QByteArray("-\r") : records_.first());
        } else if (line == "+") {
            print_(QStringLiteral("ACK"));
            if (!records_.isEmpty())
                records_.removeFirst();
        } else {
            print_(QStringLiteral("UNKNOWN ") + printable(line));
        }
    }
}

void EmitSimDevice::QueueRecord(const QByteArray& body)
{
    // Queued with its check byte added; the event line shows the body without it.
    queue(WithEtrCheck(body));
    print_(QStringLiteral("RECORD ") + printable(body));
}

void EmitSimDevice::queue(QByteArray record)
{
    if (corruptNext_ > 0 && record.size() >= 2) {
        --corruptNext_;
        // Another byte of the check byte's range: the record fails its check.
        const qsizetype at = record.size() - 2;
        // Example: 0x41 becomes 0x42, and 0x7F or above wraps to 0x20.
        record[at] = quint8(record[at]) >= 0x7F ? char(0x20) : char(record[at] + 1);
        print_(QStringLiteral("CORRUPTED"));
    }
    records_ << record;
}

void EmitSimDevice::Insert(const EmitCardDesc& card)
{
    print_(QStringLiteral("CARD %1").arg(card.number));
    // ETR/RTR get no noise. For the 250 reader the noise is scrambled the same way as its cards.
    if (o_.garbage > 0 && o_.type != EmitETR && o_.type != EmitRTR)
        SendRaw(o_.type == Emit250Reader ? Scramble250(noise()) : noise());
    switch (o_.type) {
    case Emit250Reader: SendRaw(Scramble250(EncodeECard250(card))); break;
    case EmitMTR: {
        // Numbered one past the stored cards and kept, so /SP, /GB and /SB can send it again.
        const QByteArray m = EncodeMTRCard(card, quint16(o_.deviceId), mtrClock(), qint32(stored_.size()) + 1);
        stored_ << m;
        SendRaw(m);
        break;
    }
    case EmitEmitag: {
        const QByteArray f = EncodeEmitagCard(card, o_.deviceId);
        stored_ << f;
        SendRaw(f);
        break;
    }
    case EmitETR:
    case EmitRTR: {
        // Time stamp "mmm:ss.zzz": the device's running time since it started.
        const qint64 ms = started_.elapsed();
        const QByteArray stamp = QStringLiteral("%1:%2.%3")
                                     .arg((ms / 60000) % 1000, 3, 10, QLatin1Char('0'))
                                     .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                                     .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                                     .toLatin1();
        // 'K' marks ETR and 'L' marks RTR. The record is only queued, and leaves when the reader
        // polls with "?".
        queue(EncodeETRCardLine(card, o_.type == EmitETR ? 'K' : 'L', stamp));
        break;
    }
    default: break;
    }
}
