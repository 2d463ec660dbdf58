/*
 * Runs varnel-tool with the given arguments, then sorts its standard output into JSON objects and
 * other lines, keeping the exit code and standard error.
 */
#include "support/ToolRun.h"

#include "support/SimProcess.h"

#include <QJsonDocument>
#include <QProcess>

ToolRun RunTool(const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(VarnelToolPath(), args);
    ToolRun r;
    // On a timeout, the process is killed and reaped, and r comes back with exitCode -1 and no
    // output.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.err = p.readAllStandardError();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            r.lines << doc.object();
        else
            r.notJson << line;
    }
    return r;
}
