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

namespace {
constexpr int kRestartAttempts = 3;
constexpr int kRestartPauseMs = 1000;
} // namespace

void ReadSession::RestartAfterReadError()
{
    if (restartPending_ || finished_ || !start_)
        return;
    restartPending_ = true;
    restartFailures_ = 0;
    // Not inside the report's handler: the driver may still be unwinding.
    QTimer::singleShot(0, &idle_, [this] { tryRestart(); });
}

void ReadSession::tryRestart()
{
    if (finished_)
        return;
    // A reader that still has its port goes on by itself. A start would
    // drop what the station sends meanwhile: the next card's report among it.
    if (restartFailures_ == 0 && port.Active()) {
        restartPending_ = false;
        return;
    }
    if (start_()) {
        restartPending_ = false;
        return;
    }
    if (++restartFailures_ >= kRestartAttempts) {
        restartPending_ = false;
        DeviceLost();
        return;
    }
    QTimer::singleShot(kRestartPauseMs, &idle_, [this] { tryRestart(); });
}

int ReadSession::Run(TBaseChipTreiber& d)
{
    idle_.start();
    const int rc = QCoreApplication::exec();
    finished_ = true;
    // Reports posted before the end (a read error behind the one that ended
    // the run) are still printed.
    QCoreApplication::processEvents();
    RunQuietly([&] { d.ClosePort(); });
    if (cards_ == 0)
        Cli::PrintError(QStringLiteral("varnel-tool read"), Cli::Text("no card was read"));
    return exitCode_ ? exitCode_ : rc;
}
