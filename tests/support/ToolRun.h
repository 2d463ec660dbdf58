#pragma once
// varnel-tool run to its end, its standard output read as one JSON object a
// line.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

struct ToolRun {
    int exitCode = -1; // -1: did not finish in time (and was killed)
    QList<QJsonObject> lines;
    QList<QByteArray> notJson; // output lines that are no JSON object
    QByteArray err;
};

ToolRun RunTool(const QStringList& args, int timeoutMs = 60000);
