// `varnel-tool read --system si`: the station program's start sequence for a
// SPORTident station, then every card read is printed and acknowledged.

#include "ReadSession.h"
#include "SiCardJson.h"
#include "ToolOutput.h"

#include "chip/si/SiTreiber.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>

namespace {

int runSi(const ReadOptions& o)
{
    ReadSession run(o);
    ToolChipOwner owner;
    auto d = TBaseChipTreiber::Create<TSITreiber>(run.Args(&owner, 1));
    d->ReadSIACMsPunches = false;
    d->KeepQuiet = true;
    d->IsChipsLesen = true;

    int cards = 0;
    owner.onError = [&](const TChipErrorReport& e) {
        PrintErrorLine(e.code, e.text);
        if (e.code == ChipFehlerLesen)
            run.RestartAfterReadError();
        else if (e.code == ChipFehlerNichtBereit && !run.port.Active() && !run.Restarting())
            run.DeviceLost();
    };
    const auto takeCard = [&] {
        if (d->ControlcardListe.isEmpty())
            return;
        const auto card = std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.first());
        d->ControlcardListe.clear();
        PrintJsonLine(SiCardToJson(*card));
        RunQuietly([&] { d->SetSignal(true); });
        run.CardDone(++cards);
    };
    owner.onMessage = [&](int msg) {
        if (msg == WM_CHIPREAD)
            takeCard();
    };

    d->aktDevice.DeviceName = o.port;
    const auto start = [&] {
        // A card read after a failed one may still wait for its message; the
        // start empties the driver's lists.
        takeCard();
        return RunQuietly([&] {
            d->ClosePort();
            d->InitComPort(o.port);
            d->PresetComPort();
            d->StartLeseStation();
            d->CheckAutosend();
            if (d->IsExtended) {
                TPostenDaten pd;
                d->ReadPostenDaten(pd);
            }
        });
    };
    run.SetStart(start);
    if (!start()) {
        // Let the posted error reach the owner before leaving.
        QCoreApplication::processEvents();
        return 1;
    }
    return run.Run(*d);
}

const ReadSystemRegistration reg(QStringLiteral("si"), &runSi);

} // namespace
