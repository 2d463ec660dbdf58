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

QByteArray ExtractMessage(const TReadArray& b, int& position)
{
    const int counter = b.Counter;
    if (position >= 1 && position <= counter) {
        const quint8 first = b.At(position);
        if (first == ACK || first == NAK) {
            ++position;
            return QByteArray(1, char(first));
        }
    }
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
    const int start = position;
    const int codePos = start + 1;
    const quint8 code = b.At(codePos);

    int length = 0;
    if (code == 0x74 || code == 0xC4) {
        // The length hides in the 4th parameter byte, itself DLE-protected.
        int got = 0;
        quint8 fourth = 0;
        for (int p = codePos + 1; p <= counter && got < 4; ++p) {
            if (b.At(p) == DLE) {
                if (++p > counter)
                    break;
            }
            fourth = b.At(p);
            ++got;
        }
        length = got < 4 ? 9001 : fourth + 5;
    } else if (code >= 0x80) {
        length = codePos + 1 <= counter ? b.At(codePos + 1) + 4 : 255;
    } else {
        length = LegacyMessageLength(code);
    }

    if (length == 0) {
        // Unknown code: the rest of the buffer goes on as one message, so the
        // idle cycle sees it and ignores it.
        position = counter + 1;
        return b.Slice(codePos, counter);
    }

    if (code <= 0x80 || code == 0xC4 || code == 0xCA) {
        QByteArray m;
        m.reserve(length);
        m.append(char(code));
        int p = codePos + 1;
        while (m.size() < length && p <= counter) {
            if (b.At(p) == DLE) {
                if (p + 1 > counter)
                    break;
                ++p;
            }
            m.append(char(b.At(p)));
            ++p;
        }
        // p is now the ETX position (not compared with ETX).
        if (m.size() < length || p > counter) {
            position = start;
            return {};
        }
        position = p + 1;
        return m;
    }

    const int etxPos = codePos + length;
    if (etxPos > counter) {
        position = start;
        return {};
    }
    position = etxPos + 1;
    return b.Slice(codePos, codePos + length - 1);
}

} // namespace si
