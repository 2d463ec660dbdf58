#pragma once
// Real captures replayed through the drivers' real receive paths, shared by
// the golden comparison and the hand-checked tables.

#include "chip/emit/EmitTreiber.h"
#include "chip/si/SiRig.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// How the bytes reach the driver: how many the line hands over per event for
// what the station sends by itself, and the most one read of an answer returns
// (0: all at once).
struct Chunking {
    int feed;
    int readLimit;
};

// The captures of one kind ("si" or "emit"): file names in the fixtures folder
// with the suffix cut; empty when the fixtures are not present.
QStringList Captures(const QString& kind, const QString& suffix);

// An SPORTident capture: the station's own frames fed to the driver, every
// command it sends answered with the captured reply. "192p" in the name puts
// the station in its 192-punch mode.
std::unique_ptr<SiRig> ReplaySiCapture(const QString& name, const Chunking& ch);

struct EmitRig {
    QTemporaryDir dir;
    RecordingOwner owner;
    FakeComPort port;
    RecordingLed led;
    std::unique_ptr<TEmitTreiber> d;

    const TEmitControlCard& Card(int i) const
    {
        return static_cast<const TEmitControlCard&>(*d->ControlcardListe.at(i));
    }
};

// An Emit capture fed to the driver; "mtr" at the start of the name means an
// MTR reader, else a 250 reader.
std::unique_ptr<EmitRig> ReplayEmitCapture(const QString& name, const Chunking& ch);
