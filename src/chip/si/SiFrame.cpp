#include "chip/si/SiFrame.h"

#include "chip/ByteOrder.h"

namespace si {

QByteArray EncodeCommand(QByteArrayView cmd)
{
    QByteArray out;
    out.reserve(cmd.size() * 2 + 1);
    out.append(char(WAKEUP));
    if (cmd.size() < 2 || !UsesDle(quint8(cmd[1]))) {
        out.append(cmd.data(), cmd.size());
        return out;
    }
    // STX, code and the closing ETX are never escaped.
    for (qsizetype i = 0; i < cmd.size(); ++i) {
        const quint8 b = quint8(cmd[i]);
        if (i >= 2 && i < cmd.size() - 1 && b < 0x20)
            out.append(char(DLE));
        out.append(char(b));
    }
    return out;
}

QByteArray CalcCRC(QByteArrayView data)
{
    if (data.size() < 2)
        return QByteArray(2, '\0');
    quint16 crc = bytes::readU16be(data, 0);
    if (data.size() > 2) {
        // Words from byte 2 on; a word past the end reads as zero, so an even
        // length processes one extra zero word and an odd one pads its last byte.
        const qsizetype words = data.size() / 2;
        for (qsizetype k = 0; k < words; ++k) {
            quint16 w = bytes::readU16be(data, 2 + 2 * k);
            for (int bit = 0; bit < 16; ++bit) {
                const bool top = crc & 0x8000;
                crc = quint16((crc << 1) + ((w & 0x8000) ? 1 : 0));
                if (top)
                    crc ^= 0x8005;
                w = quint16(w << 1);
            }
        }
    }
    QByteArray out(2, '\0');
    bytes::writeU16be(out, 0, crc);
    return out;
}

bool CheckCRC(QByteArrayView reply)
{
    if (reply.size() < 3)
        return false;
    const QByteArray crc = CalcCRC(reply.first(reply.size() - 2));
    return crc == reply.last(2);
}

bool CheckMessage(QByteArrayView message)
{
    if (message.size() < 2)
        return false;
    quint8 sum = 0;
    for (qsizetype i = 1; i < message.size() - 1; ++i)
        sum = quint8(sum + quint8(message[i]));
    return sum == quint8(message.back());
}

int LegacyMessageLength(quint8 code)
{
    switch (code) {
    case '1': return 131;
    case '2': return 129;
    case '3': return 7;
    case 'F': return 2;
    case 'u': return 2;
    case 'S': return 12;
    case 'T': return 12;
    case 'a': return 132;
    case 'f': return 8;
    case 'v': return 8;
    case 'w': return 8;
    case 'p': return 3;
    case 'q': return 3;
    case 'x': return 3;
    case 'r': return 17;
    case 's': return 17;
    case 'z': return 125;
    default: return 0;
    }
}

namespace {

// What a frame start turns out to be. Failed: a whole extended frame whose CRC
// does not check; it is passed on (so that a card event that fails its check
// is reported) and the bytes it covered are searched again.
enum class Candidate { Message, Incomplete, Broken, Failed };

// Codes whose frames carry a length byte and a CRC and no DLE protection.
bool IsExtendedFrame(quint8 code)
{
    return code > 0x80 && !UsesDle(code);
}

// A complete extended frame with its ETX and a good CRC starts at the STX at start.
bool CheckedExtendedAt(const TReadArray& b, int start)
{
    const int counter = b.Counter;
    const int codePos = start + 1;
    if (codePos + 1 > counter || !IsExtendedFrame(b.At(codePos)))
        return false;
    const int length = b.At(codePos + 1) + 4;
    const int etxPos = codePos + length;
    if (etxPos > counter || b.At(etxPos) != ETX)
        return false;
    return CheckCRC(b.View().sliced(codePos - 1, length));
}

// Takes `length` bytes from `p` on under the DLE rule into m. Broken when a
// control byte comes without its DLE: a station protects every one, so it
// marks a frame start that was none (or the next frame).
Candidate TakeProtected(const TReadArray& b, int& p, int length, QByteArray& m)
{
    const int counter = b.Counter;
    while (m.size() < length) {
        if (p > counter)
            return Candidate::Incomplete;
        quint8 c = b.At(p);
        if (c == DLE) {
            if (p + 1 > counter)
                return Candidate::Incomplete;
            c = b.At(++p);
        } else if (c < 0x20) {
            return Candidate::Broken;
        }
        m.append(char(c));
        ++p;
    }
    return Candidate::Message;
}

// A complete legacy frame of a known code starts at the STX at start.
bool LegacyAt(const TReadArray& b, int start)
{
    const quint8 code = b.At(start + 1);
    if (start + 1 > b.Counter || !UsesDle(code) || code == 0x74 || code == 0xC4 || code >= 0x80)
        return false;
    const int length = LegacyMessageLength(code);
    if (length == 0)
        return false;
    QByteArray m(1, char(code));
    int p = start + 2;
    return TakeProtected(b, p, length, m) == Candidate::Message && p <= b.Counter && b.At(p) == ETX;
}

// An unfinished extended frame at start gives way to a complete frame after it.
bool OvertakenAfter(const TReadArray& b, int start, bool legacyStation)
{
    for (int q = start + 1; q < b.Counter; ++q) {
        if (b.At(q) != STX)
            continue;
        if (CheckedExtendedAt(b, q) || (legacyStation && LegacyAt(b, q)))
            return true;
    }
    return false;
}

// The frame that starts with the STX at start: a message (next: the position
// after its ETX), a frame still arriving, or no frame at all.
Candidate FrameAt(const TReadArray& b, int start, bool legacyStation, QByteArray& m, int& next)
{
    const int counter = b.Counter;
    const int codePos = start + 1;
    const quint8 code = b.At(codePos);

    if (IsExtendedFrame(code)) {
        if (codePos + 1 > counter)
            return Candidate::Incomplete;
        const int length = b.At(codePos + 1) + 4;
        const int etxPos = codePos + length;
        if (etxPos > counter)
            return OvertakenAfter(b, start, legacyStation) ? Candidate::Broken : Candidate::Incomplete;
        if (b.At(etxPos) != ETX)
            return Candidate::Broken;
        m = b.Slice(codePos, codePos + length - 1);
        if (!CheckCRC(m))
            return Candidate::Failed;
        next = etxPos + 1;
        return Candidate::Message;
    }

    int length = 0;
    int p = codePos + 1;
    if (code == 0x74 || code == 0xC4) {
        // The length hides in the 4th parameter byte, itself DLE-protected.
        QByteArray head(1, char(code));
        const Candidate c = TakeProtected(b, p, 5, head);
        if (c != Candidate::Message)
            return c;
        length = quint8(head[4]) + 5;
        p = codePos + 1;
    } else if (code >= 0x80) {
        if (codePos + 1 > counter)
            return Candidate::Incomplete;
        length = b.At(codePos + 1) + 4;
    } else {
        length = LegacyMessageLength(code);
    }

    if (length == 0) {
        // Unknown code: everything up to the next STX goes on as one message,
        // so the idle cycle sees it and ignores it. A DLE does not protect the
        // STX here: nothing is known of this frame, and the next one must not
        // be swallowed by it.
        while (p <= counter && b.At(p) != STX)
            ++p;
        next = p;
        m = b.Slice(codePos, next - 1);
        return Candidate::Message;
    }

    m = QByteArray(1, char(code));
    m.reserve(length);
    const Candidate c = TakeProtected(b, p, length, m);
    if (c != Candidate::Message)
        return c;
    if (p > counter)
        return Candidate::Incomplete;
    if (b.At(p) != ETX)
        return Candidate::Broken;
    next = p + 1;
    return Candidate::Message;
}

} // namespace

QByteArray ExtractMessage(const TReadArray& b, int& position, bool legacyStation)
{
    const int counter = b.Counter;
    if (position >= 1 && position <= counter) {
        const quint8 first = b.At(position);
        if (first == ACK || first == NAK) {
            ++position;
            return QByteArray(1, char(first));
        }
    }
    for (;;) {
        while (position <= counter && b.At(position) != STX)
            ++position;
        if (position > counter) {
            position = counter + 1;
            return {};
        }
        while (position < counter && b.At(position + 1) == STX)
            ++position;
        if (position == counter)
            return {}; // a lone frame start waits for the next batch
        QByteArray m;
        int next = 0;
        switch (FrameAt(b, position, legacyStation, m, next)) {
        case Candidate::Message:
            position = next;
            return m;
        case Candidate::Incomplete:
            return {}; // kept from its STX on until more bytes arrive
        case Candidate::Failed:
            ++position;
            return m;
        case Candidate::Broken:
            ++position; // not a frame: search again from the byte after its STX
            break;
        }
    }
}

} // namespace si
