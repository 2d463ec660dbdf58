#pragma once
// The window's way to the two chip drivers: creating them and the few
// operations only one of them has. The product wires the SPORTident and Emit
// drivers; tests put a scripted driver in their place.

#include "chip/BaseChipTreiber.h"

#include <QString>
#include <memory>

class IChipSystems {
public:
    virtual ~IChipSystems() = default;
    // SPORTident driver with ReadSIACMsPunches off.
    virtual std::unique_ptr<TBaseChipTreiber> CreateSITreiber(const TChipTreiberArgs& args) = 0;
    virtual std::unique_ptr<TBaseChipTreiber> CreateEmitTreiber(const TChipTreiberArgs& args, quint8 emTyp) = 0;
    // SPORTident: refuse a station in autosend mode (the driver reports it).
    virtual void CheckAutosend(TBaseChipTreiber& d) = 0;
    virtual bool IsExtended(TBaseChipTreiber& d) = 0;
    // Reads the station data; the result is not kept.
    virtual void ReadPostenDaten(TBaseChipTreiber& d) = 0;
    // Emit.
    virtual void SetLeseGeraet(TBaseChipTreiber& d, quint8 emTyp) = 0;
    virtual bool EmitagCheckDeviceTyp(TBaseChipTreiber& d) = 0;
    virtual QString EmitTypeName(quint8 emTyp) = 0;
};

// The real drivers.
std::unique_ptr<IChipSystems> CreateProductChipSystems();
