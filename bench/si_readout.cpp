// Reads SICard 10 cards (64 punches) and SIAC cards through the station
// simulator at 38400 baud and compares, per card, the reader's wall time with
// the pure wire time of the bytes exchanged, and its CPU time with its wall
// time.
//
//   cmake --build build --target bench_si_readout varnel-sim
//   build/bench/bench_si_readout [--repeat N]      (default 10 of each card)
//
// Wall time runs from the first byte of the card report on the line to the
// card queued by the driver; wire time is (bytes of the report + commands +
// replies) * 10 / 38400 s.

#include "tools/SiCardImages.h"
#include "tools/SimProcess.h"

#include "chip/si/SiTreiber.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kBaud = 38400;
constexpr double kByteSec = 10.0 / kBaud;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real port, counting what crosses it while a card is being read.
class CountingPort : public SerialComPort {
public:
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE"); // per-read timeline on stderr
    QElapsedTimer clock;
    bool inCard = false;
    double start = 0;   // seconds on clock
    double cpuStart = 0;
    qint64 bytes = 0;
    char prevLast = 0;

    bool Write(const QByteArray& b) override
    {
        if (inCard)
            bytes += b.size();
        return SerialComPort::Write(b);
    }
    bool WriteByte(quint8 b) override
    {
        if (inCard)
            ++bytes;
        return SerialComPort::WriteByte(b);
    }
    bool ReadAvailable(QByteArray& out) override
    {
        const bool ok = SerialComPort::ReadAvailable(out);
        if (!ok || out.isEmpty())
            return ok;
        if (!inCard) {
            // The report may be cut anywhere, even between STX and its code.
            const QByteArray seen = QByteArray(1, prevLast) + out;
            prevLast = out.back();
            const qsizetype at = seen.indexOf("\x02\xE8");
            if (at < 0)
                return ok; // the removal message of the previous card
            inCard = true;
            const qsizetype k = seen.size() - at;
            // The first of these k bytes began k byte times ago.
            start = clock.nsecsElapsed() / 1e9 - double(k) * kByteSec;
            cpuStart = cpuSeconds();
            bytes = k;
            if (trace)
                std::fprintf(stderr, "card start, chunk %d k %d\n", int(out.size()), int(k));
            return ok;
        }
        bytes += out.size();
        if (trace)
            std::fprintf(stderr, "  +%.1f ms read %d\n", (clock.nsecsElapsed() / 1e9 - start) * 1000, int(out.size()));
        return ok;
    }
};

struct Stats {
    int n = 0;
    double wall = 0, wire = 0, cpu = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int repeat = 10;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--repeat")));
    if (at > 0 && at + 1 < args.size())
        repeat = qMax(1, args[at + 1].toInt());

    SimProcess sim;
    const QString si10 = WriteImage(sim.Dir(), QStringLiteral("si10.bin"), SyntheticImage(10, 7773810, 64));
    const QString siac = WriteImage(sim.Dir(), QStringLiteral("siac.bin"), SyntheticImage(10, 8132278, 64));
    const bool swap = args.contains(QStringLiteral("--swap"));
    const QString first = swap ? QStringLiteral("10:8132278:") + siac : QStringLiteral("10:7773810:") + si10;
    const QString second = swap ? QStringLiteral("10:7773810:") + si10 : QStringLiteral("10:8132278:") + siac;
    if (!sim.StartSi({QStringLiteral("--card"), first, QStringLiteral("--card"), second, QStringLiteral("--repeat"), QString::number(repeat),
                      QStringLiteral("--interval-ms"), QStringLiteral("200"), QStringLiteral("--wire-baud"),
                      QString::number(kBaud)})) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(VarnelSimPath()));
        return 1;
    }

    RecordingOwner owner;
    CountingPort port;
    port.clock.start();
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = sim.Dir() + QStringLiteral("/bench.ini");
    a.AComport = &port;
    auto d = TBaseChipTreiber::Create<TSITreiber>(a);
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->aktDevice.DeviceName = sim.Link();

    Stats stats[2];
    int done = 0, errors = 0;
    std::function<void()> finished = [] {};
    owner.onMessage = [&](int msg) {
        if (msg == WM_CHIPERROR) {
            ++errors;
            port.inCard = false;
            finished();
            return;
        }
        if (msg != WM_CHIPREAD || d->ControlcardListe.isEmpty())
            return;
        const double end = port.clock.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - port.cpuStart;
        const auto card = std::static_pointer_cast<TSIControlCard>(d->ControlcardListe.first());
        Stats& s = stats[card->ChipNr == 8132278 ? 1 : 0];
        if (port.trace)
            std::fprintf(stderr, "card %d queued +%.1f ms, %lld bytes\n", card->ChipNr, (end - port.start) * 1000,
                         (long long)port.bytes);
        ++s.n;
        s.wall += end - port.start;
        s.wire += double(port.bytes) * kByteSec;
        s.cpu += cpu;
        port.inCard = false;
        port.prevLast = 0;
        d->ControlcardListe.clear();
        RunQuietly([&] { d->SetSignal(true); });
        ++done;
        finished();
    };

    const bool started = RunQuietly([&] {
        d->InitComPort(sim.Link());
        d->PresetComPort();
        d->StartLeseStation();
        d->CheckAutosend();
        TPostenDaten pd;
        d->ReadPostenDaten(pd);
    });
    if (!started) {
        std::fprintf(stderr, "station did not start\n");
        return 1;
    }
    // A plain event loop, as the station program runs: no polling of our own.
    QEventLoop loop;
    QTimer::singleShot(120000 + repeat * 2000, &loop, &QEventLoop::quit);
    finished = [&] {
        if (done + errors >= 2 * repeat)
            loop.quit();
    };
    loop.exec();

    std::printf("%-22s %5s %10s %10s %10s %10s\n", "card", "n", "wall ms", "wire ms", "overhead", "cpu/wall");
    const char* names[2] = {"SICard 10, 64 punches", "SIAC, 64 punches"};
    for (int i = 0; i < 2; ++i) {
        const Stats& s = stats[i];
        if (s.n == 0)
            continue;
        std::printf("%-22s %5d %10.1f %10.1f %9.2f%% %9.2f%%\n", names[i], s.n, 1000 * s.wall / s.n,
                    1000 * s.wire / s.n, 100 * (s.wall - s.wire) / s.wire, 100 * s.cpu / s.wall);
    }
    if (errors)
        std::printf("read errors: %d\n", errors);
    RunQuietly([&] { d->ClosePort(); });
    return errors ? 1 : 0;
}
