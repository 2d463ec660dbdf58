#pragma once
// The event the server evaluates against: who runs with which card in which
// class, and which controls each class must punch in order.

#include "ServerCard.h"

#include <QHash>
#include <QList>
#include <QString>

struct TServerEntry {
    QString name;
    QString club;
    QString klasse;
};

class TServerEvent {
public:
    // "card number; name; club; class" per line. A first line whose number
    // is not a number is taken as a header; empty lines and lines starting
    // with "#" are skipped; any other bad line fails the load with its number.
    bool LoadEntries(const QString& path, QString& error);
    // "class; control code; control code; ..." per line, same rules.
    bool LoadCourses(const QString& path, QString& error);

    // The nine answer fields, ";"-separated: number; name; club; class; start
    // number; punches read; running time h:mm:ss; status (0 OK, 3 missing
    // punch, 99 start or finish missing or card unknown); comment.
    QString Answer(const TServerCard& card) const;

    int EntryCount() const { return int(entries_.size()); }
    int CourseCount() const { return int(courses_.size()); }

private:
    QHash<qint32, TServerEntry> entries_;
    QHash<QString, QList<quint16>> courses_;
};

// "h:mm:ss" of hundredths, truncated to the second.
QString ServerRunTime(qint32 hundredths);
// Quotes a field that holds ";" or begins with a quote; quotes inside are
// dropped, since the reader knows no escape for them.
QString ServerAnswerField(const QString& text);
