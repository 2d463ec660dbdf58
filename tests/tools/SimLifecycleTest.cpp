// How the simulator starts and ends: it never takes over or removes a path it
// did not make, and the reader gets every byte before the line goes down.
// The stand-in server ends cleanly on a script's kill -INT.

#include "support/EventWait.h"
#include "support/Ports.h"
#include "support/ServerProcess.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Runs `varnel-sim ARGS` to its end; exit code (-1: did not end) and stderr.
std::pair<int, QString> runSim(const QStringList& args)
{
    QProcess p;
    p.start(VarnelSimPath(), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(SimLifecycle, NeverTakesOverAPathItDidNotMake)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("precious"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();

    // A regular file, a link to someone's file, a dangling link, and the link
    // of a simulator that is still running.
    const QString file = target;
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dangling));
    SimProcess running;
    ASSERT_TRUE(running.StartSi({}));
    const QString runningTarget = QFileInfo(running.Link()).symLinkTarget();

    for (const QString& path : {file, link, dangling, running.Link()}) {
        SCOPED_TRACE(path.toStdString());
        const QString before = QFileInfo(path).symLinkTarget();
        for (const char* command : {"si", "emit"}) {
            const auto [rc, err] = runSim({QLatin1String(command), QStringLiteral("--link"), path});
            EXPECT_EQ(rc, 1) << command;
            EXPECT_TRUE(err.contains(QStringLiteral("exists"))) << err.toStdString();
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), before) << "the path was changed";
        }
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QFileInfo(running.Link()).symLinkTarget(), runningTarget);
}

TEST(SimLifecycle, LeavesALinkAloneThatWasReplacedWhileItRan)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    const QString other = sim.Dir() + QStringLiteral("/other");
    QFile(other).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::remove(sim.Link()));
    ASSERT_TRUE(QFile::link(other, sim.Link()));
    sim.Stop();
    EXPECT_EQ(QFileInfo(sim.Link()).symLinkTarget(), other);
}

TEST(SimLifecycle, ExitWhenDoneLetsTheReaderHaveTheLastCard)
{
    // The 250 reader sends its cards unasked; the simulator ends right after
    // the last one and must not hang up before the reader has read it.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("emit"));
    QProcess sim;
    sim.start(VarnelSimPath(), {QStringLiteral("emit"), QStringLiteral("--link"), link, QStringLiteral("--type"),
                                QStringLiteral("0"), QStringLiteral("--interval-ms"), QStringLiteral("1500"),
                                QStringLiteral("--card"), QStringLiteral("204512:12:24:0/0,31/312,250/1290"),
                                QStringLiteral("--card"), QStringLiteral("210033:30:23:0/0,31/280,250/1102"),
                                QStringLiteral("--exit-when-done")});
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink(); }, 10000));
    QProcess tool;
    tool.start(VarnelToolPath(), {QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("emit"),
                                  QStringLiteral("--emit-type"), QStringLiteral("0"), QStringLiteral("--port"), link,
                                  QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--timeout"),
                                  QStringLiteral("60")});
    ASSERT_TRUE(tool.waitForFinished(90000));
    ASSERT_TRUE(sim.waitForFinished(20000));
    EXPECT_EQ(sim.exitCode(), 0);
    QList<qint64> numbers;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QJsonObject card = o.contains(QStringLiteral("card")) ? o[QStringLiteral("card")].toObject() : o;
        if (card.contains(QStringLiteral("ChipNr")))
            numbers << card[QStringLiteral("ChipNr")].toInteger();
    }
    EXPECT_EQ(numbers, (QList<qint64>{204512, 210033}));
    EXPECT_FALSE(QFileInfo(link).isSymLink() || QFileInfo::exists(link)) << "the simulator removes its link";
}

TEST(ServerSignals, EndsCleanlyOnInterruptAndTerminateEvenWhenStartedWithThemIgnored)
{
    // A script's background job starts with SIGINT ignored; the server must
    // still end on kill -INT, with its journal complete.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        QProcess server;
        server.setChildProcessModifier([] {
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGTERM, SIG_IGN);
        });
        server.start(VarnelServerPath(),
                     {QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--discovery-port-base"),
                      QString::number(DiscoveryPortBase()), QStringLiteral("--journal"), dir.filePath(QStringLiteral("j.jsonl"))});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(WaitUntil([&] {
            out += server.readAllStandardOutput();
            return out.contains("listening");
        }, 20000));
        ::kill(pid_t(server.processId()), sig);
        ASSERT_TRUE(server.waitForFinished(10000));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0);
        QFile journal(dir.filePath(QStringLiteral("j.jsonl")));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        EXPECT_TRUE(journal.readAll().endsWith('\n'));
    }
}
