/*
 * Appends one compact JSON line per event to an optional file and flushes it as written. Write
 * does nothing until Open has opened a file.
 */
#include "ServerJournal.h"

#include <QDateTime>
#include <QJsonDocument>

bool TServerJournal::Open(const QString& path, QString& error)
{
    if (path.isEmpty())
        return true;
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = QStringLiteral("%1: %2").arg(path, file_.errorString());
        return false;
    }
    return true;
}

void TServerJournal::Write(const QString& event, QJsonObject fields)
{
    if (!file_.isOpen())
        return;
    // These are inserted after the caller's fields, so "time" and "event" replace any caller keys
    // of the same name.
    fields.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("event"), event);
    file_.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    file_.flush();
}
