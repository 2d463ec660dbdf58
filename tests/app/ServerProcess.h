#pragma once
// The stand-in event server as a real process on 127.0.0.1 for the window
// tests: started with its own journal, told what to do on standard input,
// killed at will.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <functional>
#include <memory>

// Runs the event loop until pred holds or timeoutMs passed; returns pred().
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A block of discovery ports that is free on 127.0.0.1 now, so that parallel
// test programs do not meet each other's servers.
inline quint16 FreeDiscoveryPortBase()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint16 base = quint16(20000 + 20 * QRandomGenerator::system()->bounded(2000));
        bool free = true;
        std::vector<std::unique_ptr<QUdpSocket>> probes;
        for (int i = 0; i < 20 && free; ++i) {
            probes.push_back(std::make_unique<QUdpSocket>());
            free = probes.back()->bind(QHostAddress::LocalHost, quint16(base + i));
        }
        if (free)
            return base;
    }
    return 41000;
}

class VarnelServerProcess {
public:
    ~VarnelServerProcess() { Kill(); }

    // Starts the server on the port block with these extra options and waits
    // until it listens.
    bool Start(quint16 base, const QStringList& extra, const QString& password = QStringLiteral("Zentrale-77"))
    {
        journal_ = dir_.filePath(QStringLiteral("journal.jsonl"));
        proc_.setProgram(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-server/varnel-server"));
        proc_.setArguments(QStringList{"--password", password, "--discovery-port-base", QString::number(base),
                                       "--journal", journal_} + extra);
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start();
        if (!proc_.waitForStarted(10000))
            return false;
        static const QRegularExpression re(QStringLiteral("manager (\\{[^}]+\\})"));
        QByteArray out;
        WaitUntil([&] {
            out += proc_.readAllStandardOutput();
            return re.match(QString::fromUtf8(out)).hasMatch() || proc_.state() == QProcess::NotRunning;
        });
        const auto m = re.match(QString::fromUtf8(out));
        if (!m.hasMatch())
            return false;
        managerId_ = m.captured(1);
        static const QRegularExpression port(QStringLiteral("pairing port (\\d+)"));
        pairingPort_ = quint16(port.match(QString::fromUtf8(out)).captured(1).toUInt());
        return true;
    }
    // A control line: "answer normal|error|none".
    void Command(const QByteArray& line) { proc_.write(line + '\n'); }
    void Kill()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    QString ManagerId() const { return managerId_; }
    quint16 PairingPort() const { return pairingPort_; }
    qint64 Pid() const { return proc_.processId(); }
    QString JournalPath() const { return journal_; }
    QString Dir() const { return dir_.path(); }

    QList<QJsonObject> Events(const QString& kind) const
    {
        QList<QJsonObject> out;
        QFile f(journal_);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (!line.isEmpty() && o.value(QStringLiteral("event")).toString() == kind)
                    out << o;
            }
        return out;
    }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString journal_;
    QString managerId_;
    quint16 pairingPort_ = 0;
};
