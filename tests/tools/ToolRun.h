#pragma once
// varnel-tool run to its end, its stdout read as one JSON object a line.

#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

struct ToolRun {
    int exitCode = -1; // -1: did not finish in time (and was killed)
    QList<QJsonObject> lines;
    QByteArray err;
};

inline ToolRun RunTool(const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(VarnelToolPath(), args);
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.err = p.readAllStandardError();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            r.lines << QJsonDocument::fromJson(line).object();
    return r;
}
