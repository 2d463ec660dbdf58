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

// Codes of the messages a station sends on its own.
enum MessageCode : quint8 {
    MsgCardLegacy = 'F',      // 'F' 'I' card in (SICard 5), 'F' 'O' card out
    MsgSI6InLegacy = 'f',     // SICard 6 in, with its number
    MsgPunchLegacy = '3',     // punch record with an additive sum
    MsgPunchS = 'S',          // punch record with a CRC
    MsgPunchT = 'T',          // punch record without a check
    MsgPunchExt = 0xD3,       // extended punch record
    MsgSI5In = 0xE5,          // extended: SICard 5 in
    MsgSI6In = 0xE6,          // extended: SICard 6 in
    MsgCardOut = 0xE7,        // extended: card out
    MsgSI8In = 0xE8,          // extended: card of the SICard 8 or 10 family in
};

// A message that reports a card put in (either protocol).
inline bool IsDetection(quint8 code)
{
    return code == MsgCardLegacy || code == MsgSI6InLegacy || code == MsgSI5In || code == MsgSI6In
           || code == MsgSI8In;
}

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
//
// A frame start that cannot begin a real frame is given up as soon as that is
// known, and the search goes on from the byte after it, so line noise never
// holds back or eats the frames behind it: a legacy frame with a control byte
// that is not DLE-protected or without its ETX, an extended frame without its
// ETX, and an extended frame still waiting for its rest while a complete,
// checked frame already follows it. An extended frame whose CRC fails is passed
// on (a card event that fails its check is reported as a read error), and the
// bytes it covered are searched again. With legacyStation (the station
// reports in the legacy protocol) a complete legacy frame after an unfinished
// extended one wins as well, since such a station sends no extended frame on
// its own. A frame with an unknown code ends at the next frame start.
QByteArray ExtractMessage(const TReadArray& buffer, int& position, bool legacyStation = false);

// Cuts every complete message from the front of the buffer, appends them to
// the list and keeps only the unconsumed rest.
template <class List>
void SplitBuffer(TReadArray& buffer, List& messages, bool legacyStation = false)
{
    int pos = 1;
    for (;;) {
        QByteArray m = ExtractMessage(buffer, pos, legacyStation);
        if (m.isEmpty())
            break;
        messages.append(m);
    }
    buffer.CompactFrom(pos);
}

} // namespace si
