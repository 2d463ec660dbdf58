// Read-out against the wire for every Emit reader that reports cards on its
// own: the 250 reader and the MTR at 9600 baud, the ECU (text frames) at
// 115200 baud, each through the device simulator pacing every byte at the
// reader's speed. Per card, the wall time from the first byte of the card
// message on the line to the card queued by the driver is compared with the
// pure wire time of the bytes that crossed the line meanwhile.
//
//   cmake --build build --target bench_emit_readout varnel-sim
//   build/bench/bench_emit_readout [--repeat N]      (default 10 cards each)

#include "tools/SimProcess.h"

#include "chip/emit/EmitTreiber.h"
#include "chip/emit/EmitTypes.h"
#include "platform/SerialComPort.h"
#include "platform/SilentAbort.h"
#include "support/EmitReader.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real port, counting what crosses it while a card comes in. The line is
// quiet between cards (the simulator waits its interval), so the first bytes
// read while no card is under way start the next one.
class CountingPort : public SerialComPort {
public:
    const bool trace = qEnvironmentVariableIsSet("BENCH_TRACE"); // per-read timeline on stderr
    QElapsedTimer clock;
    double byteSec = 10.0 / 9600;
    double lastByte = 0; // when the last bytes read so far were complete
    bool armed = false; // the reader has started; what comes now is a card
    bool inCard = false;
    double start = 0;
    double cpuStart = 0;
    qint64 bytes = 0;
    int writes = 0;

    bool Write(const QByteArray& b) override
    {
        if (inCard) {
            bytes += b.size();
            ++writes;
            if (trace)
                std::fprintf(stderr, "  +%.1f ms write %d\n", (clock.nsecsElapsed() / 1e9 - start) * 1000, int(b.size()));
        }
        return SerialComPort::Write(b);
    }
    bool ReadAvailable(QByteArray& out) override
    {
        const bool ok = SerialComPort::ReadAvailable(out);
        if (!ok || out.isEmpty() || !armed)
            return ok;
        if (!inCard) {
            inCard = true;
            // The first of these bytes began that many byte times ago.
            start = clock.nsecsElapsed() / 1e9 - double(out.size()) * byteSec;
            cpuStart = cpuSeconds();
            bytes = 0;
            writes = 0;
        }
        bytes += out.size();
        lastByte = clock.nsecsElapsed() / 1e9;
        if (trace)
            std::fprintf(stderr, "  +%.1f ms read %d\n", (lastByte - start) * 1000, int(out.size()));
        return ok;
    }
};

struct Reader {
    const char* name;
    quint8 type;
};

const Reader kReaders[] = {{"250 reader", 0}, {"MTR", 1}, {"ECU (text frames)", 5}};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--repeat")));
    const int repeat = at > 0 && at + 1 < args.size() ? qMax(1, args[at + 1].toInt()) : 10;

    // A full card: 50 punches, a minute apart.
    QStringList punches;
    for (int i = 1; i <= 49; ++i)
        punches << QStringLiteral("%1/%2").arg(30 + i).arg(60 * i);
    punches << QStringLiteral("250/3000");
    const QString card = QStringLiteral("208560:") + punches.join(QLatin1Char(','));

    std::printf("goal: wall within 2 %% of the wire time\n");
    std::printf("%-20s %7s %4s %10s %10s %9s %9s %9s %9s\n", "reader", "baud", "n", "wall ms", "wire ms", "over",
                "max over", "own ms", "cpu/wall");
    int errors = 0;
    for (const Reader& r : kReaders) {
        const int baud = EmitBaudRate(r.type);
        SimProcess sim;
        if (!sim.Start(QStringLiteral("emit"),
                       {QStringLiteral("--type"), QString::number(r.type), QStringLiteral("--card"), card,
                        QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--interval-ms"),
                        QStringLiteral("300"), QStringLiteral("--wire-baud"), QString::number(baud)})) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(VarnelSimPath()));
            return 1;
        }
        RecordingOwner owner;
        RecordingLed led;
        CountingPort port;
        port.byteSec = 10.0 / baud;
        port.clock.start();
        port.SetDeviceName(sim.Link());
        auto d = CreateEmitReader(r.type, owner, port, led, sim.Dir() + QStringLiteral("/bench.ini"));

        int n = 0, reads = 0;
        double wall = 0, wire = 0, cpu = 0, own = 0;
        std::vector<double> over; // per card, in % of its wire time
        QEventLoop loop;
        owner.onMessage = [&](int msg) {
            if (msg == WM_CHIPERROR) {
                ++errors;
                port.inCard = false;
            } else if (msg == WM_CHIPREAD && !d->ControlcardListe.isEmpty()) {
                const double end = port.clock.nsecsElapsed() / 1e9;
                if (port.inCard) { // not a card that came before the count began
                    ++n;
                    wall += end - port.start;
                    wire += double(port.bytes) * port.byteSec;
                    over.push_back(100 * (end - port.start - double(port.bytes) * port.byteSec)
                                   / (double(port.bytes) * port.byteSec));
                    cpu += cpuSeconds() - port.cpuStart;
                    own += end - port.lastByte;
                }
                port.inCard = false;
                d->ControlcardListe.clear();
            } else {
                return;
            }
            if (++reads >= repeat)
                loop.quit();
        };
        if (!RunQuietly([&] { d->StartLeseStation(); })) {
            std::fprintf(stderr, "%s did not start\n", r.name);
            return 1;
        }
        // What the start exchanged is over before the first card's interval ends.
        QTimer::singleShot(150, &loop, [&] { port.armed = true; });
        QTimer::singleShot(60000 + repeat * 3000, &loop, &QEventLoop::quit);
        loop.exec();
        RunQuietly([&] { d->ClosePort(); });
        if (n == 0) {
            std::printf("%-20s %7d %4d (not read)\n", r.name, baud, 0);
            continue;
        }
        // The median card: one card held up by the loaded machine says
        // little about the reader (the worst is beside it).
        std::sort(over.begin(), over.end());
        std::printf("%-20s %7d %4d %10.1f %10.1f %8.2f%% %8.2f%% %9.2f %8.2f%%\n", r.name, baud, n, 1000 * wall / n,
                    1000 * wire / n, over[over.size() / 2], over.back(), 1000 * own / n, 100 * cpu / wall);
        std::fflush(stdout);
    }
    if (errors)
        std::printf("read errors: %d\n", errors);
    return errors ? 1 : 0;
}
