#pragma once
// Commands the driver sends to a SPORTident station, each with the test its
// reply must pass. Builders return the complete command text (STX .. ETX, CRC
// included for extended codes); the encoding for the wire is EncodeCommand's.
// Reply tests compare against the raw command text and, where the command
// carries data, cut the payload out of the reply.

#include <QByteArray>
#include <QByteArrayView>

namespace si {

// Frames
QByteArray LegacyCommand(quint8 code, QByteArrayView params = {});
QByteArray ExtendedCommand(quint8 code, QByteArrayView data = {});

// --- legacy protocol ---
QByteArray CmdReadSI5Legacy();                      // '1'
QByteArray CmdReadSI6BlockLegacy(quint8 block);     // 'a'
QByteArray CmdSetMSModeLegacy(char mode);           // 'p'
QByteArray CmdReadStationDataLegacy(quint8 which);  // 's' 0x00 / 0xD0
QByteArray CmdEraseBackupLegacy();                  // 'u'
QByteArray CmdReadClockLegacy();                    // 'w'
QByteArray CmdSetClockLegacy(QByteArrayView date3, QByteArrayView time3); // 'v'
QByteArray CmdPowerOffLegacy();                     // 'x' 0x60
QByteArray CmdReadBackupLegacy(quint16 address, quint8 count);    // 't'
QByteArray CmdReadBackupExtLegacy(quint16 address);               // 'z'

// --- extended protocol ---
QByteArray CmdReadSI5Ext();                         // 0xB1
QByteArray CmdReadSI6BlockExt(quint8 block);        // 0xE1
QByteArray CmdReadSI8BlockExt(quint8 block);        // 0xEF
QByteArray CmdReadSystemData(quint8 address, quint8 count); // 0x83
QByteArray CmdSetMSModeExt(char mode);              // 0xF0
QByteArray CmdEraseBackupExt();                     // 0xF5
QByteArray CmdSetClockExt(QByteArrayView date3, QByteArrayView time3); // 0xF6
QByteArray CmdReadClockExt();                       // 0xF7
QByteArray CmdSetBaudRate(bool is38400);            // 0xFE
QByteArray CmdReadBackupExt(quint32 address, quint8 count); // 0x81
// The block read for a card version (0xB1, 0xE1 or 0xEF); empty for a version
// no block read exists for.
QByteArray CmdReadBlockForVersion(quint8 version, quint8 block);

// --- reply tests ---
// 'p', 'u', 'x': the code, and for replies of 3 bytes or more an echo of the
// command's parameter bytes.
bool TestEchoReplyLegacy(QByteArrayView cmd, QByteArrayView reply);
// '1': station code byte + 128 data bytes + sum, padded to 130.
bool TestReadSI5Legacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload);
// 'a': station code, block number, 128 data bytes, sum, padded to 131.
bool TestReadSI6BlockLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload);
// 's': exactly 17 bytes; the 14 bytes of station data.
bool TestReadStationDataLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload);
// 'w': date bytes 2..4, time bytes 5..7.
bool TestReadClockLegacy(QByteArrayView cmd, QByteArrayView reply);
// 'v': time bytes echoed at 5..7.
bool TestSetClockLegacy(QByteArrayView cmd, QByteArrayView reply);
// 't'/'z' (also 0xC4/0xCA): address echo unless 0x0000/0xFFFF, count, data.
bool TestReadBackupLegacy(QByteArrayView cmd, QByteArrayView reply, QByteArray& data);

// 0xB1: station code byte + 128 data bytes.
bool TestReadSI5Ext(QByteArrayView cmd, QByteArrayView reply, QByteArray& payload);
// 0xE1/0xEF: block 0 and every SICard 6 block give station code, block number
// and 128 data bytes (130); other blocks the 128 data bytes.
bool TestReadBlockExt(QByteArrayView cmd, QByteArrayView reply, bool isSI6, QByteArray& payload);
// 0x83: count data bytes from byte 5.
bool TestReadSystemData(QByteArrayView cmd, QByteArrayView reply, QByteArray& data);
// 0xF0: the mode echoed at byte 4.
bool CheckMSModeAnswer(QByteArrayView cmd, QByteArrayView reply);
bool TestEraseBackupExt(QByteArrayView cmd, QByteArrayView reply);
bool TestSetClockExt(QByteArrayView cmd, QByteArrayView reply);
bool TestReadClockExt(QByteArrayView cmd, QByteArrayView reply);
bool TestSetBaudRate(QByteArrayView cmd, QByteArrayView reply);
bool TestReadBackupExt(QByteArrayView cmd, QByteArrayView reply, QByteArray& data);

} // namespace si
