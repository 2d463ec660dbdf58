/*
 * Reads a file into memory in 64 KiB chunks. The limit is checked against the bytes actually
 * received, with an early refusal only when a regular file reports a size over the limit. On any
 * failure the data is cleared and the error names the file.
 */
#include "platform/BoundedFileRead.h"

#include "platform/CommandLine.h"

#include <QFile>

BoundedRead ReadFileBounded(const QString& path, qint64 maxBytes)
{
    BoundedRead r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        r.error = Cli::Text("cannot read %1: %2").arg(path, f.errorString());
        return r;
    }
    // A regular file that says it is too large is refused before reading it.
    if (!f.isSequential() && f.size() > maxBytes) {
        r.error = Cli::Text("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return r;
    }
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        // Reads at most one byte past the limit. With maxBytes 10 no more than 11 bytes arrive,
        // and the 11th fails the read.
        const qint64 want = qMin(kChunk, maxBytes + 1 - r.data.size());
        const qsizetype at = r.data.size();
        r.data.resize(at + want);
        const qint64 got = f.read(r.data.data() + at, want);
        if (got < 0) {
            r.data.clear();
            r.error = Cli::Text("cannot read %1: %2").arg(path, f.errorString());
            return r;
        }
        // Shrinks the buffer back to what was read, so the unfilled part of the chunk never
        // counts.
        r.data.resize(at + got);
        if (r.data.size() > maxBytes) {
            r.data.clear();
            r.error = Cli::Text("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
            return r;
        }
        // The size check comes first, so a final chunk that overruns fails even though the next
        // read would report the end.
        if (got == 0)
            break; // end of file (for a FIFO: every writer closed it)
    }
    r.ok = true;
    return r;
}
