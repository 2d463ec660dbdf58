/*
 * Reads one field of a process's /proc status file and returns its leading number, for example
 * 1234 from "VmRSS:   1234 kB". A pid of 0 or below reads the process itself, and -1 means the
 * file or the key is missing.
 */
#include "support/ProcStatus.h"

#include <QByteArray>
#include <QFile>

long ProcStatusKb(qint64 pid, const char* key)
{
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}
