#pragma once
// Line output of the tool: one JSON object per line on stdout, flushed, and
// usage errors on stderr.

#include <QJsonObject>
#include <QString>

void PrintJsonLine(const QJsonObject& object);
void PrintErrorLine(int code, const QString& text);
int UsageError(const QString& command, const QString& text);
