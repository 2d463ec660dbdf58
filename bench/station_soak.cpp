// Soak of the whole station: N cards from the SPORTident simulator at zero
// wire time through the station window (offscreen), its card workflow and
// journal, over the link to varnel-server on 127.0.0.1. Each card goes in
// when the station has acknowledged the previous one. Checks that every card
// reached the server exactly once and that the station's journal holds all
// of them; reports cards per minute, the journal's cost per card and the
// station's peak memory at card 1,000 and at the end.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_station_soak [N=10000]
#include "app/VNWindowsMainForm.h"
#include "app/WidgetUiHooks.h"
#include "platform/IniFile.h"
#include "platform/SettingsPaths.h"
#include "tools/SiCardImages.h"
#include "tools/SimProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Returns a /proc/self/status field in kB. For the key "VmHWM:" and the line "VmHWM:   51234 kB",
// it trims the text after the key and returns 51234. It returns -1 when the file cannot be read or
// the key is absent.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Same JSON Lines reader: blank lines are skipped, and a line that does not parse gives an empty
// object.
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

int fail(const char* what)
{
    std::fprintf(stderr, "station_soak: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the default must be set
    // before it; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallWidgetUiHooks();
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    if (n < 1)
        return fail("N must be positive");
    QTemporaryDir dir;
    // The override must be in place before the window is built, so the station reads and writes
    // its settings inside the temporary directory.
    SettingsPaths::SetSettingsDirOverride(dir.filePath(QStringLiteral("settings")));
    const quint16 base = quint16(30000 + 20 * QRandomGenerator::system()->bounded(1000));

    // The server.
    QProcess server;
    const QString serverJournal = dir.filePath(QStringLiteral("server.jsonl"));
    server.start(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-server/varnel-server"),
                 {"--password", "soak", "--discovery-port-base", QString::number(base), "--journal", serverJournal});
    // Any complete line on the server's stdout counts as started; the wait also ends if the server
    // stops.
    if (!server.waitForStarted(10000) || !WaitFor([&] { return server.canReadLine() || server.state() != QProcess::Running; }, 10000))
        return fail("varnel-server did not start");

    // The read-out station, fed one card after each acknowledgement.
    QProcess sim;
    const QString link = dir.filePath(QStringLiteral("si"));
    sim.start(VarnelSimPath(), {"si", "--link", link, "--interval-ms", "0", "--wire-baud", "0", "--station-ms", "0"});
    QByteArray simOut;
    if (!sim.waitForStarted(10000) || !WaitFor([&] {
            simOut += sim.readAllStandardOutput();
            return simOut.contains("READY");
        }, 10000))
        return fail("varnel-sim did not start");

    // The settings file carries the same base name as o.ProgramFile below.
    const QString ini = dir.filePath(QStringLiteral("settings/Cfg/bench_station_soak.ini"));
    QDir().mkpath(dir.filePath(QStringLiteral("settings/Cfg")));
    IniFile(ini).WriteString(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Soak"));
    IniFile(ini).WriteString(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("soak"));
    IniFile(ini).WriteString(QStringLiteral("VNWindowsMainForm_ChipSystem"), QStringLiteral("Port"), link);

    TStationOptions o;
    o.ProgramFile = dir.filePath(QStringLiteral("bench_station_soak"));
    o.LanguageFile = QStringLiteral(VARNEL_SOURCE_DIR "/data/varnel-station.MLF");
    o.Ports = {link};
    o.Link.DiscoveryTargets = QStringLiteral("127.0.0.1");
    o.Link.DiscoveryPortBase = base;
    o.Link.DiscoveryTimeoutMs = 1000;
    o.Link.ConnectDelayMs = 200;
    TVNWindowsMainForm w(std::move(o));
    if (!w.Started())
        return fail("the station did not start");
    w.show();
    // The link counts as connected once the server's name is known.
    if (!WaitFor([&] { return !w.ServerLink()->Servername.isEmpty(); }, 30000))
        return fail("no server connection");

    // A single image file is rewritten for every card; the next card goes in only after the
    // previous one was acknowledged.
    const QString image = dir.filePath(QStringLiteral("card.bin"));
    int inserted = 0, acked = 0;
    long peakAt1000 = -1, rssAt1000 = -1;
    qint64 msAt1000 = 0;
    QElapsedTimer clock;
    auto insertNext = [&] {
        // Card numbers run 1000001, 1000002, and so on; with N = 10000 the last is 1010000. All
        // are distinct, so the server's distinct count must equal N.
        const qint64 number = 1000001 + inserted;
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        f.write(SyntheticImage(9, number));
        f.close();
        sim.write(QStringLiteral("insert 9:%1:%2\n").arg(number).arg(image).toUtf8());
        ++inserted;
    };
    static const QRegularExpression ackLine(QStringLiteral("^ACK (\\d+)$"));
    QObject::connect(&sim, &QProcess::readyReadStandardOutput, [&] {
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (!ackLine.match(line).hasMatch())
                continue;
            ++acked;
            // At the thousandth ACK, peak memory, current memory and elapsed time are kept as a
            // baseline, so the report can show growth and a rate without startup.
            if (acked == 1000) {
                peakAt1000 = statusKb("VmHWM:");
                rssAt1000 = statusKb("VmRSS:");
                msAt1000 = clock.elapsed();
            }
            if (inserted < n)
                insertNext();
        }
    });
    // The clock starts right before the first insert; after that the chain runs from the ACK
    // handler.
    clock.start();
    insertNext();
    // Generous: a stuck card ends the run instead of hanging it.
    int lastAcked = -1;
    QElapsedTimer stall;
    stall.start();
    while (acked < n) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (acked != lastAcked) {
            lastAcked = acked;
            stall.restart();
        } else if (stall.elapsed() > 20000) {
            // After 20 s without a new ACK, the run ends and prints the text of the fld_ChipClub
            // label, if the window has one.
            const auto* club = w.findChild<QLabel*>(QStringLiteral("fld_ChipClub"));
            std::fprintf(stderr, "station_soak: stuck after %d cards: %s\n", acked, club ? qPrintable(club->text()) : "");
            return 1;
        }
    }
    const qint64 ms = clock.elapsed();
    // Memory is read before the pause below, so the figures belong to the card loop.
    const long peakEnd = statusKb("VmHWM:"), rssEnd = statusKb("VmRSS:");
    // WaitFor on a condition that is never true spends the full 500 ms, giving the last answers
    // time to reach the journals.
    WaitFor([] { return false; }, 500);

    // Every card once at the server, every card and answer in the journal.
    QSet<int> atServer;
    int serverCards = 0, repeats = 0;
    for (const QJsonObject& l : jsonLines(serverJournal))
        if (l.value("event").toString() == QLatin1String("card")) {
            ++serverCards;
            repeats += l.value("repeat").toBool();
            atServer.insert(l.value("ChipNr").toInt());
        }
    int journalCards = 0, journalAnswers = 0;
    for (const QJsonObject& l : jsonLines(w.Workflow()->Journal().CurrentFile())) {
        journalCards += l.value("event").toString() == QLatin1String("card");
        journalAnswers += l.value("event").toString() == QLatin1String("answer");
    }
    // The second rate leaves out the first 1000 cards. For example, 10000 cards in 300 s with card
    // 1000 at 40 s give 9000 × 60000 / 260000 ≈ 2077 cards/min; the rate is 0 when N ≤ 1000.
    std::printf("cards %d in %.1f s: %.0f cards/min (from card 1000 on: %.0f cards/min)\n", n, ms / 1000.0,
                n * 60000.0 / qMax<qint64>(ms, 1),
                n > 1000 ? (n - 1000) * 60000.0 / qMax<qint64>(ms - msAt1000, 1) : 0.0);
    std::printf("server: %d card lines, %lld distinct, %d repeats; station journal: %d cards, %d answers\n", serverCards,
                qint64(atServer.size()), repeats, journalCards, journalAnswers);
    // The memory line is printed only when card 1000 was reached and its status was readable.
    if (peakAt1000 >= 0)
        std::printf("station memory: peak %ld kB at card 1000, %ld kB at card %d (growth %ld kB); rss %ld -> %ld kB\n",
                    peakAt1000, peakEnd, n, peakEnd - peakAt1000, rssAt1000, rssEnd);
    // Besides exact counts, the peak may grow by less than 5 × 1024 kB after card 1000; that test
    // is skipped when there is no baseline.
    const bool ok = serverCards == n && atServer.size() == n && repeats == 0 && journalCards == n && journalAnswers == n
                    && (peakAt1000 < 0 || peakEnd - peakAt1000 < 5 * 1024);
    std::printf("%s\n", ok ? "OK" : "FAILED");
    server.kill();
    sim.kill();
    server.waitForFinished(5000);
    sim.waitForFinished(5000);
    return ok ? 0 : 1;
}
