#pragma once
// A simulator or tool binary of this build run as a child process, with its
// stdout read line by line.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

inline QString VarnelSimPath()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sim/varnel-sim");
}
inline QString VarnelToolPath()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-tool/varnel-tool");
}

// Runs the event loop until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class SimProcess {
public:
    explicit SimProcess(const QString& program = VarnelSimPath()) : program_(program) {}
    ~SimProcess() { Stop(); }

    // Starts `varnel-sim COMMAND --link <tmp>/COMMAND ARGS` and waits for READY.
    bool Start(const QString& command, const QStringList& args)
    {
        link_ = dir_.filePath(command);
        proc_.setProgram(program_);
        proc_.setArguments(QStringList{command, QStringLiteral("--link"), link_} + args);
        proc_.start();
        if (!proc_.waitForStarted(10000))
            return false;
        return WaitForLine(QStringLiteral("READY"), 10000);
    }
    bool StartSi(const QStringList& args) { return Start(QStringLiteral("si"), args); }
    QString Link() const { return link_; }
    QString Dir() const { return dir_.path(); }

    QStringList Lines()
    {
        pending_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            lines_ << QString::fromUtf8(pending_.left(nl));
            pending_.remove(0, nl + 1);
        }
        return lines_;
    }
    bool WaitForLine(const QString& prefix, int timeoutMs)
    {
        return WaitFor(
            [&] {
                proc_.waitForReadyRead(5);
                for (const QString& l : Lines())
                    if (l.startsWith(prefix))
                        return true;
                return false;
            },
            timeoutMs);
    }
    // Sends a line to the simulator's stdin now, not when the event loop next runs.
    void Write(const QByteArray& line)
    {
        proc_.write(line + "\n");
        proc_.waitForBytesWritten(5000);
    }
    void Stop()
    {
        if (proc_.state() == QProcess::NotRunning)
            return;
        proc_.terminate(); // SIGTERM: the simulator removes its link on the way out
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    QProcess& Process() { return proc_; }

private:
    QString program_;
    QTemporaryDir dir_;
    QString link_;
    QProcess proc_;
    QByteArray pending_;
    QStringList lines_;
};
