/*
 * Decodes the fixed-size punch and time records of a station's backup memory, walks one block of
 * the legacy read, and does the address arithmetic for capacity. DecodeBackupRecords cuts data
 * into records of BackupRecordSize and hands each to DecodeBackupRecord, keeping those that
 * decode. WalkBackupBlock only picks raw records and tracks their addresses; decoding them is left
 * to the caller. No function keeps state.
 */
#include "chip/si/SiBackupRecords.h"

#include "chip/si/SiDecode.h"

#include <QDate>

namespace si {

namespace {

// An empty view also counts as all 0xFF.
bool allFF(QByteArrayView r)
{
    for (char c : r)
        if (quint8(c) != 0xFF)
            return false;
    return true;
}

// Only the legacy formats stop at an all-0xFF record; the 0x81 reads are bounded by address
// instead.
bool legacyRead(BackupFormat f)
{
    return f != BackupFormat::Ext6 && f != BackupFormat::Ext8;
}

// The old formats keep tenths of a second in the word.
qint32 oldWordTime(quint8 hi, quint16 w)
{
    // A high byte above 0xF0 marks a special time; otherwise the word 258 becomes 2580.
    return hi > 0xF0 ? SpecialTime(w) : qint32(w) * 10;
}

} // namespace

int BackupRecordSize(BackupFormat f)
{
    switch (f) {
    case BackupFormat::TOld:
    case BackupFormat::ZOld: return 4;
    case BackupFormat::Ext8: return 8;
    default: return 6;
    }
}

// p is reset first, so TOld leaves CodeTag at -1 and ZOld also leaves ChipNr at -1. The return is
// false for a short record or an Ext8 record whose date is invalid.
bool DecodeBackupRecord(BackupFormat f, QByteArrayView r, BackupPunch& p)
{
    if (r.size() < BackupRecordSize(f))
        return false;
    const auto b = [&](int i) { return quint8(r[i]); };
    p = BackupPunch();
    PunchTime t;
    switch (f) {
    case BackupFormat::TOld:
        p.ChipNr = b(3) * 256 + b(2);
        p.CodeZeit = oldWordTime(b(1), quint16(b(1) << 8 | b(0)));
        return true;
    case BackupFormat::TNew:
        p.ChipNr = CardNumber(0, b(0), b(5), b(4), 0);
        t = DecodePunchTime(b(1), b(3), b(2));
        break;
    case BackupFormat::Ext6:
        p.ChipNr = CardNumber(0, b(5), b(0), b(1), 0);
        t = DecodePunchTime(b(4), b(2), b(3));
        break;
    case BackupFormat::Ext8: {
        p.ChipNr = CardNumber(0, b(0), b(1), b(2), 0);
        const quint8 a = b(3), bb = b(4), c = b(5), e = b(6), d = b(7);
        // Year in the top 6 bits of a, month split over a's low 2 bits and bb's top 2, day in bb
        // bits 1..5, afternoon in bb bit 0. Example a=0x61, bb=0x4A: year 2024, month 1*4+1 = 5,
        // day 5, forenoon.
        const QDate date(2000 + (a >> 2), ((a & 3) * 4) + (bb >> 6), (bb >> 1) & 0x1F);
        if (!date.isValid())
            return false;
        // Qt counts Monday 1 to Sunday 7; % 7 makes Sunday 0.
        p.CodeTag = date.dayOfWeek() % 7;
        const quint16 w = quint16(c << 8 | e);
        if (c > 0xF0) {
            p.CodeZeit = SpecialTime(w);
        } else {
            // d counts 1/256 parts of a second; d=128 adds 128*100/256 = 50.
            p.CodeZeit = qint32(w) * 100 + ((bb & 1) ? 4320000 : 0) + d * 100 / 256;
        }
        return true;
    }
    case BackupFormat::ZOld:
        p.CodeZeit = b(2) > 0xF0 ? SpecialTime(quint16(b(2) << 8 | b(1))) : qint32(b(2) * 256 + b(1)) * 10 + b(0) * 20;
        return true;
    case BackupFormat::ZNew:
        t = DecodePunchTime(b(1), b(4), b(3));
        break;
    }
    p.CodeTag = t.CodeTag;
    p.CodeZeit = t.CodeZeit;
    return true;
}

QList<BackupPunch> DecodeBackupRecords(BackupFormat f, QByteArrayView data)
{
    QList<BackupPunch> out;
    const int k = BackupRecordSize(f);
    // A trailing partial record is ignored.
    for (qsizetype at = 0; at + k <= data.size(); at += k) {
        const QByteArrayView r = data.sliced(at, k);
        if (legacyRead(f) && allFF(r))
            break;
        BackupPunch p;
        if (DecodeBackupRecord(f, r, p))
            out << p;
    }
    return out;
}

BackupWalk WalkBackupBlock(QByteArrayView data, int startAdr, int orgAdr, int recordSize, int maxRecords)
{
    BackupWalk w;
    w.startAdr = startAdr;
    // A read that has jumped to the top sits above orgAdr; stopping there keeps the first block's
    // records from being read twice.
    const bool wrapped = orgAdr != 0 && orgAdr < startAdr;
    for (int n = 0; n < maxRecords; ++n) {
        const qsizetype at = qsizetype(n) * recordSize;
        if (at + recordSize > data.size())
            break;
        const QByteArrayView r = data.sliced(at, recordSize);
        if (allFF(r)) {
            w.end = true;
            break;
        }
        w.kept.append(r.data(), r.size());
        w.startAdr -= recordSize;
        // Example: startAdr 300 with size 4. The twelfth record kept is the one at 256; it leaves
        // 252 and ends the walk.
        if (w.startAdr < 256 || (wrapped && w.startAdr <= orgAdr))
            break;
    }
    return w;
}

int BackupMaxAddress(int pointer, int recordSize)
{
    // Example: pointer 1003 with size 4 gives (1003-256) % 4 = 3, so 1000.
    return pointer - ((pointer - 256) % recordSize);
}

int BackupCapacity(int maxAddress, int recordSize)
{
    // Example: (1000-256)/4 + 1 = 187; the +1 counts the record at maxAddress itself.
    return (maxAddress - 256) / recordSize + 1;
}

} // namespace si
