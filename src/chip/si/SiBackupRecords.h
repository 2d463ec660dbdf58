#pragma once
// Records of a SPORTident station's backup memory and the walk over one
// block of the legacy backup read. Pure functions over byte spans.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace si {

enum class BackupFormat {
    TOld,   // 't', firmware below 270: 4 bytes
    TNew,   // 't': 6 bytes
    Ext6,   // 0x81: 6 bytes
    Ext8,   // 0x81, extended format: 8 bytes with date and fraction
    ZOld,   // 'z', firmware below 270: 4 bytes, times only
    ZNew,   // 'z': 6 bytes, times only
};

struct BackupPunch {
    quint16 opTyp = 0;
    quint16 CodeNr = 0;
    qint32 ChipNr = -1;
    qint32 CodeTag = -1;
    qint32 CodeZeit = 0;
};

int BackupRecordSize(BackupFormat f);
// One record; false when it cannot be decoded (it is then dropped).
bool DecodeBackupRecord(BackupFormat f, QByteArrayView record, BackupPunch& out);
// All records from the front of data, up to the format's stop: a short record
// and, for the legacy reads, a record of all 0xFF bytes.
QList<BackupPunch> DecodeBackupRecords(BackupFormat f, QByteArrayView data);

// One block of the legacy read, taken newest record first. The walk keeps
// records until an all-0xFF record (end), until the address falls below the
// memory's first record at 256, at most maxRecords, or, once the read has
// wrapped past the top (orgAdr set and below startAdr), until it is back at
// orgAdr where it began.
struct BackupWalk {
    int startAdr = 0;   // address of the next record to read
    QByteArray kept;    // the records kept, in the order read
    bool end = false;
};
BackupWalk WalkBackupBlock(QByteArrayView data, int startAdr, int orgAdr, int recordSize, int maxRecords);

// Highest record address for a backup pointer and record size.
int BackupMaxAddress(int pointer, int recordSize);
// Number of records that fit below that address.
int BackupCapacity(int maxAddress, int recordSize);

} // namespace si
