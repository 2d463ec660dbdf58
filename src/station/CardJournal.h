#pragma once
// The station's record of every card it read and what became of it: one JSON
// object a line in Journal/YYYY-MM-DD.jsonl below the settings folder, each
// line on the disk (fdatasync) before Append returns, so that a crash or a
// power cut right after the read-out station's acknowledgement keeps it.

#include <QDate>
#include <QJsonObject>
#include <QString>

class TCardJournal {
public:
    // folder: where the day files go (created when needed).
    explicit TCardJournal(QString folder = QString());
    ~TCardJournal();
    TCardJournal(const TCardJournal&) = delete;
    TCardJournal& operator=(const TCardJournal&) = delete;

    void SetFolder(const QString& folder);
    QString Folder() const { return folder_; }
    // The day file a line written now goes to.
    QString CurrentFile() const;

    // Adds "time" (local, milliseconds and offset) and writes the line; false
    // with the reason when it is not on the disk.
    bool Append(QJsonObject line, QString* error = nullptr);

    // A fresh id for a card.
    static QString NewId();
    // Local time now with milliseconds and the offset from UTC.
    static QString Now();

    // Appends one line to an existing journal file (varnel-tool resend).
    static bool AppendToFile(const QString& file, QJsonObject line, QString* error = nullptr);

private:
    bool openFor(const QDate& day, QString* error);
    void closeFile();

    QString folder_;
    QDate day_;
    int fd_ = -1;
};
