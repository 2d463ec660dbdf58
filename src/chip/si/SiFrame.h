#pragma once
// SPORTident framing: the wire encoding of commands, the two check sums and
// the splitter that cuts station messages out of the receive buffer. Pure
// functions; the driver wires them to its port and buffer.

#include "chip/ReadArray.h"

#include <QByteArray>
#include <QByteArrayView>

namespace si {

constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;
constexpr quint8 ACK = 0x06;
constexpr quint8 DLE = 0x10;
constexpr quint8 NAK = 0x15;
constexpr quint8 WAKEUP = 0xFF;

// Codes whose frames carry DLE-protected bytes although they are 0x80 or more.
inline bool UsesDle(quint8 code)
{
    return code < 0x80 || code == 0xC4 || code == 0xCA;
}

// Wire bytes of a command text (STX .. ETX, or a single ACK/NAK): DLE before
// control-range parameter bytes for legacy codes, and the wake-up byte first.
QByteArray EncodeCommand(QByteArrayView cmd);

// Extended-protocol CRC over code .. last data byte; high byte first.
QByteArray CalcCRC(QByteArrayView data);
// A reply whose last two bytes are the CRC of everything before them.
bool CheckCRC(QByteArrayView reply);
// Legacy additive sum: bytes 2 .. n-1 (1-based) modulo 256 equal the last byte.
bool CheckMessage(QByteArrayView message);

// Expected message length (code included) of a legacy code; 0 when unknown.
int LegacyMessageLength(quint8 code);

// Cuts the next message out of the buffer, starting at the 1-based position.
// An empty result means nothing more can be cut now; position then points at
// the first byte to keep (an incomplete frame's STX, or past the end).
QByteArray ExtractMessage(const TReadArray& buffer, int& position);

// Cuts every complete message from the front of the buffer, appends them to
// the list and keeps only the unconsumed rest.
template <class List>
void SplitBuffer(TReadArray& buffer, List& messages)
{
    int pos = 1;
    for (;;) {
        QByteArray m = ExtractMessage(buffer, pos);
        if (m.isEmpty())
            break;
        messages.append(m);
    }
    buffer.CompactFrom(pos);
}

} // namespace si
