#pragma once
// The Emit driver as the station program sets it up for reading cards: quiet,
// in read mode, its port preset for the device type.

#include "chip/emit/EmitTreiber.h"
#include "support/Recorders.h"

#include <memory>

inline std::unique_ptr<TEmitTreiber> CreateEmitReader(quint8 typ, RecordingOwner& owner, ChipComPort& port,
                                                      RecordingLed& led, const QString& iniFile)
{
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = iniFile;
    a.AComport = &port;
    a.AComportLED = &led;
    a.AChipSystem = 0;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, typ);
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->PresetComPort();
    return d;
}
