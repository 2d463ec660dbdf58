// CPU cost of waiting for an answer: a station that never answers makes the
// exchange wait three full timeouts. Reports the process's CPU time against the
// wall time; the goal is under 2 % of one core.
//
//   ./build/bench/bench_sendandwait_cpu [timeout-seconds]

#include "chip/BaseChipTreiber.h"
#include "platform/AppPaths.h"
#include "platform/SerialComPort.h"
#include "support/PtyStation.h"
#include "support/Recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

// The driver's hooks are stubbed so that SendAndWait runs with no station logic; only
// ProcessReceivedBytes does any work.
class SilentTreiber : public TBaseChipTreiber {
public:
    explicit SilentTreiber(const TChipTreiberArgs& a) : TBaseChipTreiber(a) {}
    bool InitStation() override { return true; }
    void DoIdle() override {}
    bool HandleMessage(const QByteArray&) override { return false; }
    bool CheckMessage(const QByteArray&) override { return true; }
    void PresetComPort() override {}
    void ResetChipSystem() override {}
    void ProcessReceivedBytes(bool, const QByteArray& data) override
    {
        // Each received byte becomes its own one-byte entry in CmdLIste.
        for (char c : data)
            CmdLIste << QByteArray(1, c);
    }
};

double cpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The default is 2 seconds; atoi yields 0 on non-numeric input, and quint16 wraps negative
    // values.
    const int timeout = argc > 1 ? atoi(argv[1]) : 2;
    QTemporaryDir dir;
    AppPaths::SetDataSearchDirs({dir.path()});
    PtyStation station; // never answers
    SerialComPort port;
    port.SetDeviceName(station.DevicePath());
    RecordingOwner owner;
    auto d = TBaseChipTreiber::Create<SilentTreiber>(
        TChipTreiberArgs{&owner, dir.filePath("bench.ini"), &port, nullptr, 1, false});
    d->TImeOutSek = quint16(timeout);

    QByteArray answer;
    // CPU and wall time bracket only SendAndWait, so setting up the pty and driver is not counted.
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    d->SendAndWait("\x02q\x03", answer);
    const double wallS = double(wall.elapsed()) / 1000.0;
    const double cpuS = cpuSeconds() - cpu0;
    // attempts is the size of what the PtyStation recorded as received; for example, 0.03 s of CPU
    // over 6 s of wall prints 0.500 %.
    std::printf("attempts=%lld wall=%.3f s cpu=%.4f s cpu/wall=%.3f %%\n",
                static_cast<long long>(station.Received().size()), wallS, cpuS, 100.0 * cpuS / wallS);
    return 0;
}
