#pragma once
// The backup memory and clock of a simulated SPORTident station. Punches are
// kept as the station's records, card data as the blocks it read, both in a
// ring that overwrites its oldest entries. The legacy read ('t', 'z') sees the
// ring from 256 up to the backup pointer and returns records newest first (a
// card block last byte first); the extended read (0x81) sees the kept entries
// oldest first from 256 upward. Read counts 0x80 address the card blocks,
// other counts the punches.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

enum class SimBackupFormat {
    Old,       // 4-byte records (firmware below 270)
    New,       // 6-byte records
    Extended,  // 0x81 gives 8-byte records with date and fraction
};

struct SimPunch {
    qint64 number = 0;
    qint32 hundredths = 0; // time of day
    QDate date;
};

class SiSimBackup {
public:
    SiSimBackup(SimBackupFormat format, quint16 pointer);

    static bool ParseFormat(const QString& text, SimBackupFormat& format);
    // "NUMBER HH:MM:SS[.cc] [YYYY-MM-DD]"; without a date the station's today.
    bool ParsePunch(const QString& line, SimPunch& punch, QString& error) const;
    // Blocks a station keeps of a card it read, in the order it writes them.
    static QList<QByteArray> CardBlocks(int version, const QByteArray& image, bool ext192, bool allBlocks);

    void AddPunch(const SimPunch& punch);
    void AddCard(const QList<QByteArray>& blocks);
    void Erase();

    // Legacy reads; address 0 means the newest entry, and is set to its address.
    QByteArray ReadT(quint16& address, int count) const;
    QByteArray ReadZ(quint16& address, int count) const;
    QByteArray Read81(quint32 address, int count) const;

    quint16 Pointer() const { return pointer_; }
    // End of the punch records as the extended read sees them.
    quint32 ExtPointer() const;
    bool Overflow() const;
    // Firmware text the station reports ("250", "580", "657").
    QByteArray Firmware() const;
    SimBackupFormat Format() const { return format_; }
    int Punches() const { return int(punches_.size()); }
    int CardBlocksKept() const { return int(blocks_.size()); }

    // Station clock: date bytes YY MM DD and time bytes TD H L.
    QByteArray ClockBytes() const;
    void SetClock(QByteArrayView date3, QByteArrayView time3);

private:
    QByteArray encodeT(const SimPunch& p) const;
    QByteArray encodeZ(const SimPunch& p) const;
    QByteArray encode81(const SimPunch& p) const;
    // Ring view: record size k, the entry at an address (empty: never written).
    int ringCapacity(int k) const;
    int ringSlotEntry(int address, int k, int count) const;
    int newestAddress(int k, int count) const;
    QByteArray readRing(quint16& address, int count, int k, bool cards,
                        const std::function<QByteArray(int)>& entry) const;

    SimBackupFormat format_;
    quint16 pointer_;
    QList<SimPunch> punches_;
    QList<QByteArray> blocks_;
    qint64 clockOffsetMs_ = 0;
};
