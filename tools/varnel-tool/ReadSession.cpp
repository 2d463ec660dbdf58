#include "ReadSession.h"

#include "platform/CommandLine.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>

ReadSession::ReadSession(const ReadOptions& o)
    : o_(o)
{
    idle_.setSingleShot(true);
    idle_.setInterval(o.timeoutS * 1000);
    QObject::connect(&idle_, &QTimer::timeout, [] { QCoreApplication::exit(0); });
}

TChipTreiberArgs ReadSession::Args(IChipOwner* owner, qint32 chipSystem)
{
    TChipTreiberArgs a;
    a.AOwnerForm = owner;
    a.AIniDateiName = settings_.filePath(QStringLiteral("varnel-tool.ini"));
    a.AComport = &port;
    a.AChipSystem = chipSystem;
    return a;
}

bool ReadSession::OpenAndStart(TBaseChipTreiber& d, const std::function<void()>& afterStart)
{
    d.aktDevice.DeviceName = o_.port;
    return RunQuietly([&] {
        d.ClosePort();
        d.InitComPort(o_.port);
        d.PresetComPort();
        d.StartLeseStation();
        if (afterStart)
            afterStart();
    });
}

void ReadSession::CardDone(int cardsSoFar)
{
    cards_ = cardsSoFar;
    if (o_.count > 0 && cardsSoFar >= o_.count) {
        QCoreApplication::exit(0);
        return;
    }
    idle_.start();
}

void ReadSession::DeviceLost()
{
    exitCode_ = 1;
    QCoreApplication::exit(1);
}

int ReadSession::Run(TBaseChipTreiber& d)
{
    idle_.start();
    const int rc = QCoreApplication::exec();
    RunQuietly([&] { d.ClosePort(); });
    if (cards_ == 0)
        Cli::PrintError(QStringLiteral("varnel-tool read"), Cli::Text("no card was read"));
    return exitCode_ ? exitCode_ : rc;
}
