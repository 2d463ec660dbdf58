#pragma once
// Builds the messages an Emit device sends, from a small card description.
// The device simulator plays devices with it; the decoders never use it.

#include <QByteArray>
#include <QList>
#include <QString>

struct EmitCardPunch {
    quint16 code = 0;
    quint32 seconds = 0; // seconds since the start; ECards keep 16 bits of it
};

struct EmitCardDesc {
    qint32 number = 0;
    quint8 week = 1;
    quint8 year = 20;   // year byte: 0..90 = 2000.., 91..255 = 1900..
    QList<EmitCardPunch> punches; // at most 50 on an ECard
    QByteArray text;    // at most 56 bytes on an ECard
    qint32 serial = -1; // emiTag "S" field; -1 = none
};

// "NUMBER[:WEEK[:YEAR]][:CODE/SECONDS,CODE/SECONDS...]", e.g.
// "208560:14:19:31/168,32/470"; false with an error text when malformed.
bool ParseEmitCardDesc(const QString& text, EmitCardDesc& desc, QString* error = nullptr);

// The 215-byte card block of an ECard (number … text, check byte last) as
// the 250 reader sends it after its sync bytes; the check byte makes the
// whole message including 0xFF 0xFF sum to 0.
QByteArray EncodeECard250(const EmitCardDesc& card);
// The same, scrambled with XOR 0xDF as it goes over the wire.
QByteArray Scramble250(const QByteArray& plain);
// MTR card message "M" (234 bytes); clock = 6 bytes y m d h n s.
QByteArray EncodeMTRCard(const EmitCardDesc& card, quint16 mtrId, const QByteArray& clock, qint32 package);
// MTR status message "S" (59 bytes).
QByteArray EncodeMTRStatus(quint16 mtrId, const QByteArray& clock, qint32 recent, qint32 oldest);
// ETR/RTR card line "K" or "L" with its check byte and CR; stamp "mmm:ss.zzz".
QByteArray EncodeETRCardLine(const EmitCardDesc& card, char kind, const QByteArray& stamp);
// ETR/RTR time record "A" with its time "mmm:ss.zzz" at characters 9..18.
QByteArray EncodeETRTimeLine(const QByteArray& time);
// Any ETR/RTR line: body + check byte + CR.
QByteArray WithEtrCheck(const QByteArray& body);
// emiTag card frame STX … ETX CR LF; pair k of the description is field P(k-1).
QByteArray EncodeEmitagCard(const EmitCardDesc& card, qint32 deviceId);
// emiTag status frame STX … ETX CR LF.
QByteArray EncodeEmitagStatus(const QByteArray& kind, qint32 codeNr, qint32 xMode, qint32 deviceId);
// "hh:mm:ss.zzz" of a number of seconds.
QByteArray EmitagRunTime(quint32 seconds);
