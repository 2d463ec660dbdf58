#pragma once
// One punch card read out completely. Driver card classes derive from it.

#include "chip/StempelRec.h"

#include <array>

// The 200 punches of a card, indexed from 1 as the card records count them.
class TPostenArray {
public:
    static constexpr int Count = 200;

    TStempelRec& operator[](int index1) { return items_.at(std::size_t(index1 - 1)); }
    const TStempelRec& operator[](int index1) const { return items_.at(std::size_t(index1 - 1)); }
    void Clear() { items_.fill(TStempelRec{}); }
    bool operator==(const TPostenArray&) const = default;

private:
    std::array<TStempelRec, Count> items_{};
};

class TBaseControlCard {
public:
    // Shared record layout of both card records.
    static constexpr int OffChipNr = 0;
    static constexpr int OffStartNr = 4;
    static constexpr int OffLNr = 8;
    static constexpr int OffPosten = 12;
    static constexpr int PostenEnd = OffPosten + TPostenArray::Count * TStempelRec::Size; // 2412

    virtual ~TBaseControlCard() = default;

    // Whether the card's data is complete and may be processed.
    virtual bool IsValid() const = 0;

    qint32 ChipNr = 0;
    qint32 StartNr = 0;
    quint16 LNr = 0;
    TPostenArray Posten;

protected:
    // The part both records share: number, start number, running number, punches.
    void WriteBaseToRec(QByteArray& rec) const;
    void ReadBaseFromRec(QByteArrayView rec);
};
