// Ten stations against one server: ten varnel-station processes (offscreen),
// each with its own SPORTident simulator, all connected to one varnel-server
// on 127.0.0.1. Each station gets K cards of its own (distinct numbers), the
// next when the station has acknowledged the previous one. Checks that every
// card reached the server exactly once and that every station journalled an
// answer for each of its cards; reports cards per minute over all stations
// and the server's CPU time per card (from /proc, over the card phase).
//
//   cmake --build build --target bench_station_scale varnel-station varnel-sim varnel-server
//   build/bench/bench_station_scale [STATIONS=10] [K=100]

#include "tools/SiCardImages.h"
#include "tools/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Parses a JSON Lines file into objects, one per non-blank line. A file that cannot be opened
// gives an empty list, and a line that is not a JSON object gives an empty object, so that line
// matches no event.
QList<QJsonObject> jsonLines(const QString& path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.trimmed().size() > 0)
                out << QJsonDocument::fromJson(line).object();
        }
    return out;
}

// Adds 1 for each line whose "event" equals event and 0 for every other line. The file is parsed
// afresh on each call, so polling always sees the journal as it is now.
int countEvents(const QString& path, const char* event)
{
    int n = 0;
    for (const QJsonObject& l : jsonLines(path))
        n += l.value("event").toString() == QLatin1String(event);
    return n;
}

// utime + stime of a process, in seconds.
double cpuOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Fields after the command name in parentheses; utime and stime are 14 and 15.
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Clock ticks become seconds through the kernel's tick rate; for example, 250 ticks at 100 per
    // second give 2.5 s.
    return double(rest.value(11).toLongLong() + rest.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

int fail(const char* what)
{
    std::fprintf(stderr, "station_scale: %s\n", what);
    return 1;
}

// Per-station state: its simulator and station processes, the simulator output gathered while
// waiting for READY, and how many cards went in and came back acknowledged. Each is held through
// unique_ptr, so the raw pointer captured by its ACK handler stays valid while the vector grows.
struct Station {
    int index = 0;
    QString dir;
    QProcess sim;
    QProcess station;
    QByteArray simOut;
    int inserted = 0, acked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    const int k = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    // The bounds keep card numbers distinct. Station s uses 1000000 + s·10000 + 1 up to + K, so K
    // ≤ 9999 keeps one station's range from reaching the next, and s ≤ 98 keeps every number at or
    // below 1999999.
    if (stations < 1 || stations > 99 || k < 1 || k > 9999)
        return fail("STATIONS in 1..99, K in 1..9999");
    QTemporaryDir dir;
    // Picks a random discovery port base from 30000 to 49980 in steps of 20.
    const quint16 base = quint16(30000 + 20 * QRandomGenerator::system()->bounded(1000));

    QProcess server;
    const QString serverJournal = dir.filePath(QStringLiteral("server.jsonl"));
    server.start(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-server/varnel-server"),
                 {"--bind", "127.0.0.1", "--password", "scale", "--discovery-port-base", QString::number(base),
                  "--journal", serverJournal});
    // The server counts as up once its journal file exists; the wait also ends if the server stops
    // running.
    if (!server.waitForStarted(10000) || !WaitFor([&] { return QFile::exists(serverJournal) || server.state() != QProcess::Running; }, 10000))
        return fail("varnel-server did not start");

    std::vector<std::unique_ptr<Station>> all;
    for (int s = 0; s < stations; ++s) {
        auto st = std::make_unique<Station>();
        st->index = s;
        st->dir = dir.filePath(QStringLiteral("station%1").arg(s));
        // Each station gets its own settings tree and its own simulator link inside the temporary
        // directory.
        QDir().mkpath(st->dir + QStringLiteral("/settings/Cfg"));
        const QString link = st->dir + QStringLiteral("/si");
        st->sim.start(VarnelSimPath(), {"si", "--link", link, "--interval-ms", "0", "--wire-baud", "0", "--station-ms", "0"});
        // READY may arrive split across reads, so output is collected in simOut before it is
        // searched.
        if (!st->sim.waitForStarted(10000) || !WaitFor([&] {
                st->simOut += st->sim.readAllStandardOutput();
                return st->simOut.contains("READY");
            }, 20000))
            return fail("varnel-sim did not start");
        QFile ini(st->dir + QStringLiteral("/settings/Cfg/varnel-station.ini"));
        ini.open(QIODevice::WriteOnly);
        // Stations are named Ziel 1 to Ziel N, share the server's password and read cards from
        // their own simulator link.
        ini.write(QStringLiteral("[Settings]\nName=Ziel %1\nPassword=scale\nChipSystem=1\n"
                                 "[VNWindowsMainForm_ChipSystem]\nPort=%2\n")
                      .arg(s + 1)
                      .arg(link)
                      .toUtf8());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        st->station.setProcessEnvironment(env);
        st->station.setStandardOutputFile(st->dir + QStringLiteral("/station.log"));
        // stdout and stderr both go to station.log; stderr opens in append mode so it does not
        // truncate what stdout writes.
        st->station.setStandardErrorFile(st->dir + QStringLiteral("/station.log"), QIODevice::Append);
        st->station.start(QStringLiteral(VARNEL_BINARY_DIR "/src/varnel-station"),
                          {"--settings-dir", st->dir + QStringLiteral("/settings"), "--port", link, "--discovery",
                           "127.0.0.1", "--discovery-port-base", QString::number(base)});
        if (!st->station.waitForStarted(10000))
            return fail("varnel-station did not start");
        all.push_back(std::move(st));
    }
    // Connected: one handshake per station in the server's journal.
    if (!WaitFor([&] { return countEvents(serverJournal, "handshake") >= stations; }, 120000))
        return fail("not every station connected");

    static const QRegularExpression ackLine(QStringLiteral("^ACK (\\d+)$"));
    auto insertNext = [&](Station& st) {
        // SICard 9 numbers: 1,0SS,KKK for station SS, card KKK.
        const qint64 number = 1000000 + qint64(st.index) * 10000 + st.inserted + 1;
        // Images alternate between card0.bin and card1.bin, so writing one never touches the file
        // named in the insert just before.
        const QString image = WriteImage(st.dir, QStringLiteral("card%1.bin").arg(st.inserted % 2), SyntheticImage(9, number));
        st.sim.write(QStringLiteral("insert 9:%1:%2\n").arg(number).arg(image).toUtf8());
        ++st.inserted;
    };
    int ackedAll = 0;
    for (auto& p : all) {
        Station* st = p.get();
        // A simulator's ACK line advances only its own station: it counts the ack there and in
        // ackedAll, then inserts that station's next card until K have gone in. Stations therefore
        // move on independently of each other.
        QObject::connect(&st->sim, &QProcess::readyReadStandardOutput, [&, st] {
            while (st->sim.canReadLine()) {
                const QString line = QString::fromUtf8(st->sim.readLine()).trimmed();
                if (!ackLine.match(line).hasMatch())
                    continue;
                ++st->acked;
                ++ackedAll;
                if (st->inserted < k)
                    insertNext(*st);
            }
        });
        // Drops output already buffered, so lines from before the handler was connected are never
        // counted as ACKs.
        st->sim.readAllStandardOutput();
    }
    // Server CPU is sampled just before the first insert and again after the answers, which leaves
    // startup and handshakes out of the per-card figure.
    const double serverCpu0 = cpuOf(server.processId());
    QElapsedTimer clock;
    clock.start();
    // One card per station starts each chain; every further insert comes from the ACK handler.
    for (auto& p : all)
        insertNext(*p);
    const int total = stations * k;
    int last = -1;
    QElapsedTimer stall;
    stall.start();
    // The loop ends when all cards are acknowledged, or when ackedAll has not moved for 60 s; in
    // that case the run goes on to report what did arrive.
    while (ackedAll < total) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (ackedAll != last) {
            last = ackedAll;
            stall.restart();
        } else if (stall.elapsed() > 60000) {
            std::fprintf(stderr, "station_scale: stuck after %d of %d cards\n", ackedAll, total);
            break;
        }
    }
    // Elapsed time stops at the last ACK, so the answer wait below is not part of the rate.
    const qint64 ms = clock.elapsed();
    // The last answers reach the stations' journals just after their ACKs.
    auto answers = [&] {
        int n = 0;
        for (auto& p : all) {
            QDirIterator it(p->dir + QStringLiteral("/settings"), {QStringLiteral("*.jsonl")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                n += countEvents(it.next(), "answer");
        }
        return n;
    };
    // The wait's result is not checked: answers() is counted again below, and a shortfall shows up
    // as FAILED.
    WaitFor([&] { return answers() >= total; }, 30000);
    const double serverCpu = cpuOf(server.processId()) - serverCpu0;

    QHash<int, int> atServer;
    int serverCards = 0, repeats = 0;
    for (const QJsonObject& l : jsonLines(serverJournal))
        if (l.value("event").toString() == QLatin1String("card")) {
            ++serverCards;
            repeats += l.value("repeat").toBool();
            // Counting per ChipNr instead of keeping a set lets twice find numbers the server
            // recorded more than once.
            ++atServer[l.value("ChipNr").toInt()];
        }
    int twice = 0;
    for (const int c : std::as_const(atServer))
        twice += c > 1;
    const int answered = answers();
    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf("machine: %ld cores, load %s", sysconf(_SC_NPROCESSORS_ONLN), load.readAll().constData());
    std::printf("%d stations x %d cards = %d in %.1f s: %.0f cards/min together\n", stations, k, ackedAll, ms / 1000.0,
                ackedAll * 60000.0 / qMax<qint64>(ms, 1));
    std::printf("server: %d card lines, %lld distinct, %d repeats, %d numbers more than once; stations journalled %d "
                "answers\n",
                serverCards, qint64(atServer.size()), repeats, twice, answered);
    std::printf("server CPU: %.2f s for %d cards = %.2f ms per card\n", serverCpu, serverCards,
                serverCards ? 1000 * serverCpu / serverCards : 0.0);
    // Success needs every card acknowledged, exactly stations × K card lines with as many distinct
    // numbers, no repeat flag, no number twice, and one journalled answer per card.
    const bool ok = ackedAll == total && serverCards == total && atServer.size() == total && repeats == 0 && twice == 0
                    && answered == total;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    // All children are asked to end first and waited for afterwards, so their shutdowns overlap;
    // any child that outlasts its wait is killed.
    for (auto& p : all) {
        p->station.terminate();
        p->sim.terminate();
    }
    for (auto& p : all) {
        if (!p->station.waitForFinished(10000))
            p->station.kill();
        if (!p->sim.waitForFinished(5000))
            p->sim.kill();
    }
    // The server is stopped last, after every station and simulator has ended.
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return ok ? 0 : 1;
}
