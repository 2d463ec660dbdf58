// `varnel-tool read --system si`: the station program's start sequence for a
// SPORTident station, then every card read is printed and acknowledged.

#include "ReadSystems.h"
#include "SiCardJson.h"
#include "ToolChipOwner.h"
#include "ToolOutput.h"

#include "chip/si/SITreiber.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

namespace {

int runSi(const ReadOptions& o)
{
    DialogsAsErrorLines dialogs;
    QTemporaryDir settings; // the driver keeps its port choice; nothing to keep here
    ToolChipOwner owner;
    SerialComPort port;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = settings.filePath(QStringLiteral("varnel-tool.ini"));
    a.AComport = &port;
    a.AChipSystem = 1;
    auto d = TBaseChipTreiber::Create<TSITreiber>(a);
    d->ReadSIACMsPunches = false;
    d->KeepQuiet = true;
    d->IsChipsLesen = true;

    int cards = 0;
    int exitCode = 0;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(o.timeoutS * 1000);
    QObject::connect(&idle, &QTimer::timeout, [] { QCoreApplication::exit(0); });

    owner.onMessage = [&](int msg) {
        if (msg == WM_CHIPERROR) {
            PrintErrorLine(d->LastErrorCode, d->GetChipFehlerText(quint8(d->LastErrorCode), QByteArray()));
            if (d->LastErrorCode == 4 && !port.Active()) {
                exitCode = 1;
                QCoreApplication::exit(1);
            }
            return;
        }
        if (msg != WM_CHIPREAD)
            return;
        if (!d->ControlcardListe.isEmpty()) {
            const auto card = std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.first());
            d->ControlcardListe.clear();
            PrintJsonLine(SiCardToJson(*card));
            RunQuietly([&] { d->SetSignal(true); });
            ++cards;
            if (o.count > 0 && cards >= o.count) {
                QCoreApplication::exit(0);
                return;
            }
            idle.start();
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
    idle.start();
    const int rc = QCoreApplication::exec();
    RunQuietly([&] { d->ClosePort(); });
    return exitCode ? exitCode : rc;
}

const ReadSystemRegistration reg(QStringLiteral("si"), &runSi);

} // namespace
