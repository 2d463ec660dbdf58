#pragma once
// The real SPORTident driver on a real serial port (the simulator's pty), as
// the station program creates it, closed again when the test is done.

#include "chip/si/SiTreiber.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "support/Recorders.h"

#include <memory>

struct SiDriverOnPort {
    RecordingOwner owner;
    SerialComPort port;
    std::unique_ptr<TSITreiber> d;

    SiDriverOnPort(const QString& dir, const QString& device)
    {
        TChipTreiberArgs a;
        a.AOwnerForm = &owner;
        a.AIniDateiName = dir + QStringLiteral("/station.ini");
        a.AComport = &port;
        a.AChipSystem = 1;
        d = TBaseChipTreiber::Create<TSITreiber>(a);
        d->KeepQuiet = true;
        d->aktDevice.DeviceName = device;
    }
    ~SiDriverOnPort()
    {
        RunQuietly([&] { d->ClosePort(); });
    }

    // Opens the port afresh and starts the station; throws like the driver.
    void OpenAndStart()
    {
        d->ClosePort();
        d->InitComPort(d->aktDevice.DeviceName);
        d->PresetComPort();
        d->StartLeseStation();
    }
};
