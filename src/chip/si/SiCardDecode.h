#pragma once
// Card memory images of each SPORTident card family decoded into a card.
// Pure functions: the read-out assembles the image, these fill the card.
// Images: SICard 5 128 bytes; SICard 6 blocks 0..7 (1024); 8 family blocks
// 0..1 (256); 10 family blocks 0..7 (1024). Shorter images read as zero-padded.

#include "chip/si/SiControlCard.h"

#include <QByteArrayView>

namespace si {

struct DecodeContext {
    quint8 StationCode = 0;     // low byte of the reading station's code number
    qint32 DetectedNr = -1;     // number from the detection message
    bool Ext192 = false;        // station runs the 192-punch SICard 6 mode
    bool SiacMs = false;        // SIAC fraction bytes were read (blocks 1, 2)
};

// Most punches an SICard 10 family image holds (blocks 4..7).
constexpr int kSI10MaxPunches = 128;

// SICard 5. Sets ChipNr/SNrKarte from memory (the legacy rule).
void DecodeSI5(QByteArrayView image, quint8 stationCode, TSIControlCard& card);

// SICard 6: block 0 fields, then one punch block at a time.
void DecodeSI6Block0(QByteArrayView data, const DecodeContext& ctx, TSIControlCard& card);
void DecodeSI6PunchBlock(int block, QByteArrayView data, const DecodeContext& ctx, TSIControlCard& card);
// The whole image: block 0, blocks 6 and 7, and 2..5 in the 192-punch mode.
void DecodeSI6Image(QByteArrayView image, const DecodeContext& ctx, TSIControlCard& card);

// 8 family (versions 7, 8, 9, 13); version is the detected one and picks the
// punch layout and limits.
void DecodeSI8(QByteArrayView image, quint8 version, const DecodeContext& ctx, TSIControlCard& card);

// 10 family (SICard 10, 11, SIAC).
void DecodeSI10(QByteArrayView image, const DecodeContext& ctx, TSIControlCard& card);

// Decodes an image of the given version the way the extended read-out does,
// ChipNr set to ctx.DetectedNr (SICard 5: kept from memory when DetectedNr < 0).
// False for a version without a decoder.
bool DecodeImage(quint8 version, QByteArrayView image, const DecodeContext& ctx, TSIControlCard& card);

} // namespace si
