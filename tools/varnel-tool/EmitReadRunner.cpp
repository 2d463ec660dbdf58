// `varnel-tool read --system emit --emit-type T`: the station program's start
// for an Emit device, then every card is printed as one JSON line.

#include "EmitJson.h"
#include "EmitToolOwner.h"
#include "ReadSystems.h"
#include "ToolChipOwner.h"
#include "ToolOutput.h"

#include "chip/emit/EmitTreiber.h"
#include "i18n/Translate.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

namespace {

int runEmit(const ReadOptions& o)
{
    if (o.emitType < 0 || o.emitType > 5 || o.emitType == 4)
        return UsageError(QStringLiteral("read"), QStringLiteral("--emit-type must be 0, 1, 2, 3 or 5 with --system emit"));
    DialogsAsErrorLines dialogs;
    QTemporaryDir settings; // the driver keeps its port choice; nothing to keep here
    EmitToolOwner owner;
    SerialComPort port;
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = settings.filePath(QStringLiteral("varnel-tool.ini"));
    a.AComport = &port;
    a.AChipSystem = 0;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(a, quint8(o.emitType));
    owner.SetDriver(d.get());
    d->KeepQuiet = true;
    d->IsChipsLesen = true;

    int exitCode = 0;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(o.timeoutS * 1000);
    QObject::connect(&idle, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    owner.onCards = [&](int) {
        RunQuietly([&] { d->SetSignal(true); });
        if (o.count > 0 && owner.cards >= o.count) {
            QCoreApplication::exit(0);
            return;
        }
        idle.start();
    };
    owner.onError = [&](int code) {
        // A device that is gone for good ends the run; the poll cycle of an
        // ETR/RTR keeps trying by itself.
        if (code == 4 && !port.Active() && !d->ETRTimer.isActive()) {
            exitCode = 1;
            QCoreApplication::exit(1);
        }
    };

    d->aktDevice.DeviceName = o.port;
    const bool started = RunQuietly([&] {
        d->ClosePort();
        d->InitComPort(o.port);
        d->PresetComPort();
        d->StartLeseStation();
    });
    if (!started || d->LastErrorCode == 4) {
        // Let the posted error reach the owner before leaving.
        QCoreApplication::processEvents();
        return 1;
    }
    if (!d->EmitagCheckDeviceTyp()) {
        PrintErrorLine(0, Translate(QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!")));
        RunQuietly([&] { d->ClosePort(); });
        return 1;
    }
    idle.start();
    const int rc = QCoreApplication::exec();
    RunQuietly([&] { d->ClosePort(); });
    return exitCode ? exitCode : rc;
}

const ReadSystemRegistration reg(QStringLiteral("emit"), &runEmit);

} // namespace
