// The chip drivers' receive paths: a driver on a line played from the input,
// as the station runs it (quiet, reading cards, restarted after a failure).

#include "FuzzEntries.h"
#include "FuzzLine.h"

#include "chip/emit/EmitTreiber.h"
#include "chip/si/SiTreiber.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Bounds the top-level pieces of one input, so that one input never runs long.
constexpr int kMaxPieces = 2000;

struct Sink : IProtocolSink {
    void AppendLine(const QString&) override { ++lines; }
    int lines = 0;
};

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

TChipTreiberArgs args(FuzzOwner& owner, FuzzLine& line, FuzzLed& led, qint32 system, bool timing)
{
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AComport = &line;
    a.AComportLED = &led;
    a.AChipSystem = system;
    a.AIsZeitnahme = timing;
    return a;
}

// Plays the rest of the line into the driver; a driver left busy or closed
// by a failure is restarted the way the window does it.
void play(TBaseChipTreiber& d, FuzzLine& line, const std::function<void()>& betweenPieces = {})
{
    for (int i = 0; i < kMaxPieces && !line.AtEnd(); ++i) {
        if (!d.IsIdle() || !line.Active())
            RunQuietly([&] { d.ResetChipSystem(); });
        line.PlayNext();
        if (betweenPieces)
            betweenPieces();
        QCoreApplication::sendPostedEvents();
        if (d.TreiberPuffer.Counter > TReadArray::Capacity)
            broken("the receive buffer overran");
    }
    QCoreApplication::sendPostedEvents();
    // For checking seeds by hand (fuzz-run): what the script got out of the driver.
    if (qEnvironmentVariableIsSet("FUZZ_DEBUG"))
        std::fprintf(stderr, "cards %lld, bytes written %lld, idle %d\n", static_cast<long long>(d.ControlcardListe.size()),
                     static_cast<long long>(line.BytesWritten()), int(d.IsIdle()));
}

} // namespace

// Option byte: 1 extended protocol, 2 start the station first, 4 read the
// SIAC's millisecond punches, 8 192-punch mode, 16 bytes written singly,
// 32 protocol log, 64 no automatic read-out.
void SiReceive(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    QuietDialogs();
    const std::uint8_t o = data[0];
    FuzzLine line(QByteArrayView(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    FuzzOwner owner;
    FuzzLed led;
    Sink trace;
    auto d = TBaseChipTreiber::Create<TSITreiber>(args(owner, line, led, 1, false));
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->ReadSIACMsPunches = o & 4;
    d->IsBSF192ExtMode = o & 8;
    d->SendSingleBytes = o & 16;
    d->Debugging = o & 32;
    d->fld_Trace = &trace;
    d->ReadAuto = !(o & 64);
    if (o & 2) {
        RunQuietly([&] { d->StartLeseStation(); });
    } else {
        line.Open();
        d->IsExtended = o & 1;
        d->SetIsIdle(true);
    }
    play(*d, line);
}

namespace {

// Option byte: 1 receiving punches, 2 timing list, 4 start the device
// first, 8 protocol log, 16 the variant type (see each harness).
void emitReceive(const std::uint8_t* data, std::size_t size, quint8 type, quint8 variant)
{
    if (size == 0)
        return;
    QuietDialogs();
    const std::uint8_t o = data[0];
    FuzzLine line(QByteArrayView(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    FuzzOwner owner;
    FuzzLed led;
    Sink trace;
    const quint8 t = (o & 16) ? variant : type;
    auto d = TBaseChipTreiber::Create<TEmitTreiber>(args(owner, line, led, 0, o & 2), t);
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->ReceivingPunches = o & 1;
    d->Debugging = o & 8;
    d->fld_Trace = &trace;
    d->EmitZielCodeNr = {245, -1, -1};
    d->PresetComPort();
    if (o & 4) {
        RunQuietly([&] { d->StartLeseStation(); });
    } else {
        line.Open();
        d->SetIsIdle(true);
    }
    // The ETR and RTR answer only when polled: a poll between the pieces
    // stands in for the poll timer.
    const bool polled = t == EmitETR || t == EmitRTR;
    play(*d, line, [&] {
        if (polled && d->IsIdle() && line.Active())
            RunQuietly([&] { d->PollETR(); });
    });
}

} // namespace

void EmitReceive250(const std::uint8_t* data, std::size_t size)
{
    emitReceive(data, size, Emit250Reader, Emit250Reader);
}

void EmitReceiveMtr(const std::uint8_t* data, std::size_t size)
{
    emitReceive(data, size, EmitMTR, EmitOnline);
}

void EmitReceiveEcu(const std::uint8_t* data, std::size_t size)
{
    emitReceive(data, size, EmitEmitag, EmitEmitag);
}

void EmitReceiveEtr(const std::uint8_t* data, std::size_t size)
{
    emitReceive(data, size, EmitETR, EmitRTR);
}
