#pragma once
// varnel-server as a real process on 127.0.0.1: started with its own journal
// in a temporary folder, told what to do on standard input (each control
// line acknowledged before Command returns), killed at will.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

inline const QString kEventPassword = QStringLiteral("Zentrale-77");

inline QString VarnelServerPath()
{
    return QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-server/varnel-server");
}

class VarnelServerProcess {
public:
    ~VarnelServerProcess() { Kill(); }

    // Starts the server on the discovery ports from `base` with these extra
    // options and waits until it listens. `password` is how it is given the
    // event password.
    bool Start(quint16 base, const QStringList& extra = {},
               const QStringList& password = {QStringLiteral("--password"), kEventPassword});
    // A control line ("answer normal|error|none", "quit"); true once the
    // server has acknowledged it, so whatever the test does next meets the
    // new mode.
    bool Command(const QByteArray& line);
    // Waits until text appears in what the server writes to standard output
    // from now on.
    bool WaitForOutput(const QByteArray& text);
    void Kill();

    QString ManagerId() const { return managerId_; }
    quint16 Base() const { return base_; }
    quint16 DiscoveryPort() const { return discoveryPort_; }
    quint16 PairingPort() const { return pairingPort_; }
    qint64 Pid() const { return proc_.processId(); }
    QString JournalPath() const { return dir_.filePath(QStringLiteral("journal.jsonl")); }
    QString Dir() const { return dir_.path(); }
    QProcess& Process() { return proc_; }
    // Resident memory in kB; -1 when not running.
    long RssKb() const;

    // Every journal line, and the lines of one event kind.
    QList<QJsonObject> Journal() const;
    QList<QJsonObject> Events(const QString& kind) const;

private:

    QTemporaryDir dir_;
    QProcess proc_;
    QByteArray out_;
    QString managerId_;
    quint16 base_ = 0;
    quint16 discoveryPort_ = 0;
    quint16 pairingPort_ = 0;
};
