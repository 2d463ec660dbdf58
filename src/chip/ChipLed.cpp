/*
 * Maps each LED state to its 0xRRGGBB colour; ChipLSPoll and any other value fall to black.
 */
#include "chip/ChipLed.h"

quint32 ChipLedColor(TChipLEDSTatus state)
{
    switch (state) {
    case ChipLSReady: return 0x00AE00;
    case ChipLSClosed: return 0xFF0000;
    case ChipLSBusy: return 0x800080;
    case ChipLSReceive: return 0xFF9933;
    default: return 0x000000;
    }
}
