// Read-out against the wire for every SPORTident family: SICard 5, 6, 8, 9,
// 10 and SIAC cards through the station simulator, with the station at 38400
// and at 4800 baud (switched there by the driver's baud rate command after
// the start), the simulator pacing every byte at that speed and taking its
// reaction time before every reply. Per card, the reader's wall time is
// compared with the least the line allows: the pure wire time of the bytes
// exchanged plus the station's reaction time for each command it answered.
//
//   cmake --build build --target bench_si_readout varnel-sim
//   build/bench/bench_si_readout [--repeat N] [--station-ms MS] [--baud B]
//     (default 5 of each card, 5 ms reaction time, both speeds)
//
// Wall time runs from the first byte of the card report on the line to the
// card queued by the driver; wire time is (bytes of the report + commands +
// replies) * 10 / baud. The table gives mean times, the median card's
// overhead and the worst, and the reader's own time: from the last bytes
// read to its next command or to the card queued (the rest of the overhead
// is the line's and the simulator's latency).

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

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <sys/resource.h>

namespace {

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
    double byteSec = 10.0 / 38400;
    bool inCard = false;
    double start = 0; // seconds on clock
    double cpuStart = 0;
    qint64 bytes = 0;
    int commands = 0; // answered by the station, each after its reaction time
    char prevLast = 0;
    // The reader's own share: from the last bytes read to its next command.
    double lastRead = 0, own = 0;

    bool Write(const QByteArray& b) override
    {
        if (inCard) {
            bytes += b.size();
            own += clock.nsecsElapsed() / 1e9 - lastRead;
            // A framed command (STX ..., maybe after a wake-up 0xFF); the
            // closing ACK gets no answer.
            if (b.startsWith('\x02') || b.startsWith("\xFF\x02"))
                ++commands;
        }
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
            // The report (STX, then E5, E6 or E8 by family) may be cut
            // anywhere, even between STX and its code.
            const QByteArray seen = QByteArray(1, prevLast) + out;
            prevLast = out.back();
            qsizetype at = -1;
            for (const char code : {'\xE5', '\xE6', '\xE8'}) {
                const qsizetype i = seen.indexOf(QByteArray("\x02") + code);
                if (i >= 0 && (at < 0 || i < at))
                    at = i;
            }
            if (at < 0)
                return ok; // the removal message of the previous card
            inCard = true;
            const qsizetype k = seen.size() - at;
            // The first of these k bytes began k byte times ago.
            start = clock.nsecsElapsed() / 1e9 - double(k) * byteSec;
            cpuStart = cpuSeconds();
            bytes = k;
            commands = 0;
            own = 0;
            lastRead = clock.nsecsElapsed() / 1e9;
            if (trace)
                std::fprintf(stderr, "card start, chunk %d k %d\n", int(out.size()), int(k));
            return ok;
        }
        bytes += out.size();
        lastRead = clock.nsecsElapsed() / 1e9;
        if (trace)
            std::fprintf(stderr, "  +%.1f ms read %d\n", (lastRead - start) * 1000, int(out.size()));
        return ok;
    }
};

struct Card {
    const char* name;
    int version;
    qint64 number;
    int punches;
};

// Full cards of each family (SICard 10 and SIAC at 64 punches, as at a long event).
const Card kCards[] = {
    {"SICard 5, 30 punches", 5, 304243, 30}, {"SICard 6, 64 punches", 6, 821003, 64},
    {"SICard 8, 30 punches", 8, 2005331, 30}, {"SICard 9, 50 punches", 9, 1061511, 50},
    {"SICard 10, 64 punches", 10, 7773810, 64}, {"SIAC, 64 punches", 10, 8132278, 64},
};

struct Stats {
    int n = 0;
    double wall = 0, wire = 0, react = 0, cpu = 0, own = 0;
    std::vector<double> over; // per card, in % of wire + reaction
};

// Reads every card `repeat` times from a station at `baud`; false on a failure.
bool runAt(int baud, int repeat, int stationMs, std::map<qint64, Stats>& stats, int& errors)
{
    SimProcess sim;
    QStringList args;
    for (const Card& c : kCards) {
        const QString image = WriteImage(sim.Dir(), QStringLiteral("%1.bin").arg(c.number),
                                         SyntheticImage(c.version, c.number, c.punches));
        args << QStringLiteral("--card") << QStringLiteral("%1:%2:%3").arg(c.version).arg(c.number).arg(image);
    }
    args << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--interval-ms")
         << QStringLiteral("500") << QStringLiteral("--wire-baud") << QStringLiteral("38400")
         << QStringLiteral("--station-ms") << QString::number(stationMs);
    if (!sim.StartSi(args)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(VarnelSimPath()));
        return false;
    }

    RecordingOwner owner;
    CountingPort port;
    port.byteSec = 10.0 / baud;
    port.clock.start();
    TChipTreiberArgs a;
    a.AOwnerForm = &owner;
    a.AIniDateiName = sim.Dir() + QStringLiteral("/bench.ini");
    a.AComport = &port;
    auto d = TBaseChipTreiber::Create<TSITreiber>(a);
    d->KeepQuiet = true;
    d->IsChipsLesen = true;
    d->aktDevice.DeviceName = sim.Link();

    const int expected = repeat * int(std::size(kCards));
    int done = 0;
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
        Stats& s = stats[card->ChipNr];
        if (port.trace)
            std::fprintf(stderr, "card %d queued +%.1f ms, %lld bytes, %d commands\n", card->ChipNr,
                         (end - port.start) * 1000, (long long)port.bytes, port.commands);
        ++s.n;
        s.wall += end - port.start;
        s.wire += double(port.bytes) * port.byteSec;
        s.react += port.commands * stationMs / 1000.0;
        s.own += port.own + (end - port.lastRead);
        const double least = double(port.bytes) * port.byteSec + port.commands * stationMs / 1000.0;
        s.over.push_back(100 * (end - port.start - least) / least);
        s.cpu += cpu;
        port.inCard = false;
        port.prevLast = 0;
        d->ControlcardListe.clear();
        RunQuietly([&] { d->SetSignal(true); });
        ++done;
        finished();
    };

    // A station is found at 38400 only; 4800 is reached by switching it.
    const bool started = RunQuietly([&] {
        d->InitComPort(sim.Link());
        d->PresetComPort();
        d->StartLeseStation();
        d->CheckAutosend();
        TPostenDaten pd;
        d->ReadPostenDaten(pd);
        if (baud != 38400)
            d->PostenSwitchBps();
    });
    if (!started || port.BaudRate() != baud) {
        std::fprintf(stderr, "station did not start at %d baud\n", baud);
        return false;
    }
    // A plain event loop, as the station program runs: no polling of our own.
    QEventLoop loop;
    QTimer::singleShot(120000 + expected * 5000, &loop, &QEventLoop::quit);
    finished = [&] {
        if (done + errors >= expected)
            loop.quit();
    };
    loop.exec();
    RunQuietly([&] { d->ClosePort(); });
    return done + errors >= expected;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto intArg = [&](const char* name, int fallback) {
        const int at = int(args.indexOf(QLatin1String(name)));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int repeat = qMax(1, intArg("--repeat", 5));
    const int stationMs = qMax(0, intArg("--station-ms", 5));
    const int onlyBaud = intArg("--baud", 0);

    std::printf("station reaction time %d ms; goal: wall within 2 %% of wire + reaction\n", stationMs);
    std::printf("%-22s %6s %4s %10s %10s %10s %9s %9s %9s %9s\n", "card", "baud", "n", "wall ms", "wire ms", "react ms",
                "over", "max over", "own ms", "cpu/wall");
    int errors = 0;
    bool ok = true;
    for (const int baud : {38400, 4800}) {
        if (onlyBaud && baud != onlyBaud)
            continue;
        std::map<qint64, Stats> stats;
        ok = runAt(baud, repeat, stationMs, stats, errors) && ok;
        for (const Card& c : kCards) {
            Stats& s = stats[c.number];
            if (s.n == 0) {
                std::printf("%-22s %6d %4d (not read)\n", c.name, baud, 0);
                continue;
            }
            // The median card: one card held up by the loaded machine says
            // little about the reader (the worst is beside it).
            std::sort(s.over.begin(), s.over.end());
            std::printf("%-22s %6d %4d %10.1f %10.1f %10.1f %8.2f%% %8.2f%% %9.2f %8.2f%%\n", c.name, baud, s.n,
                        1000 * s.wall / s.n, 1000 * s.wire / s.n, 1000 * s.react / s.n, s.over[s.over.size() / 2],
                        s.over.back(), 1000 * s.own / s.n, 100 * s.cpu / s.wall);
        }
        std::fflush(stdout);
    }
    if (errors)
        std::printf("read errors: %d\n", errors);
    return ok && !errors ? 0 : 1;
}
