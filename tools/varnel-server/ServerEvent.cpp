/*
 * Loads the entry and course lists from ";"-separated text files, then evaluates a decoded card
 * against them into one answer line. Both loaders go through ReadDataLines. It skips blank and "#"
 * lines, lets a first unparsable line pass as a header, and stops at any later bad line with its
 * path and line number. The loaders fill entries_ and courses_, which Answer only reads.
 */
#include "ServerEvent.h"

#include "link/TethText.h"
#include "platform/BoundedFileRead.h"

#include <QStringList>

#include <functional>

namespace {

constexpr qint32 kDay = 24 * 3600 * 100;
constexpr qint64 kMaxListFile = 16 * 1024 * 1024;

// Reads the lines of a small text file; fails on a missing or huge file.
bool ReadLines(const QString& path, QStringList& lines, QString& error)
{
    const BoundedRead in = ReadFileBounded(path, kMaxListFile);
    if (!in.ok) {
        error = in.error;
        return false;
    }
    // Only "\n" splits lines, so a trailing "\r" stays part of the line text handed to Fields.
    lines = QString::fromUtf8(in.data).split(QLatin1Char('\n'));
    return true;
}

bool Skip(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(QLatin1Char('#'));
}

// ";"-separated, a field in double quotes may hold ";".
QStringList Fields(const QString& line)
{
    QStringList fields;
    // Positions start at 1, and the loop ends once pos passes the line's length, which relies on
    // each TethReadField call advancing it.
    int pos = 1;
    QString f;
    while (pos <= line.size()) {
        TethReadField(line, pos, QLatin1Char(';'), f, QLatin1Char('"'));
        fields << f;
    }
    // A line ending in ";" gets an empty field appended after those read; LoadCourses strips it
    // again.
    if (line.trimmed().endsWith(QLatin1Char(';')))
        fields << QString();
    return fields;
}

// Hands the fields of every data line to take. take returns false when the
// line does not parse, with `problem` set when it parsed but is refused. A first
// data line that does not parse is a header and is skipped.
bool ReadDataLines(const QString& path, QString& error, const QString& expected,
                   const std::function<bool(const QStringList&, QString&)>& take)
{
    QStringList lines;
    if (!ReadLines(path, lines, error))
        return false;
    bool first = true;
    for (int n = 0; n < lines.size(); ++n) {
        if (Skip(lines[n]))
            continue;
        QString problem;
        const bool taken = take(Fields(lines[n]), problem);
        // A rejected line is a header only if it is the first data line and take set no problem,
        // so a refused entry on the first line still fails the load.
        const bool header = first && !taken && problem.isEmpty();
        first = false;
        if (taken || header)
            continue;
        // Line numbers are 1-based and include skipped lines, so they match the file as an editor
        // shows it.
        error = QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(problem.isEmpty() ? expected : problem);
        return false;
    }
    return true;
}

} // namespace

bool TServerEvent::LoadEntries(const QString& path, QString& error)
{
    return ReadDataLines(path, error, QStringLiteral("expected \"card number; name; club; class\""),
                         [this](const QStringList& f, QString& problem) {
                             bool ok = false;
                             const qint32 number = f.value(0).toInt(&ok);
                             // Returning false without a problem lets a header through on the
                             // first data line; on any later line the load fails with the
                             // expected-format text.
                             if (!ok)
                                 return false; // a header, or not a card number
                             if (f.size() < 4) {
                                 problem = QStringLiteral("expected \"card number; name; club; class\"");
                                 return false;
                             }
                             if (entries_.contains(number)) {
                                 problem = QStringLiteral("card %1 entered twice").arg(number);
                                 return false;
                             }
                             entries_.insert(number, TServerEntry{f[1], f[2], f[3]});
                             return true;
                         });
}

bool TServerEvent::LoadCourses(const QString& path, QString& error)
{
    return ReadDataLines(path, error, QStringLiteral("expected \"class; control codes in order\""),
                         [this](QStringList f, QString&) {
                             // Stripping empty trailing fields makes "H21; 31; 32;" and "H21; 31;
                             // 32" the same course.
                             while (!f.isEmpty() && f.last().isEmpty()) // a trailing ";"
                                 f.removeLast();
                             if (f.isEmpty() || f[0].isEmpty())
                                 return false;
                             QList<quint16> codes;
                             for (int i = 1; i < f.size(); ++i) {
                                 bool ok = false;
                                 const uint code = f[i].toUInt(&ok);
                                 // Codes must lie between 1 and 999, and any other value rejects
                                 // the line with the generic format message.
                                 if (!ok || code == 0 || code >= 1000)
                                     return false;
                                 codes << quint16(code);
                             }
                             // A class listed again replaces its earlier course, and a class with
                             // no codes gets an empty course.
                             courses_.insert(f[0], codes);
                             return true;
                         });
}

QString ServerRunTime(qint32 hundredths)
{
    // Example: 366150 hundredths are 3661 s, which gives "1:01:01"; hours are neither padded nor
    // wrapped at 24.
    const qint32 s = hundredths / 100;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ServerAnswerField(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('"'));
    t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The leading quote is tested on the original text, since t has already lost it.
    if (t.contains(QLatin1Char(';')) || text.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + t + QLatin1Char('"');
    return t;
}

QString TServerEvent::Answer(const TServerCard& card) const
{
    const auto entry = entries_.constFind(card.ChipNr);
    const bool known = entry != entries_.cend();
    QString runTime;
    int status = 0;
    QStringList comment;
    // A missing start or finish sets status 99 and leaves the running time empty; the card is
    // still checked against its course below.
    if (!card.start || !card.finish) {
        status = 99;
        comment << (!card.start && !card.finish ? QStringLiteral("Start und Ziel fehlen")
                    : !card.start              ? QStringLiteral("Start fehlt")
                                               : QStringLiteral("Ziel fehlt"));
    } else {
        qint32 t = *card.finish - *card.start;
        // Example: start 8634000 (23:59:00) and finish 6000 (00:01:00) give -8628000; adding kDay
        // (8640000) gives 12000, shown as "0:02:00".
        if (t < 0) // over midnight on a time-of-day clock
            t += kDay;
        runTime = ServerRunTime(t);
    }
    if (!known) {
        status = 99;
        comment << QStringLiteral("Karte nicht gemeldet");
    } else {
        const auto course = courses_.constFind(entry->klasse);
        if (course == courses_.cend()) {
            // A known card whose class has no course keeps its status, and only the comment tells.
            comment << QStringLiteral("Keine Bahn fuer Klasse %1").arg(entry->klasse);
        } else {
            // Each course control must appear after the previous one; extra punches are allowed.
            QStringList missing;
            qsizetype at = 0;
            for (quint16 code : *course) {
                // Searching from at keeps the order. For course 31, 32, 33 and punches 32, 31, 33,
                // the search finds 31 at index 1, finds no 32 after it, then finds 33, so 32 is
                // reported missing.
                const qsizetype found = card.controls.indexOf(code, at);
                if (found < 0)
                    missing << QString::number(code);
                else
                    at = found + 1;
            }
            if (!missing.isEmpty()) {
                // Status 3 never replaces the 99 set for a missing time or an unknown card.
                if (status == 0)
                    status = 3;
                comment << QStringLiteral("Fehlende Posten: %1").arg(missing.join(QStringLiteral(", ")));
            }
        }
    }
    // The comment parts are joined with "; ", so a comment with two parts always ends up quoted by
    // ServerAnswerField.
    const QStringList fields{
        QString::number(card.ChipNr),
        ServerAnswerField(known ? entry->name : QString()),
        ServerAnswerField(known ? entry->club : QString()),
        ServerAnswerField(known ? entry->klasse : QString()),
        QString::number(card.StartNr),
        QString::number(card.controls.size()),
        runTime,
        QString::number(status),
        ServerAnswerField(comment.join(QStringLiteral("; "))),
    };
    return fields.join(QLatin1Char(';'));
}
