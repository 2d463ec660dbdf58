#pragma once
// One JSON object per line for every event, written and flushed at once so
// that a test or an operator reading the file sees it immediately.

#include <QFile>
#include <QJsonObject>
#include <QString>

class TServerJournal {
public:
    // Appends to the file; an empty path keeps no journal.
    bool Open(const QString& path, QString& error);
    // Adds "time" and "event" to the fields and writes the line.
    void Write(const QString& event, QJsonObject fields = {});

private:
    QFile file_;
};
