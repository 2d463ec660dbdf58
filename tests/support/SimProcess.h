#pragma once
// A station simulator (varnel-sim si|emit) or another program of this build
// run as a child process, its standard output read line by line.

#include "support/EventWait.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

inline QString VarnelSimPath()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sim/varnel-sim");
}
inline QString VarnelToolPath()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-tool/varnel-tool");
}

class SimProcess {
public:
    explicit SimProcess(const QString& program = VarnelSimPath()) : program_(program) {}
    ~SimProcess() { Stop(); }

    // Starts `varnel-sim COMMAND --link <tmp>/COMMAND ARGS` and waits for READY.
    bool Start(const QString& command, const QStringList& args);
    bool StartSi(const QStringList& args) { return Start(QStringLiteral("si"), args); }
    bool StartEmit(const QStringList& args) { return Start(QStringLiteral("emit"), args); }
    QString Link() const { return link_; }
    QString Dir() const { return dir_.path(); }

    // Every complete line so far.
    QStringList Lines();
    bool HasLine(const QString& line) { return Lines().contains(line); }
    // Waits until a line starts with prefix.
    bool WaitForLine(const QString& prefix, int timeoutMs = 20000);
    // Waits until n lines start with prefix; false when fewer came.
    bool WaitForLines(const QString& prefix, int n, int timeoutMs = 20000);
    // A line on the simulator's standard input, handed over before returning.
    void Write(const QByteArray& line);
    // SIGTERM, so that the simulator removes its link on the way out.
    void Stop();
    QProcess& Process() { return proc_; }

private:
    QString program_;
    QTemporaryDir dir_;
    QString link_;
    QProcess proc_;
    QByteArray pending_;
    QStringList lines_;
};
