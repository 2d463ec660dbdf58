#pragma once
// A card read by an Emit device and its fixed 2512-byte transfer record.

#include "chip/ControlCard.h"

#include <QByteArray>

class TEmitControlCard : public TBaseControlCard {
public:
    static constexpr int RecSize = 2512;
    static constexpr int OffEmTyp = 2412;
    static constexpr int OffMTRId = 2416;
    static constexpr int OffTimeStamp = 2424;
    static constexpr int OffProdWeek = 2432;
    static constexpr int OffProdYear = 2436;
    static constexpr int OffInfoStr = 2440;
    static constexpr int InfoStrSize = 64;
    static constexpr int OffSerienNr = 2504;

    bool IsValid() const override { return true; }

    // The record of the card. Padding bytes keep what rec held (zero for the
    // overload without a buffer); a text longer than 64 bytes is cut at 64.
    QByteArray WriteToRec() const;
    void WriteToRec(QByteArray& rec) const;
    // Overwrites the card from a record; a shorter record counts as zero-filled.
    void ReadFromRec(QByteArrayView rec);

    quint8 emTyp = 0;
    qint32 MTRId = 0;
    double TimeStamp = 0.0;
    quint8 ProdWeek = 0;
    qint32 ProdYear = 0;
    QByteArray InfoStr;
    qint32 SerienNr = 0;
};
