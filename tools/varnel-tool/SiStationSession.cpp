#include "SiStationSession.h"

#include "ToolOutput.h"

#include "platform/CommandLine.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>

SiStationSession::SiStationSession()
{
    TChipTreiberArgs a;
    a.AOwnerForm = &owner_;
    a.AIniDateiName = settings_.filePath(QStringLiteral("varnel-tool.ini"));
    a.AComport = &port_;
    a.AChipSystem = 1;
    d_ = TBaseChipTreiber::Create<TSITreiber>(a);
    d_->KeepQuiet = true;
    owner_.onError = [](const TChipErrorReport& e) { PrintErrorLine(e.code, e.text); };
}

SiStationSession::~SiStationSession()
{
    RunQuietly([&] { d_->ClosePort(); });
}

bool SiStationSession::Run(const std::function<void()>& step)
{
    const bool ok = RunQuietly(step);
    // Errors are posted; let them reach the owner before going on.
    QCoreApplication::processEvents();
    return ok;
}

bool SiStationSession::Open(const QString& port, const QString& command)
{
    if (const auto problem = Cli::SerialOpenProblem(port)) {
        Cli::PrintError(command, *problem);
        return false;
    }
    d_->aktDevice.DeviceName = port;
    const bool ok = Run([&] {
        d_->ClosePort();
        d_->InitComPort(port);
        d_->PresetComPort();
        drainLine();
        d_->StartLeseStation();
        d_->ReadPostenDaten(daten_);
    });
    if (!ok)
        Cli::PrintError(command, Cli::Text("the station on %1 did not answer: is it switched on and of the chosen chip system?").arg(port));
    return ok;
}

void SiStationSession::drainLine()
{
    // A station may still hold messages for the last program that had the
    // port (a card taken out, an answer nobody read); the detection must not
    // take one of those for its answer.
    if (!port_.Open())
        return; // the driver's own open reports it
    QByteArray stale;
    for (int n = 0; n < 64 && port_.WaitForBytes(150); ++n) {
        stale.clear();
        if (!port_.ReadAvailable(stale))
            break;
    }
    port_.Close();
}

bool ParseAddress(const QString& text, qint64 max, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok, 0);
    return ok && value >= 0 && value <= max;
}
