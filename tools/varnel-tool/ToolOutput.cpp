/*
 * Each object goes to stdout as one compact line and is flushed at once; error objects use the
 * same channel.
 */
#include "ToolOutput.h"

#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

void PrintJsonLine(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintErrorLine(int code, const QString& text)
{
    PrintJsonLine(QJsonObject{
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("text"), text}}}});
}

int UsageError(const QString& command, const QString& text)
{
    QTextStream(stderr) << "varnel-tool " << command << ": " << text << "\n";
    // Exit code 2 marks a usage error.
    return 2;
}
