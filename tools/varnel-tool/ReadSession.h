#pragma once
// What every `varnel-tool read` runner needs around its driver: dialogs as
// error lines, a throw-away settings file, the real port, and the run that
// ends after --count cards or --timeout seconds without one.

#include "ReadSystems.h"
#include "ToolChipOwner.h"

#include "chip/BaseChipTreiber.h"
#include "platform/SerialComPort.h"

#include <QTemporaryDir>
#include <QTimer>

#include <functional>

class ReadSession {
    DialogsAsErrorLines dialogs_;
    QTemporaryDir settings_; // the driver keeps its port choice; nothing to keep here

public:
    explicit ReadSession(const ReadOptions& o);

    // Driver arguments for `chipSystem` (0 = Emit, 1 = SPORTident).
    TChipTreiberArgs Args(IChipOwner* owner, qint32 chipSystem);

    // A card is out: ends the run once `cardsSoFar` reaches --count, otherwise
    // restarts the idle time.
    void CardDone(int cardsSoFar);

    // The device is gone for good: the run ends with 1.
    void DeviceLost();

    // The reader's start sequence; true when the reader is ready.
    void SetStart(std::function<bool()> start) { start_ = std::move(start); }
    // After a read error that left the port closed (an exchange that ran out
    // of tries) the reader starts again, as the station does, so that one bad
    // line does not end the run; when the start keeps failing the device
    // counts as lost.
    void RestartAfterReadError();
    // A restart is under way: its own failures are its business.
    bool Restarting() const { return restartPending_; }

    // Runs until done, closes the port; returns the exit code.
    int Run(TBaseChipTreiber& d);

    SerialComPort port;

private:
    void tryRestart();

    const ReadOptions& o_;
    QTimer idle_;
    int exitCode_ = 0;
    int cards_ = 0;
    std::function<bool()> start_;
    bool restartPending_ = false;
    int restartFailures_ = 0;
    bool finished_ = false;
};
