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

    // Opens --port afresh and starts the station as the station program does;
    // `afterStart` is the system's own set-up that follows. False when the
    // start failed (the reason is posted to the owner).
    bool OpenAndStart(TBaseChipTreiber& d, const std::function<void()>& afterStart = {});

    // A card is out: ends the run once `cardsSoFar` reaches --count, otherwise
    // restarts the idle time.
    void CardDone(int cardsSoFar);

    // The device is gone for good: the run ends with 1.
    void DeviceLost();

    // Runs until done, closes the port; returns the exit code.
    int Run(TBaseChipTreiber& d);

    SerialComPort port;

private:
    const ReadOptions& o_;
    QTimer idle_;
    int exitCode_ = 0;
    int cards_ = 0;
};
