/*
 * Keeps a simulated station's backup memory and clock, and serves the station's read commands from
 * them. Punches and card blocks go into lists in arrival order. Each read lays the newest of them
 * onto a ring of fixed-size records that starts at address 256 and ends at the configured pointer,
 * so the entry at a slot is the last one written there. The encode functions turn a punch into the
 * record layout of the read and of the backup format in use. The clock is kept only as an offset
 * from the PC's time: SetClock changes it, and ClockBytes and ParsePunch read it.
 */
#include "SiSimBackup.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Address of the first backup record; every ring slot and every 0x81 address is counted from here.
constexpr int kFirst = 256;
// Size of one card block, and also the read count that selects the card ring instead of the
// punches.
constexpr int kBlock = 128;

// Card number bytes b, c, e as the backup records carry them: SICard 5
// numbers as series and 16-bit number, all others as 24 bits.
bool numberBytes(qint64 n, quint8& b, quint8& c, quint8& e)
{
    // Example: 234567 gives series byte 2 and 34567 (0x8707) as c=0x87, e=0x07. 4000000 (0x3D0900)
    // falls to the 24-bit branch with b=0x3D. Numbers from 65536 to 199999 match no branch and are
    // refused.
    if (n < 65536) {
        b = 1;
    } else if (n < 500000 && n % 100000 <= 65535 && n / 100000 >= 2) {
        b = quint8(n / 100000);
        n %= 100000;
    } else if (n >= 5 * 65536 && n <= 0xFFFFFF) {
        b = quint8(n >> 16);
    } else {
        return false;
    }
    c = quint8((n >> 8) & 0xFF);
    e = quint8(n & 0xFF);
    return true;
}

// TD byte: afternoon in bit 0, weekday (Sunday 0) in bits 1..3.
quint8 tdOf(const SimPunch& p)
{
    // 4320000 hundredths is 12:00:00. Qt numbers Monday 1 to Sunday 7, so the modulo puts Sunday
    // at 0.
    return quint8((p.hundredths >= 4320000 ? 1 : 0) | ((p.date.dayOfWeek() % 7) << 1));
}

// Seconds since midnight or noon (0..43199); the TD afternoon bit carries the other half of the
// day.
int halfDaySeconds(const SimPunch& p)
{
    return (p.hundredths / 100) % 43200;
}

} // namespace

SiSimBackup::SiSimBackup(SimBackupFormat format, quint16 pointer) : format_(format), pointer_(pointer) {}

bool SiSimBackup::ParseFormat(const QString& text, SimBackupFormat& format)
{
    if (text == QLatin1String("old"))
        format = SimBackupFormat::Old;
    else if (text == QLatin1String("new"))
        format = SimBackupFormat::New;
    else if (text == QLatin1String("extended"))
        format = SimBackupFormat::Extended;
    else
        return false;
    return true;
}

bool SiSimBackup::ParsePunch(const QString& line, SimPunch& p, QString& error) const
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,8})\\s+(\\d{1,2}):(\\d{2}):(\\d{2})(?:\\.(\\d{2}))?(?:\\s+(\\d{4}-\\d{2}-\\d{2}))?\\s*$"));
    const auto m = re.match(line);
    if (!m.hasMatch()) {
        error = QStringLiteral("punch must be NUMBER HH:MM:SS[.cc] [YYYY-MM-DD]: %1").arg(line);
        return false;
    }
    p.number = m.captured(1).toLongLong();
    const int h = m.captured(2).toInt(), mi = m.captured(3).toInt(), s = m.captured(4).toInt();
    if (h > 23 || mi > 59 || s > 59) {
        error = QStringLiteral("no time of day: %1").arg(line);
        return false;
    }
    // Example: "12345 14:05:30.50" gives (14*60+5)*60+30 = 50730 seconds, so 5073050 hundredths.
    p.hundredths = ((h * 60 + mi) * 60 + s) * 100 + m.captured(5).toInt();
    // Without a date, the day comes from the station clock (PC time plus the offset SetClock
    // left), not from the PC alone.
    p.date = m.captured(6).isEmpty() ? QDateTime::currentDateTime().addMSecs(clockOffsetMs_).date()
                                     : QDate::fromString(m.captured(6), Qt::ISODate);
    // The extended record keeps the year minus 2000 in six bits, which bounds the years to
    // 2000..2063.
    if (!p.date.isValid() || p.date.year() < 2000 || p.date.year() > 2063) {
        error = QStringLiteral("date out of range (2000..2063): %1").arg(line);
        return false;
    }
    quint8 b = 0, c = 0, e = 0;
    // numberBytes accepts 0 with series byte 1, so the separate check against 1 is what rejects
    // zero.
    if (!numberBytes(p.number, b, c, e) || p.number < 1) {
        error = QStringLiteral("card number %1 cannot be kept in a backup record").arg(p.number);
        return false;
    }
    // The old record has only a 16-bit number and a 16-bit time in tenths, so both must fit before
    // the punch is kept.
    if (format_ == SimBackupFormat::Old && (p.number > 0xFFFF || p.hundredths / 10 > 0xF0FF)) {
        error = QStringLiteral("the old format keeps 16-bit numbers and times up to 01:42:47: %1").arg(line);
        return false;
    }
    return true;
}

// Every card keeps block 0; which further blocks are kept depends on the version. For version 6
// the byte at 18, and for version 10 the byte at 22, is compared with multiples of 32 to decide
// how many later blocks are added: on a version 10 card a value of 40 adds blocks 4 and 5. Short
// images are padded with zeros, and bytes past the image read as 0.
QList<QByteArray> SiSimBackup::CardBlocks(int version, const QByteArray& image, bool ext192, bool allBlocks)
{
    const auto block = [&](int b) {
        QByteArray d = image.mid(kBlock * b, kBlock);
        d.append(QByteArray(kBlock - d.size(), '\0'));
        return d;
    };
    const auto byte = [&](int at) { return at < image.size() ? quint8(image[at]) : 0; };
    QList<QByteArray> out{block(0)};
    switch (version) {
    case 5: break;
    case 6: {
        const int n = byte(18);
        // The 192-punch mode adds blocks 1 to 5 only when all blocks are read.
        if (ext192 && allBlocks)
            out << block(1) << block(2) << block(3) << block(4) << block(5);
        if (allBlocks || n > 0)
            out << block(6);
        if (allBlocks || n > 32)
            out << block(7);
        break;
    }
    case 10: {
        // An SIAC keeps its fraction blocks and the block with its mark.
        if (image.mid(3 * kBlock + 112, 4) == "siac")
            out << block(1) << block(2) << block(3);
        const int n = byte(22);
        for (int b = 4; b <= 7; ++b)
            if (n > 32 * (b - 4))
                out << block(b);
        break;
    }
    default: out << block(1); break;
    }
    return out;
}

void SiSimBackup::AddPunch(const SimPunch& punch)
{
    punches_ << punch;
    // Nothing older than the ring holds is of use to anybody.
    const int keep = ringCapacity(4);
    // The list is trimmed only once it passes four ring capacities plus 1024 entries, then cut to
    // the newest two capacities. The copy is therefore rare, and at least one full ring of the
    // newest entries stays.
    if (punches_.size() > 4 * keep + 1024)
        punches_.remove(0, punches_.size() - 2 * keep);
}

void SiSimBackup::AddCard(const QList<QByteArray>& blocks)
{
    blocks_ << blocks;
    // The same trimming for card blocks, counted in 128-byte slots.
    const int keep = ringCapacity(kBlock);
    if (blocks_.size() > 4 * keep + 1024)
        blocks_.remove(0, blocks_.size() - 2 * keep);
}

void SiSimBackup::Erase()
{
    punches_.clear();
    blocks_.clear();
}

QByteArray SiSimBackup::encodeT(const SimPunch& p) const
{
    quint8 b = 0, c = 0, e = 0;
    numberBytes(p.number, b, c, e);
    // Old 't' record: time in tenths, then the card number, both little-endian. The new layout is
    // series byte, TD, half-day seconds little-endian, then the number's low byte before its high
    // byte.
    if (format_ == SimBackupFormat::Old) {
        const int w = p.hundredths / 10;
        return QByteArray{} + char(w & 0xFF) + char(w >> 8) + char(p.number & 0xFF) + char((p.number >> 8) & 0xFF);
    }
    const int w = halfDaySeconds(p);
    return QByteArray{} + char(b) + char(tdOf(p)) + char(w & 0xFF) + char(w >> 8) + char(e) + char(c);
}

QByteArray SiSimBackup::encodeZ(const SimPunch& p) const
{
    if (format_ == SimBackupFormat::Old) {
        const int w = p.hundredths / 10; // tenths; the first byte would add 1/50 s steps
        return QByteArray{} + char(0) + char(w & 0xFF) + char(w >> 8) + char(0);
    }
    const int w = halfDaySeconds(p);
    // The 'z' record holds only TD and the half-day seconds; the number bytes are zero.
    return QByteArray{} + char(0) + char(tdOf(p)) + char(0) + char(w & 0xFF) + char(w >> 8) + char(0);
}

QByteArray SiSimBackup::encode81(const SimPunch& p) const
{
    quint8 b = 0, c = 0, e = 0;
    numberBytes(p.number, b, c, e);
    const int w = halfDaySeconds(p);
    if (format_ != SimBackupFormat::Extended)
        return QByteArray{} + char(c) + char(e) + char(w >> 8) + char(w & 0xFF) + char(tdOf(p)) + char(b);
    // Example: 2024-03-15 14:05:30.50 gives a=0x60 and bb=0xDF (month 3 split as 0 and 3, day 15,
    // afternoon), seconds 7530 = 0x1D6A, and fraction 128.
    const int y = p.date.year() - 2000, mo = p.date.month(), d = p.date.day();
    const quint8 a = quint8((y << 2) | (mo >> 2));
    const quint8 bb = quint8(((mo & 3) << 6) | (d << 1) | (p.hundredths >= 4320000 ? 1 : 0));
    // Hundredths are scaled to 256ths, rounding up, so 99 gives 254; the cap at 255 keeps the
    // value in one byte.
    const int frac = ((p.hundredths % 100) * 256 + 99) / 100;
    return QByteArray{} + char(b) + char(c) + char(e) + char(a) + char(bb) + char(w >> 8) + char(w & 0xFF)
           + char(qMin(frac, 255));
}

int SiSimBackup::ringCapacity(int k) const
{
    // Slots start at 256 and step by k, and top is the last slot start not above the pointer.
    // Example: pointer 0x200 with k 128 gives top 512 and capacity 3 (slots 256, 384, 512); with k
    // 6 it gives top 508 and capacity 43.
    const int top = pointer_ - ((pointer_ - kFirst) % k);
    return qMax(0, (top - kFirst) / k + 1);
}

// Index of the entry that sits at an address of the ring, or -1.
int SiSimBackup::ringSlotEntry(int address, int k, int count) const
{
    const int cap = ringCapacity(k);
    if (cap == 0 || address < kFirst || (address - kFirst) % k != 0)
        return -1;
    const int slot = (address - kFirst) / k;
    if (slot >= cap || slot >= count)
        return -1;
    // Entries fill the slots in order and wrap, so entry i sits in slot i mod cap; this picks the
    // newest entry of that slot. Example: with cap 3 and count 7, slot 0 gives entry 6, slot 1
    // entry 4 and slot 2 entry 5.
    return slot + cap * ((count - 1 - slot) / cap);
}

int SiSimBackup::newestAddress(int k, int count) const
{
    const int cap = ringCapacity(k);
    if (count == 0 || cap == 0)
        return kFirst;
    // Slot of the last entry: with cap 3 and 7 entries this is address 256.
    return kFirst + ((count - 1) % cap) * k;
}

QByteArray SiSimBackup::readRing(quint16& address, int count, int k, bool cards,
                                 const std::function<QByteArray(int)>& entry) const
{
    const int n = cards ? int(blocks_.size()) : int(punches_.size());
    // Address 0 is resolved in place, so the caller can report the address actually read.
    if (address == 0)
        address = quint16(newestAddress(k, n));
    QByteArray data;
    // Records are taken going down from the address, as many whole records as fit in count. Slots
    // below 256, past the written entries, or off the record grid read as 0xFF bytes. A card read
    // stops after one block.
    for (int r = 0; data.size() + k <= count; ++r) {
        const int i = ringSlotEntry(int(address) - r * k, k, n);
        QByteArray rec = i >= 0 ? entry(i) : QByteArray(k, char(0xFF));
        if (cards)
            std::reverse(rec.begin(), rec.end()); // handed over last byte first
        data += rec;
        if (cards)
            break;
    }
    // The tail shorter than one record is filled with 0xFF; a count below one record gives only
    // 0xFF.
    data.append(QByteArray(count - data.size(), char(0xFF)));
    return data;
}

QByteArray SiSimBackup::ReadT(quint16& address, int count) const
{
    if (count == kBlock)
        return readRing(address, count, kBlock, true, [&](int i) { return blocks_[i]; });
    // Any count other than 128 reads punch records: 4 bytes wide in the old format, 6 otherwise.
    const int k = format_ == SimBackupFormat::Old ? 4 : 6;
    return readRing(address, count, k, false, [&](int i) { return encodeT(punches_[i]); });
}

QByteArray SiSimBackup::ReadZ(quint16& address, int count) const
{
    const int k = format_ == SimBackupFormat::Old ? 4 : 6;
    return readRing(address, count, k, false, [&](int i) { return encodeZ(punches_[i]); });
}

QByteArray SiSimBackup::Read81(quint32 address, int count) const
{
    QByteArray linear;
    // The extended read lays the newest ring-full of entries end to end, oldest first, from
    // address 256; card blocks are not reversed here. An address outside that range gives an empty
    // answer, and a read near the end returns only the bytes that exist.
    if (count == kBlock) {
        const int keep = ringCapacity(kBlock);
        for (qsizetype i = qMax<qsizetype>(0, blocks_.size() - keep); i < blocks_.size(); ++i)
            linear += blocks_[i];
    } else {
        const int k = format_ == SimBackupFormat::Extended ? 8 : 6;
        const int keep = ringCapacity(k);
        for (qsizetype i = qMax<qsizetype>(0, punches_.size() - keep); i < punches_.size(); ++i)
            linear += encode81(punches_[i]);
    }
    if (address < quint32(kFirst) || address - kFirst >= quint32(linear.size()))
        return {};
    return linear.mid(qsizetype(address - kFirst), count);
}

quint32 SiSimBackup::ExtPointer() const
{
    const int k = format_ == SimBackupFormat::Extended ? 8 : 6;
    // Ends after the last kept record and never past a full ring: 10 extended punches give 256 +
    // 80 = 336.
    return quint32(kFirst + k * qMin<int>(int(punches_.size()), ringCapacity(k)));
}

bool SiSimBackup::Overflow() const
{
    // True once more entries were added than the ring holds, so the oldest have been overwritten.
    return punches_.size() > ringCapacity(format_ == SimBackupFormat::Extended ? 8 : 6)
           || blocks_.size() > ringCapacity(kBlock);
}

QByteArray SiSimBackup::Firmware() const
{
    switch (format_) {
    case SimBackupFormat::Old: return "250";
    case SimBackupFormat::New: return "580";
    default: return "657";
    }
}

QByteArray SiSimBackup::ClockBytes() const
{
    const QDateTime t = QDateTime::currentDateTime().addMSecs(clockOffsetMs_);
    const int h = t.time().hour();
    // The time goes out as seconds since midnight or noon, big-endian, with afternoon and weekday
    // in the TD byte; the year goes out as two digits.
    const int s = (h % 12) * 3600 + t.time().minute() * 60 + t.time().second();
    const quint8 td = quint8((h >= 12 ? 1 : 0) | ((t.date().dayOfWeek() % 7) << 1));
    return QByteArray{} + char(t.date().year() % 100) + char(t.date().month()) + char(t.date().day()) + char(td)
           + char(s >> 8) + char(s & 0xFF);
}

void SiSimBackup::SetClock(QByteArrayView date3, QByteArrayView time3)
{
    const auto u = [](QByteArrayView b, int i) { return i < b.size() ? quint8(b[i]) : 0; };
    const QDateTime now = QDateTime::currentDateTime();
    QDate date = now.addMSecs(clockOffsetMs_).date();
    // Three zero date bytes keep the station's current date. A year byte above 90 is read as 19xx,
    // and an invalid date is ignored.
    if (u(date3, 0) || u(date3, 1) || u(date3, 2)) {
        const QDate d(u(date3, 0) > 90 ? 1900 + u(date3, 0) : 2000 + u(date3, 0), u(date3, 1), u(date3, 2));
        if (d.isValid())
            date = d;
    }
    // Example: time bytes 01 0E 10 give 3600 seconds in the afternoon, that is 13:00:00. Hours are
    // capped at 23 because the 16-bit seconds can exceed half a day.
    const int s = u(time3, 1) * 256 + u(time3, 2);
    const int hours = qMin(23, s / 3600 + ((u(time3, 0) & 1) ? 12 : 0));
    const QTime time(hours, (s % 3600) / 60, s % 60);
    // Only the offset to the PC clock is stored, so the station clock keeps running from the time
    // that was set.
    clockOffsetMs_ = now.msecsTo(QDateTime(date, time));
}
