/*
 * Runs a child program with a link path in its own temporary folder. It splits standard output
 * into complete lines that are kept across calls, and waits for lines by prefix.
 */
#include "support/SimProcess.h"

#include "support/EventWait.h"

bool SimProcess::Start(const QString& command, const QStringList& args)
{
    // The link is named after the command: <tmp>/si for "si".
    link_ = dir_.filePath(command);
    proc_.setProgram(program_);
    proc_.setArguments(QStringList{command, QStringLiteral("--link"), link_} + args);
    proc_.start();
    if (!proc_.waitForStarted(10000))
        return false;
    return WaitForLine(QStringLiteral("READY"), 10000);
}

QStringList SimProcess::Lines()
{
    pending_ += proc_.readAllStandardOutput();
    qsizetype nl;
    while ((nl = pending_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(pending_.left(nl));
        // A trailing partial line stays in pending_ until its newline arrives.
        pending_.remove(0, nl + 1);
    }
    return lines_;
}

bool SimProcess::WaitForLine(const QString& prefix, int timeoutMs)
{
    return WaitForLines(prefix, 1, timeoutMs);
}

bool SimProcess::WaitForLines(const QString& prefix, int n, int timeoutMs)
{
    return WaitUntil(
        [&] {
            proc_.waitForReadyRead(5);
            // Every line seen so far counts, so a matching line from before the call already
            // satisfies the wait.
            int seen = 0;
            for (const QString& l : Lines())
                seen += l.startsWith(prefix);
            return seen >= n;
        },
        timeoutMs);
}

void SimProcess::Write(const QByteArray& line)
{
    proc_.write(line + '\n');
    proc_.waitForBytesWritten(5000);
}

void SimProcess::Stop()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.terminate();
    // If the process has not exited 5 s after SIGTERM, it is killed.
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}
