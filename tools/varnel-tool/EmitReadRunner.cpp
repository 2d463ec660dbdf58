// `varnel-tool read --system emit --emit-type T`: the station program's start
// for an Emit device, then every card is printed as one JSON line.

#include "EmitJson.h"
#include "EmitToolOwner.h"
#include "ReadSession.h"
#include "ToolOutput.h"

#include "chip/emit/EmitTreiber.h"
#include "i18n/Translate.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>

namespace {

int runEmit(const ReadOptions& o)
{
    if (o.emitType < Emit250Reader || o.emitType > EmitEmitag || o.emitType == EmitOnline)
        return UsageError(QStringLiteral("read"), QStringLiteral("--emit-type must be 0, 1, 2, 3 or 5 with --system emit"));
    ReadSession run(o);
    EmitToolOwner owner;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(run.Args(&owner, 0), quint8(o.emitType));
    owner.SetDriver(d.get());
    d->KeepQuiet = true;
    d->IsChipsLesen = true;

    owner.onCards = [&](int) {
        RunQuietly([&] { d->SetSignal(true); });
        run.CardDone(owner.cards);
    };
    owner.onError = [&](const TChipErrorReport& e) {
        if (e.code == ChipFehlerLesen) {
            run.RestartAfterReadError();
            return;
        }
        // A device that is gone for good ends the run; the poll cycle of an
        // ETR/RTR keeps trying by itself.
        if (e.code == ChipFehlerNichtBereit && !run.port.Active() && !d->ETRTimer.isActive() && !run.Restarting()) {
            // Cards read before the line went down are still printed.
            owner.Drain();
            run.DeviceLost();
        }
    };

    d->aktDevice.DeviceName = o.port;
    bool wrongKind = false;
    const auto start = [&] {
        // Cards read after a failed one may still wait for their message; the
        // start empties the driver's lists.
        owner.Drain();
        const bool ok = RunQuietly([&] {
            d->ClosePort();
            d->InitComPort(o.port);
            d->PresetComPort();
            d->StartLeseStation();
        });
        if (!ok || d->LastErrorCode == ChipFehlerNichtBereit)
            return false;
        if (!d->EmitagCheckDeviceTyp()) {
            wrongKind = true;
            PrintErrorLine(0, Translate(QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!")));
            RunQuietly([&] { d->ClosePort(); });
            return false;
        }
        return true;
    };
    run.SetStart(start);
    if (!start()) {
        // Let the posted error reach the owner before leaving.
        if (!wrongKind)
            QCoreApplication::processEvents();
        return 1;
    }
    return run.Run(*d);
}

const ReadSystemRegistration reg(QStringLiteral("emit"), &runEmit);

} // namespace
