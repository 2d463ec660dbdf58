/*
 * Start builds the command line, waits for the listening line and parses the ports and manager id
 * from it. Command and WaitForOutput add to one buffer of standard output, and each search starts
 * where its wait began. The journal is read back from the temporary folder.
 */
#include "support/ServerProcess.h"

#include "support/EventWait.h"
#include "support/ProcStatus.h"
#include "support/Recorders.h"

#include <QRegularExpression>

bool VarnelServerProcess::Start(quint16 base, const QStringList& extra, const QStringList& password)
{
    base_ = base;
    proc_.setProgram(VarnelServerPath());
    // The password options come first, then the discovery base and journal path, then the extra
    // options.
    proc_.setArguments(password + QStringList{"--discovery-port-base", QString::number(base), "--journal", JournalPath()}
                       + extra);
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start();
    if (!proc_.waitForStarted(10000) || !WaitForOutput("listening"))
        return false;
    static const QRegularExpression re(
        QStringLiteral("discovery port (\\d+), pairing port (\\d+), manager (\\{[^}]+\\})"));
    const auto m = re.match(QString::fromUtf8(out_));
    if (!m.hasMatch())
        return false;
    discoveryPort_ = quint16(m.captured(1).toUInt());
    pairingPort_ = quint16(m.captured(2).toUInt());
    managerId_ = m.captured(3);
    return true;
}

bool VarnelServerProcess::Command(const QByteArray& line)
{
    proc_.write(line + '\n');
    // simplified() collapses runs of whitespace, so "answer  none " waits for "ok: answer none"
    // followed by a newline.
    return WaitForOutput("ok: " + line.simplified() + '\n');
}

bool VarnelServerProcess::WaitForOutput(const QByteArray& text)
{
    // Only what comes from now on counts, so that an earlier
    // acknowledgement of the same line is not taken for this one.
    const qsizetype from = out_.size();
    WaitUntil([&] {
        out_ += proc_.readAllStandardOutput();
        // The wait also ends once the process has exited, and the read after it picks up output
        // written just before the exit.
        return out_.indexOf(text, from) >= 0 || proc_.state() == QProcess::NotRunning;
    });
    out_ += proc_.readAllStandardOutput();
    return out_.indexOf(text, from) >= 0;
}

void VarnelServerProcess::Kill()
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

long VarnelServerProcess::RssKb() const
{
    return proc_.state() == QProcess::NotRunning ? -1 : ProcStatusKb(proc_.processId(), "VmRSS");
}

QList<QJsonObject> VarnelServerProcess::Journal() const
{
    return ReadJsonLines(JournalPath());
}

QList<QJsonObject> VarnelServerProcess::Events(const QString& kind) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : Journal())
        if (o.value(QStringLiteral("event")).toString() == kind)
            out << o;
    return out;
}
