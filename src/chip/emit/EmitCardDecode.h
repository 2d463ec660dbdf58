#pragma once
// Card messages of every Emit device family turned into cards. Pure
// functions: the caller supplies the device type and the PC's time; null
// when the message cannot hold a card.

#include "chip/emit/EmitControlCard.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <memory>

using EmitZielCodes = std::array<qint32, 3>;

// Code 248 and the driver's extra finish codes count as finish controls.
bool IsEmitZielCode(qint32 code, const EmitZielCodes& extra);

// 250 reader card message: 2 sync bytes + 215 (de-scrambled).
std::shared_ptr<TEmitControlCard> DecodeECard250(QByteArrayView m, quint8 emTyp, double now);
// MTR card message, type "M": 4 sync bytes + 230.
std::shared_ptr<TEmitControlCard> DecodeMTRCard(QByteArrayView m, quint8 emTyp);
// ETR/RTR "K"/"L" line; null when it is shorter than its data area.
std::shared_ptr<TEmitControlCard> DecodeETRCard(const QByteArray& line, quint8 emTyp);
// The 214 data bytes of an ETR/RTR card line (two characters a byte).
QByteArray DecodeETRData(const QByteArray& line);
// emiTag card frame of an ECU/ETS.
std::shared_ptr<TEmitControlCard> DecodeEmitagCard(const QByteArray& frame, quint8 emTyp, double now,
                                                   const EmitZielCodes& extraZiel);

// Layout of the ETR card line.
constexpr int kEtrStampAt = 19;
constexpr int kEtrDataAt = 29;
constexpr int kEtrDataBytes = 214;
constexpr int kEtrLineMin = kEtrDataAt + 2 * kEtrDataBytes + 2; // data, check byte, CR
