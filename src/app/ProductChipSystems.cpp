// The real chip drivers behind the window's chip-system interface.

#include "app/ChipSystems.h"

#include "chip/emit/EmitTreiber.h"
#include "chip/emit/EmitTypes.h"
#include "chip/si/SiTreiber.h"
#include "chip/si/SiPostenDaten.h"

namespace {

// Narrows the generic driver to the SI driver. dynamic_cast on a reference throws std::bad_cast
// when the driver belongs to the other system, so an SI call on an Emit driver fails with an
// exception.
TSITreiber& si(TBaseChipTreiber& d)
{
    return dynamic_cast<TSITreiber&>(d);
}

TEmitTreiber& asEmit(TBaseChipTreiber& d)
{
    return dynamic_cast<TEmitTreiber&>(d);
}

class ProductChipSystems : public IChipSystems {
public:
    std::unique_ptr<TBaseChipTreiber> CreateSITreiber(const TChipTreiberArgs& args) override
    {
        // SI drivers are created with ReadSIACMsPunches switched off.
        auto d = TBaseChipTreiber::Create<TSITreiber>(args);
        d->ReadSIACMsPunches = false;
        return d;
    }
    std::unique_ptr<TBaseChipTreiber> CreateEmitTreiber(const TChipTreiberArgs& args, quint8 emTyp) override
    {
        return TBaseChipTreiber::Create<TEmitTreiber>(args, emTyp);
    }
    void CheckAutosend(TBaseChipTreiber& d) override { si(d).CheckAutosend(); }
    bool IsExtended(TBaseChipTreiber& d) override { return si(d).IsExtended; }
    void ReadPostenDaten(TBaseChipTreiber& d) override
    {
        // The station data is read into a local value and dropped when the call returns.
        TPostenDaten scratch{};
        si(d).ReadPostenDaten(scratch);
    }
    void SetLeseGeraet(TBaseChipTreiber& d, quint8 emTyp) override { asEmit(d).SetLeseGeraet(emTyp); }
    bool EmitagCheckDeviceTyp(TBaseChipTreiber& d) override { return asEmit(d).EmitagCheckDeviceTyp(); }
    QString EmitTypeName(quint8 emTyp) override { return ::EmitTypeName(emTyp, false); }
};

} // namespace

// Each call returns a new, separately owned instance.
std::unique_ptr<IChipSystems> CreateProductChipSystems()
{
    return std::make_unique<ProductChipSystems>();
}
