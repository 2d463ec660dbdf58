/*
 * Builds the station's command frames and checks the replies to them. A legacy command is STX, a
 * code byte, parameters and ETX. An extended one is STX, code, length and data, then a CRC over
 * those and ETX. Replies are compared from their code byte, which must equal the command's second
 * byte. Each Test function takes the command as well as the reply so it can match echoed fields,
 * and those that return data copy it out only after every check has passed.
 */
#include "chip/si/SiCommands.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiFrame.h"

namespace si {

namespace {

quint8 at(QByteArrayView b, qsizetype i)
{
    return bytes::u8(b, i);
}

bool codeIs(QByteArrayView cmd, QByteArrayView reply)
{
    return !reply.isEmpty() && cmd.size() >= 2 && reply[0] == cmd[1];
}

QByteArray padded(QByteArray b, qsizetype size)
{
    if (b.size() < size)
        b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

// Gives up to count bytes starting at from, fewer at the end and empty past it.
QByteArray slice(QByteArrayView b, qsizetype from, qsizetype count)
{
    if (from >= b.size())
        return {};
    return b.sliced(from, qMin(count, b.size() - from)).toByteArray();
}

} // namespace

QByteArray LegacyCommand(quint8 code, QByteArrayView params)
{
    QByteArray c;
    c.append(char(STX)).append(char(code)).append(params.data(), params.size()).append(char(ETX));
    return c;
}

QByteArray ExtendedCommand(quint8 code, QByteArrayView data)
{
    QByteArray body;
    // The length byte keeps only the low 8 bits of the data size.
    body.append(char(code)).append(char(quint8(data.size()))).append(data.data(), data.size());
    QByteArray c;
    c.append(char(STX)).append(body).append(CalcCRC(body)).append(char(ETX));
    return c;
}

QByteArray CmdReadSI5Legacy() { return LegacyCommand('1'); }
QByteArray CmdReadSI6BlockLegacy(quint8 block) { return LegacyCommand('a', QByteArray(1, char(block))); }
QByteArray CmdSetMSModeLegacy(char mode) { return LegacyCommand('p', QByteArray(1, mode)); }
QByteArray CmdReadStationDataLegacy(quint8 which) { return LegacyCommand('s', QByteArray(1, char(which))); }
QByteArray CmdEraseBackupLegacy() { return LegacyCommand('u'); }
QByteArray CmdReadClockLegacy() { return LegacyCommand('w'); }
QByteArray CmdSetClockLegacy(QByteArrayView date3, QByteArrayView time3)
{
    return LegacyCommand('v', date3.toByteArray() + time3.toByteArray());
}
QByteArray CmdPowerOffLegacy() { return LegacyCommand('x', QByteArray(1, char(0x60))); }
QByteArray CmdReadBackupLegacy(quint16 address, quint8 count)
{
    QByteArray p(3, '\0');
    bytes::writeU16be(p, 0, address);
    p[2] = char(count);
    return LegacyCommand('t', p);
}
QByteArray CmdReadBackupExtLegacy(quint16 address)
{
    QByteArray p(3, '\0');
    bytes::writeU16be(p, 0, address);
    p[2] = char(0x78);
    return LegacyCommand('z', p);
}

QByteArray CmdReadSI5Ext() { return ExtendedCommand(0xB1); }
QByteArray CmdReadSI6BlockExt(quint8 block) { return ExtendedCommand(0xE1, QByteArray(1, char(block))); }
QByteArray CmdReadSI8BlockExt(quint8 block) { return ExtendedCommand(0xEF, QByteArray(1, char(block))); }
QByteArray CmdReadSystemData(quint8 address, quint8 count)
{
    QByteArray d;
    d.append(char(address)).append(char(count));
    return ExtendedCommand(0x83, d);
}
QByteArray CmdSetMSModeExt(char mode) { return ExtendedCommand(0xF0, QByteArray(1, mode)); }
QByteArray CmdEraseBackupExt() { return ExtendedCommand(0xF5); }
QByteArray CmdSetClockExt(QByteArrayView date3, QByteArrayView time3)
{
    return ExtendedCommand(0xF6, date3.toByteArray() + time3.toByteArray() + QByteArray(1, '\0'));
}
QByteArray CmdReadClockExt() { return ExtendedCommand(0xF7); }
// Byte 0 asks for 38400, byte 1 for the other rate.
QByteArray CmdSetBaudRate(bool is38400) { return ExtendedCommand(0xFE, QByteArray(1, is38400 ? '\0' : '\1')); }
// Three big-endian address bytes; bits above 24 are dropped.
QByteArray CmdReadBackupExt(quint32 address, quint8 count)
{
    QByteArray d(4, '\0');
    d[0] = char((address >> 16) & 0xFF);
    d[1] = char((address >> 8) & 0xFF);
    d[2] = char(address & 0xFF);
    d[3] = char(count);
    return ExtendedCommand(0x81, d);
}

// The 10 family shares the 8-family block command, and an unknown version gives an empty command.
QByteArray CmdReadBlockForVersion(quint8 version, quint8 block)
{
    switch (version) {
    case 5: return CmdReadSI5Ext();
    case 6: return CmdReadSI6BlockExt(block);
    case 7:
    case 8:
    case 9:
    case 10:
    case 13: return CmdReadSI8BlockExt(block);
    default: return {};
    }
}

// A reply of 1 or 2 bytes passes on its code alone. A longer one must repeat every command byte
// from index 2 on and may not run past the command.
bool TestEchoReplyLegacy(QByteArrayView cmd, QByteArrayView reply)
{
    if (!codeIs(cmd, reply))
        return false;
    if (reply.size() < 3)
        return true;
    for (qsizetype i = 2; i < reply.size(); ++i)
        if (i >= cmd.size() || reply[i] != cmd[i])
            return false;
    return true;
}

bool TestReadSI5Legacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload)
{
    if (!codeIs(cmd, reply) || !CheckMessage(reply))
        return false;
    payload = padded(reply.sliced(1).toByteArray(), 130);
    return true;
}

bool TestReadSI6BlockLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload)
{
    if (!codeIs(cmd, reply) || !CheckMessage(reply))
        return false;
    payload = padded(reply.sliced(1).toByteArray(), 131);
    return true;
}

bool TestReadStationDataLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload)
{
    // A station-data reply is exactly 17 bytes and repeats the selector at 2; the 14 bytes after
    // it are the payload.
    if (reply.size() != 17 || !codeIs(cmd, reply) || reply[2] != cmd[2])
        return false;
    payload = reply.sliced(3, 14).toByteArray();
    return true;
}

bool TestReadClockLegacy(QByteArrayView cmd, QByteArrayView reply)
{
    return codeIs(cmd, reply) && reply.size() >= 8;
}

bool TestSetClockLegacy(QByteArrayView cmd, QByteArrayView reply)
{
    // Command text: STX 'v' date(3) time(3) ETX; the time sits at 5..7.
    if (!codeIs(cmd, reply) || reply.size() < 8 || cmd.size() < 8)
        return false;
    return reply.sliced(5, 3) == cmd.sliced(5, 3);
}

bool TestReadBackupLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& data)
{
    if (reply.isEmpty() || cmd.size() < 5)
        return false;
    const quint8 code = at(reply, 0);
    const quint8 sent = at(cmd, 1);
    // A 't' read may also be answered with code 0xC4, and a 'z' read with 0xCA.
    const bool codeOk = code == sent || (sent == 't' && code == 0xC4) || (sent == 'z' && code == 0xCA);
    if (!codeOk || reply.size() < 5)
        return false;
    const quint16 addrSent = bytes::readU16be(cmd, 2);
    // Addresses 0 and 0xFFFF are exempt from the echo check. The first block read (StartAdr 0) and
    // the pointer read send them and take the address from the reply.
    if (addrSent != 0x0000 && addrSent != 0xFFFF && bytes::readU16be(reply, 2) != addrSent)
        return false;
    // Byte 4 counts the data bytes; a reply shorter than that count is rejected.
    const int n = at(reply, 4);
    if (reply.size() < 5 + n)
        return false;
    data = reply.sliced(5, n).toByteArray();
    return true;
}

bool TestReadSI5Ext(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload)
{
    if (!CheckCRC(reply) || !codeIs(cmd, reply) || at(reply, 1) != 0x82)
        return false;
    payload = padded(slice(reply, 3, 129), 129);
    return true;
}

bool TestReadBlockExt(QByteArrayView cmd, QByteArrayView reply, bool isSI6, QByteArray& payload)
{
    if (!CheckCRC(reply) || !codeIs(cmd, reply) || at(reply, 1) != 0x83 || cmd.size() < 4)
        return false;
    const quint8 block = at(cmd, 3);
    if (at(reply, 4) != block)
        return false;
    // Block 0 and SICard 6 blocks keep 130 bytes from offset 3, the header bytes before the block
    // data included. Other blocks keep the 128 data bytes from offset 5.
    if (block == 0 || isSI6)
        payload = padded(slice(reply, 3, 130), 130);
    else
        payload = padded(slice(reply, 5, 128), 128);
    return true;
}

bool TestReadSystemData(QByteArrayView cmd, QByteArrayView reply, QByteArray& data)
{
    if (!CheckCRC(reply) || !codeIs(cmd, reply) || cmd.size() < 5)
        return false;
    const int count = at(cmd, 4);
    // The reply's length byte must be the requested count plus 3.
    if (at(reply, 1) != count + 3)
        return false;
    data = slice(reply, 5, count);
    return true;
}

bool CheckMSModeAnswer(QByteArrayView cmd, QByteArrayView reply)
{
    return CheckCRC(reply) && codeIs(cmd, reply) && cmd.size() >= 4 && reply.size() > 4 && reply[4] == cmd[3];
}

bool TestEraseBackupExt(QByteArrayView cmd, QByteArrayView reply)
{
    return CheckCRC(reply) && codeIs(cmd, reply) && at(reply, 1) == 2;
}

bool TestSetClockExt(QByteArrayView cmd, QByteArrayView reply)
{
    // Command text: STX F6 LEN date(3) time(3) 0 CRC CRC ETX; time at 6..8.
    if (!codeIs(cmd, reply) || reply.size() < 10 || cmd.size() < 9)
        return false;
    // The reply's echoed time sits one byte later than the command's.
    return reply.sliced(7, 3) == cmd.sliced(6, 3);
}

bool TestReadClockExt(QByteArrayView cmd, QByteArrayView reply)
{
    return CheckCRC(reply) && codeIs(cmd, reply) && reply.size() >= 10;
}

bool TestSetBaudRate(QByteArrayView cmd, QByteArrayView reply)
{
    return CheckCRC(reply) && codeIs(cmd, reply) && at(reply, 1) == 3;
}

bool TestReadBackupExt(QByteArrayView cmd, QByteArrayView reply, QByteArray& data)
{
    if (!CheckCRC(reply) || !codeIs(cmd, reply) || cmd.size() < 7 || reply.size() < 7)
        return false;
    // Reply bytes 4..6 must repeat the three address bytes sent at command bytes 3..5.
    if (reply.sliced(4, 3) != cmd.sliced(3, 3))
        return false;
    // The data runs from byte 7 up to the last two bytes of the reply.
    data = slice(reply, 7, reply.size() - 2 - 7);
    return true;
}

} // namespace si
