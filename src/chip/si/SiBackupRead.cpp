// Reading a SPORTident station's backup memory: the pointer and capacities,
// punch and time records block by block, and the card-data blocks.

#include "chip/si/SiTreiber.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiBackupRecords.h"
#include "chip/si/SiCommands.h"
#include "platform/SilentAbort.h"

namespace {

// Each exchange is sent up to this many times, stopping at the first reply its test accepts.
constexpr int kTries = 5;
// Bytes in one card-data block; card-block capacity and address steps use it as the record size.
constexpr int kCardBlock = 128;
// Bytes asked for in each extended punch read; the start address moves on by this much after each
// reply that carried data.
constexpr int kPunchChunk = 120;

// Zero-fills b up to size; a longer array comes back whole, never cut.
QByteArray padded(QByteArray b, qsizetype size)
{
    if (b.size() < size)
        b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

} // namespace

// Ends a backup read once every retry has failed. It reports a read error, sets TImeOutSek back to
// 5 and marks the driver idle, then unwinds with SilentAbort, so it never returns to its caller.
void TSITreiber::FailBackup()
{
    ReportError(ChipFehlerLesen, QByteArray());
    TImeOutSek = 5;
    SetIsIdle(true);
    throw SilentAbort();
}

// The test both judges a reply and copies its data out through the caller's captures, so those
// captures hold what the last accepted reply carried.
bool TSITreiber::BackupExchange(const QByteArray& cmd, const std::function<bool(const QByteArray&)>& test)
{
    // Only a failed exchange ends the read here; otherwise the caller goes on.
    TExchangeGuard guard(*this, 5);
    bool ok = false;
    for (int attempt = 1; attempt <= kTries && !ok; ++attempt)
        ok = test(Exchange(cmd));
    guard.Dismiss();
    return ok;
}

// Asks for one byte at 0xFFFF, an address TestReadBackupLegacy exempts from the address check. The
// pointer is the big-endian word at reply bytes 2..3, and 0 when the reply is shorter than 4
// bytes.
quint16 TSITreiber::ReadBDataHighAdr()
{
    QByteArray reply;
    RunManageStep(20, [&] {
        reply = Exchange(si::CmdReadBackupLegacy(0xFFFF, 1));
        return true;
    });
    // No reply test: whatever came back carries the pointer or nothing.
    return reply.size() >= 4 ? bytes::readU16be(reply, 2) : 0;
}

// The extended times memory is located by the same pointer read.
quint16 TSITreiber::ReadBDataHighAdrExt()
{
    return ReadBDataHighAdr();
}

// maxAdr receives the top record address; the block reads jump to that address when they fall
// below 256.
qint32 TSITreiber::BackupCapacity(quint16& maxAdr, int recordSize)
{
    const int pointer = ReadBDataHighAdr();
    const int top = si::BackupMaxAddress(pointer, recordSize);
    maxAdr = quint16(top);
    return si::BackupCapacity(top, recordSize);
}

qint32 TSITreiber::GetBDatamaxPunches()
{
    // Records are 4 bytes below firmware 270 and 6 bytes from 270 on.
    return BackupCapacity(maxBDataAdr, BSFVersion < 270 ? 4 : 6);
}

// Works like GetBDatamaxPunches but keeps the top in maxBDataAdrExt, the wrap target of
// ReadBDataTimesExt.
qint32 TSITreiber::GetBDatamaxTimesExt()
{
    const int k = BSFVersion < 270 ? 4 : 6;
    const int pointer = ReadBDataHighAdrExt();
    const int top = si::BackupMaxAddress(pointer, k);
    maxBDataAdrExt = quint16(top);
    return si::BackupCapacity(top, k);
}

qint32 TSITreiber::GetBDatamaxSICard()
{
    return BackupCapacity(maxBDataAdr, kCardBlock);
}

bool TSITreiber::ReadBDataPunches(quint16& StartAdr, TSIOnlineStempelList& AList)
{
    return ReadLegacyBackupBlock('t', StartAdr, OrgBDataStartAdr, maxBDataAdr, AList);
}

bool TSITreiber::ReadBDataTimesExt(quint16& StartAdr, TSIOnlineStempelList& AList)
{
    return ReadLegacyBackupBlock('z', StartAdr, OrgBDataStartAdrExt, maxBDataAdrExt, AList);
}

// Call protocol: StartAdr 0 starts a read, and org then takes the address the station answered
// with. Each later call passes the StartAdr left by the previous one, which has moved down past
// the records kept and jumps to max below 256. The return is true when the read is done and false
// when the caller must call again. Each block asks for 0x78 = 120 bytes, and AList holds only that
// block's records.
bool TSITreiber::ReadLegacyBackupBlock(quint8 code, quint16& StartAdr, quint16& org, quint16 max,
                                       TSIOnlineStempelList& AList)
{
    SetIsIdle(false);
    const bool first = StartAdr == 0;
    if (first) {
        ShowLED(ChipLSBusy);
        org = 0;
    }
    AList.Clear();
    const auto finished = [this] {
        ShowLED(ChipLSReady);
        TImeOutSek = 5;
        SetIsIdle(true);
        return true;
    };
    // Round the whole memory and back at the newest record: reading it again
    // would repeat every record without end.
    if (!first && org != 0 && StartAdr == org)
        return finished();

    // The longer timeout covers the exchange; every exit path sets it back to 5.
    TImeOutSek = 20;
    const bool old = BSFVersion < 270;
    const int k = old ? 4 : 6;
    const quint16 S = StartAdr;
    const QByteArray cmd = code == 't' ? si::CmdReadBackupLegacy(S, 0x78) : si::CmdReadBackupExtLegacy(S);
    si::BackupWalk walk;
    int replyAdr = 0;
    const bool ok = BackupExchange(cmd, [&](const QByteArray& reply) {
        QByteArray data;
        if (!si::TestReadBackupLegacy(cmd, reply, data))
            return false;
        replyAdr = bytes::readU16be(reply, 2);
        // The walk starts at the address the station answered with, which on the first call is the
        // only source of the newest record's address. 30 records of 4 bytes and 20 of 6 both fill
        // the 120 bytes asked for.
        walk = si::WalkBackupBlock(data, replyAdr, org, k, old ? 30 : 20);
        return true;
    });
    if (!ok)
        FailBackup();
    // Below the first record the memory continues at its top. (The record at
    // 256 itself is still to be read when a block ends right on it.)
    StartAdr = quint16(walk.startAdr < 256 ? max : walk.startAdr);
    if (first)
        org = quint16(replyAdr);

    const si::BackupFormat f = code == 't' ? (old ? si::BackupFormat::TOld : si::BackupFormat::TNew)
                                           : (old ? si::BackupFormat::ZOld : si::BackupFormat::ZNew);
    for (const si::BackupPunch& p : si::DecodeBackupRecords(f, walk.kept)) {
        AList.Add(0, 0, p.ChipNr, p.CodeTag, p.CodeZeit);
    }
    if (Debugging)
        for (const auto& item : AList.Items())
            if (const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get()))
                DumpPunch(*p, AList.GetCount());

    // Apart from an all-0xFF end, a later call ends the read once it has wrapped (org below this
    // block's start S) and the next address has come down to org or has just jumped to max again.
    const bool done = walk.end || (!first && org < S && (org >= StartAdr || StartAdr == max));
    TImeOutSek = 5;
    if (done)
        return finished();
    return false;
}

// Same call protocol as ReadLegacyBackupBlock, for 128-byte card blocks. Each call asks for 0x80
// bytes at StartAdr and steps down 128 from the reply's address. Prepending the newest-first
// blocks leaves Kartenliste in ascending address order, each entry a prefix byte plus the block
// reversed, 129 bytes.
bool TSITreiber::ReadBDataSICard(quint16& StartAdr, QList<QByteArray>& Kartenliste)
{
    SetIsIdle(false);
    const bool first = StartAdr == 0;
    if (first) {
        OrgBDataStartAdr = 0;
        ShowLED(ChipLSBusy);
    }
    const auto finished = [this] {
        ShowLED(ChipLSReady);
        TImeOutSek = 5;
        SetIsIdle(true);
        return true;
    };
    if (!first && OrgBDataStartAdr != 0 && StartAdr == OrgBDataStartAdr)
        return finished();

    TImeOutSek = 20;
    const quint16 S = StartAdr;
    const QByteArray cmd = si::CmdReadBackupLegacy(S, 0x80);
    QByteArray data;
    char prefix = 0;
    int replyAdr = 0;
    const bool ok = BackupExchange(cmd, [&](const QByteArray& reply) {
        if (!si::TestReadBackupLegacy(cmd, reply, data))
            return false;
        // The reply's second byte becomes the entry's prefix byte.
        prefix = reply[1];
        replyAdr = bytes::readU16be(reply, 2);
        data = data.left(kCardBlock);
        return true;
    });
    if (!ok)
        FailBackup();
    // Never-written memory reads as 0xFF.
    const bool end = data.contains(QByteArray(32, char(0xFF)));
    int next = replyAdr - kCardBlock;
    if (end)
        data.clear();
    else if (next < 256)
        next = maxBDataAdr;
    // When the block ends the read, next can fall below zero; it is clamped at 0.
    StartAdr = quint16(qMax(next, 0));
    if (first)
        OrgBDataStartAdr = quint16(replyAdr);
    if (!data.isEmpty()) {
        // The station hands the block over last byte first.
        QByteArray entry(1, prefix);
        for (qsizetype i = data.size() - 1; i >= 0; --i)
            entry.append(data[i]);
        Kartenliste.prepend(padded(entry, 1 + kCardBlock));
    }
    const quint16 org = OrgBDataStartAdr;
    // A block with data that is not the end asks for another call on the first call, until S has
    // come down to org, or while the wrapped read is still above org and has not jumped to the top
    // again.
    const bool more = !end && !data.isEmpty()
                      && (first || org >= S || (org < StartAdr && StartAdr != maxBDataAdr));
    TImeOutSek = 5;
    if (!more)
        return finished();
    return false;
}

// One extended read of 120 bytes at a 24-bit address. Example: StartAdr 1000 and EndeAdr 1050 move
// StartAdr to 1120 and keep 50 bytes. The return is true only when the station sent no data; a
// block cut down to nothing still returns false.
bool TSITreiber::ReadBDataPunchesExt(qint32& StartAdr, qint32 EndeAdr, bool ExtendedFormat,
                                     TSIOnlineStempelList& AList)
{
    SetIsIdle(false);
    AList.Clear();
    TImeOutSek = 20;
    const QByteArray cmd = si::CmdReadBackupExt(quint32(StartAdr), 0x78);
    QByteArray data;
    if (!BackupExchange(cmd, [&](const QByteArray& reply) { return si::TestReadBackupExt(cmd, reply, data); }))
        FailBackup();
    data = data.left(kPunchChunk);
    const bool empty = data.isEmpty();
    if (!empty) {
        const qint32 old = StartAdr;
        StartAdr += kPunchChunk;
        if (EndeAdr < StartAdr)
            data = data.left(qMax(0, EndeAdr - old));
    }
    const si::BackupFormat f = ExtendedFormat ? si::BackupFormat::Ext8 : si::BackupFormat::Ext6;
    for (const si::BackupPunch& p : si::DecodeBackupRecords(f, data))
        AList.Add(0, 0, p.ChipNr, p.CodeTag, p.CodeZeit);
    if (Debugging)
        for (const auto& item : AList.Items())
            if (const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get()))
                DumpPunch(*p, AList.GetCount());
    TImeOutSek = 5;
    return empty;
}

// Appends one block per call in ascending address order, prefix byte first and padded to 129
// bytes. The return is true only when the reply carried no data.
bool TSITreiber::ReadBDataSICardExt(qint32& StartAdr, QList<QByteArray>& Kartenliste)
{
    SetIsIdle(false);
    TImeOutSek = 20;
    const QByteArray cmd = si::CmdReadBackupExt(quint32(StartAdr), 0x80);
    QByteArray data;
    char prefix = 0;
    if (!BackupExchange(cmd, [&](const QByteArray& reply) {
            if (!si::TestReadBackupExt(cmd, reply, data))
                return false;
            prefix = reply[1];
            return true;
        }))
        FailBackup();
    data = data.left(kCardBlock);
    const bool empty = data.isEmpty();
    if (!empty) {
        Kartenliste.append(padded(QByteArray(1, prefix) + data, 1 + kCardBlock));
        StartAdr += kCardBlock;
    }
    TImeOutSek = 5;
    return empty;
}
