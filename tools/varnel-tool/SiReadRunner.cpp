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
    owner.onMessage = [&](int msg) {
        if (msg == WM_CHIPERROR) {
            PrintErrorLine(d->LastErrorCode, d->GetChipFehlerText(quint8(d->LastErrorCode), QByteArray()));
            if (d->LastErrorCode == ChipFehlerNichtBereit && !run.port.Active())
                run.DeviceLost();
            return;
        }
        if (msg != WM_CHIPREAD)
            return;
        if (!d->ControlcardListe.isEmpty()) {
            const auto card = std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.first());
            d->ControlcardListe.clear();
            PrintJsonLine(SiCardToJson(*card));
            RunQuietly([&] { d->SetSignal(true); });
            run.CardDone(++cards);
        }
    };

    d->aktDevice.DeviceName = o.port;
    const bool started = RunQuietly([&] {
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
    if (!started) {
        // Let the posted error reach the owner before leaving.
        QCoreApplication::processEvents();
        return 1;
    }
    return run.Run(*d);
}

const ReadSystemRegistration reg(QStringLiteral("si"), &runSi);

} // namespace
