#pragma once
// Reading a whole input file with a size limit that holds for every kind of
// file: a FIFO, a device or a terminal reports no size up front, so the limit
// is enforced on the bytes actually read, never on what the file claims.

#include <QByteArray>
#include <QString>

struct BoundedRead {
    bool ok = false;
    QByteArray data;
    QString error; // why it failed, with the file name; empty when ok
};

// Reads `path` to its end in chunks, at most `maxBytes`; fails as soon as one
// byte more arrives (an endless source like /dev/zero ends there too).
BoundedRead ReadFileBounded(const QString& path, qint64 maxBytes);
