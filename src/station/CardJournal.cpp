/*
 * Appends JSON lines to one file per local day, keeping a file descriptor open for the current
 * day. It reopens the file when the date changes or a write fails. Append goes through openFor,
 * then lineOf stamps the time, and writeLine writes the line and calls fdatasync. AppendToFile
 * uses the same two helpers on a file of its own and does not keep it open.
 */
#include "station/CardJournal.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The whole line in one write on an O_APPEND file, then to the disk.
bool writeLine(int fd, const QByteArray& line, QString* error)
{
    qsizetype done = 0;
    // Loops over partial writes and retries on EINTR; a zero-byte or failed write ends with
    // errno's text.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        done += n;
    }
    if (::fdatasync(fd) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QByteArray lineOf(QJsonObject line)
{
    // A time already present in the object is kept as it is.
    if (!line.contains(QStringLiteral("time")))
        line.insert(QStringLiteral("time"), TCardJournal::Now());
    // Compact JSON has no newlines, so each object takes exactly one line.
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

int openAppend(const QString& path)
{
    // Mode 0644 applies only when the file is created, and the process umask can still reduce it.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

TCardJournal::TCardJournal(QString folder) : folder_(std::move(folder)) {}

TCardJournal::~TCardJournal()
{
    closeFile();
}

void TCardJournal::SetFolder(const QString& folder)
{
    if (folder == folder_)
        return;
    closeFile();
    folder_ = folder;
}

QString TCardJournal::CurrentFile() const
{
    return QDir(folder_).filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jsonl"));
}

QString TCardJournal::NewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString TCardJournal::Now()
{
    QDateTime now = QDateTime::currentDateTime();
    // Fixing the offset to the current one makes the ISO text carry it, such as +02:00.
    now.setOffsetFromUtc(now.offsetFromUtc());
    return now.toString(Qt::ISODateWithMs);
}

void TCardJournal::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // An invalid day makes the next openFor reopen the file, even on the same date.
    day_ = QDate();
}

bool TCardJournal::openFor(const QDate& day, QString* error)
{
    // The open handle is reused while the date stays the same; the first line after midnight
    // closes it and opens the new day's file.
    if (fd_ >= 0 && day == day_)
        return true;
    closeFile();
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        if (error)
            *error = QStringLiteral("%1: folder cannot be created").arg(folder_);
        return false;
    }
    const QString path = QDir(folder_).filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jsonl"));
    fd_ = openAppend(path);
    if (fd_ < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    day_ = day;
    // A new file's name must survive a power cut too.
    const int dir = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool TCardJournal::Append(QJsonObject line, QString* error)
{
    if (!openFor(QDate::currentDate(), error))
        return false;
    if (writeLine(fd_, lineOf(std::move(line)), error))
        return true;
    // The next line tries a fresh file handle.
    closeFile();
    return false;
}

bool TCardJournal::AppendToFile(const QString& file, QJsonObject line, QString* error)
{
    // The file is created if missing, and the descriptor is closed whether or not the write
    // succeeded.
    const int fd = openAppend(file);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const bool ok = writeLine(fd, lineOf(std::move(line)), error);
    ::close(fd);
    return ok;
}
