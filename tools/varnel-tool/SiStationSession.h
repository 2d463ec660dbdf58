#pragma once
// A SPORTident station opened for the management subcommands: the driver's
// detection and the station data, without the autosend refusal that only a
// read-out needs. Driver errors become error lines.

#include "ToolChipOwner.h"

#include "chip/si/SiTreiber.h"
#include "platform/SerialComPort.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

class SiStationSession {
public:
    SiStationSession();
    ~SiStationSession();

    // Opens the port, detects the station and reads its data; false when the
    // device cannot be opened (reason and remedy on stderr, for `command`) or
    // the station did not answer (error line printed, hint on stderr).
    bool Open(const QString& port, const QString& command);
    // Runs a driver operation; false when it was abandoned (error line printed).
    bool Run(const std::function<void()>& step);

    TSITreiber& Driver() { return *d_; }
    const TPostenDaten& Daten() const { return daten_; }

private:
    void drainLine();

    DialogsAsErrorLines dialogs_;
    QTemporaryDir settings_; // the driver keeps its port choice; nothing to keep here
    ToolChipOwner owner_;
    SerialComPort port_;
    std::unique_ptr<TSITreiber> d_;
    TPostenDaten daten_;
};

// "0x..." or decimal; false for anything else or a value above max.
bool ParseAddress(const QString& text, qint64 max, qint64& value);
