// The station program as a process: its demo brings up a simulator and a
// server and takes them down again however the station ends, and a script's
// kill -INT or kill -TERM closes the window the normal way.

#include "support/EventWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kStation = QStringLiteral(VARNEL_BINARY_DIR "/src/varnel-station");

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    return env;
}

// Children of a process, from /proc (every thread's list).
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> result;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/children")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& word : f.readAll().split(' '))
                if (!word.trimmed().isEmpty())
                    result << word.trimmed().toLongLong();
    }
    return result;
}

// A process that has ended (a zombie waiting for an init that does not reap
// counts as ended).
bool gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

struct Demo {
    QProcess station;
    QByteArray out;
    QString port; // the simulator's link

    bool Start(const QStringList& args)
    {
        station.setProcessEnvironment(offscreen());
        station.setProcessChannelMode(QProcess::SeparateChannels);
        station.start(kStation, args);
        if (!station.waitForStarted(10000))
            return false;
        return WaitFor("demo: server on", 60000);
    }
    bool WaitFor(const QByteArray& text, int timeoutMs)
    {
        return WaitUntil([&] {
            out += station.readAllStandardOutput();
            station.readAllStandardError();
            return out.contains(text) || station.state() == QProcess::NotRunning;
        }, timeoutMs) && out.contains(text);
    }
    QString Port() const
    {
        const QByteArray line = out.mid(out.indexOf("demo: server on")).split('\n').first();
        const QByteArray tail = line.mid(line.indexOf(" on /") + 4);
        return QString::fromUtf8(tail.left(tail.indexOf(';')));
    }
    ~Demo()
    {
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(5000);
        }
    }
};

} // namespace

TEST(StationDemo, AnswersDemoCardsAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        QStringList args;
        int signal;
        bool waitForAnswer;
    };
    // SIGTERM takes the path of the close button; SIGKILL gives the station no
    // chance at all, so the children must notice by themselves.
    for (const Case& c : {Case{"closed", {QStringLiteral("--demo")}, SIGTERM, true},
                          Case{"killed", {QStringLiteral("--demo"), QStringLiteral("emit")}, SIGKILL, false}}) {
        SCOPED_TRACE(c.name);
        Demo demo;
        ASSERT_TRUE(demo.Start(c.args)) << demo.out.constData();
        const QList<qint64> children = childrenOf(demo.station.processId());
        ASSERT_EQ(children.size(), 2) << "simulator and server";
        const QString port = demo.Port();
        ASSERT_TRUE(QFileInfo(port).isSymLink()) << port.toStdString();
        if (c.waitForAnswer) // finding, pairing and the first card take a while
            EXPECT_TRUE(demo.WaitFor("demo: answer: ", 120000)) << demo.out.constData();

        ::kill(pid_t(demo.station.processId()), c.signal);
        ASSERT_TRUE(demo.station.waitForFinished(20000));
        if (c.signal == SIGTERM) {
            EXPECT_EQ(demo.station.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(demo.station.exitCode(), 0);
        }
        EXPECT_TRUE(WaitUntil([&] { return std::all_of(children.begin(), children.end(), gone); }, 2000))
            << "a child outlived the station";
        EXPECT_FALSE(QFileInfo(port).isSymLink()) << "the simulator's pty link is left";
    }
}

TEST(StationSignals, InterruptAndTerminateCloseTheWindowWithItsSettingsWritten)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        QTemporaryDir settings;
        QProcess station;
        station.setProcessEnvironment(offscreen());
        // As a script's background job: the signals ignored from the start.
        station.setChildProcessModifier([] {
            ::signal(SIGINT, SIG_IGN);
            ::signal(SIGTERM, SIG_IGN);
        });
        station.start(kStation, {QStringLiteral("--settings-dir"), settings.path()});
        ASSERT_TRUE(station.waitForStarted(10000));
        const QString ini = settings.filePath(QStringLiteral("Cfg/varnel-station.ini"));
        // The station writes its general settings once it is up.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(ini); }, 30000));
        ::kill(pid_t(station.processId()), sig);
        ASSERT_TRUE(station.waitForFinished(20000));
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0);
        // The window placement is written only on close.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("[VNWindowsMainForm]"));
    }
}
