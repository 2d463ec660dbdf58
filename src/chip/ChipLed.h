#pragma once
// The port LED beside the device name: one of five states and a hint text.

#include <QString>
#include <QtGlobal>

enum TChipLEDSTatus : int {
    ChipLSReady = 0,
    ChipLSClosed = 1,
    ChipLSBusy = 2,
    ChipLSReceive = 3,
    ChipLSPoll = 4,
};

// Colour of a state as 0xRRGGBB.
quint32 ChipLedColor(TChipLEDSTatus state);

class IChipLed {
public:
    virtual ~IChipLed() = default;
    virtual TChipLEDSTatus LedState() const = 0;
    virtual void SetLedState(TChipLEDSTatus state) = 0;
    virtual QString LedHint() const = 0;
    virtual void SetLedHint(const QString& hint) = 0;
};
