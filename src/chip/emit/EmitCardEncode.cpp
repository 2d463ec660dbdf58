/*
 * Builds byte-exact Emit device messages from an EmitCardDesc. ParseEmitCardDesc fills the
 * description from text, and cardBlock lays out the shared 214-byte card block. The ECard 250, MTR
 * and ETR encoders wrap that block in each device's framing and check byte. emiTag frames are
 * built instead as tab-separated text fields between STX and ETX. Check bytes come from
 * emitenc::Sum over bytes already written, so each encoder fills its message completely before its
 * check step; EncodeEmitagStatus alone reads the current clock.
 */
#include "chip/emit/EmitCardEncode.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitEncodings.h"

#include <QDateTime>
#include <QStringList>

using namespace emitenc;

namespace {

// number(3) unread week year unread header-check pairs(150) text(56): 214
// bytes. The header check makes the first eight bytes sum to 0.
QByteArray cardBlock(const EmitCardDesc& card)
{
    QByteArray b(214, '\0');
    // The card number takes three bytes, low byte first: 208560 (0x032EB0) becomes B0 2E 03 at
    // offsets 0..2.
    bytes::writeU16le(b, 0, quint16(card.number & 0xFFFF));
    b[2] = char((card.number >> 16) & 0xFF);
    b[4] = char(card.week);
    b[5] = char(card.year);
    // Sum covers bytes 0..6 including the zero bytes 3 and 6, so this byte brings bytes 0..7 to a
    // sum of 0 modulo 256; a sum of 0 gives a check byte of 0.
    b[7] = char(quint8(256 - Sum(b, 0, 6)) & 0xFF);
    // Pair k sits at 8+3k as one code byte and a 16-bit little-endian seconds value, so only 50
    // pairs fit before offset 158. Punches past 50 are dropped, codes keep their low 8 bits, and
    // seconds keep their low 16 bits (70000 becomes 4464).
    for (int k = 0; k < 50 && k < card.punches.size(); ++k) {
        b[8 + 3 * k] = char(card.punches[k].code & 0xFF);
        bytes::writeU16le(b, 9 + 3 * k, quint16(card.punches[k].seconds & 0xFFFF));
    }
    // The text is cut or space-padded to exactly 56 bytes, filling offsets 158..213.
    const QByteArray text = card.text.left(56).leftJustified(56, ' ');
    for (int i = 0; i < 56; ++i)
        b[158 + i] = text[i];
    return b;
}

} // namespace

// desc is reset first, so after a failure it holds only the parts parsed before the bad one.
bool ParseEmitCardDesc(const QString& text, EmitCardDesc& desc, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    desc = EmitCardDesc{};
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.isEmpty() || parts[0].isEmpty())
        return fail(QStringLiteral("card description is empty"));
    bool ok = false;
    desc.number = parts[0].toInt(&ok);
    if (!ok || desc.number < 0 || desc.number > 0xFFFFFF)
        return fail(QStringLiteral("bad card number '%1'").arg(parts[0]));
    int next = 1;
    // A part containing '/' is the punch list, so week and year are optional by position:
    // "208560:31/168" sets neither, and "208560:14:31/168" sets the week only.
    if (parts.size() > next && !parts[next].contains(QLatin1Char('/'))) {
        const int w = parts[next].toInt(&ok);
        if (!ok || w < 0 || w > 255)
            return fail(QStringLiteral("bad week '%1'").arg(parts[next]));
        desc.week = quint8(w);
        ++next;
    }
    if (parts.size() > next && !parts[next].contains(QLatin1Char('/'))) {
        const int y = parts[next].toInt(&ok);
        if (!ok || y < 0 || y > 255)
            return fail(QStringLiteral("bad year byte '%1'").arg(parts[next]));
        desc.year = quint8(y);
        ++next;
    }
    if (parts.size() > next) {
        // Empty items are skipped, so a trailing comma or an empty punch part is accepted. Each
        // pair must be exactly CODE/SECONDS within the widths of EmitCardPunch.
        for (const QString& pair : parts[next].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList cs = pair.split(QLatin1Char('/'));
            bool ok1 = false, ok2 = false;
            const int code = cs.size() == 2 ? cs[0].toInt(&ok1) : -1;
            const qint64 secs = cs.size() == 2 ? cs[1].toLongLong(&ok2) : -1;
            if (!ok1 || !ok2 || code < 0 || code > 65535 || secs < 0 || secs > 0xFFFFFFFFLL)
                return fail(QStringLiteral("bad code/seconds pair '%1'").arg(pair));
            desc.punches << EmitCardPunch{quint16(code), quint32(secs)};
        }
        ++next;
    }
    // Anything left after the punch list fails, e.g. "1:2:3:4/5:6".
    if (parts.size() > next)
        return fail(QStringLiteral("too many parts in '%1'").arg(text));
    return true;
}

QByteArray EncodeECard250(const EmitCardDesc& card)
{
    QByteArray m("\xFF\xFF", 2);
    m += cardBlock(card);
    // The sum includes the two 0xFF sync bytes, so the complement makes all 217 bytes of the
    // result sum to 0 modulo 256.
    const quint8 sum = Sum(m, 0, m.size() - 1);
    m += char(quint8(256 - sum) & 0xFF);
    return m;
}

// XOR with 0xDF undoes itself, so applying this twice returns the original bytes.
QByteArray Scramble250(const QByteArray& plain)
{
    QByteArray s = plain;
    for (char& c : s)
        c = char(quint8(c) ^ 0xDF);
    return s;
}

QByteArray EncodeMTRCard(const EmitCardDesc& card, quint16 mtrId, const QByteArray& clock, qint32 package)
{
    QByteArray m(234, '\0');
    for (int i = 0; i < 4; ++i)
        m[i] = char(0xFF);
    // 230 is the count of bytes after the four sync bytes. Bytes 18..19 and 233 stay zero, and a
    // clock shorter than six bytes is zero-padded.
    m[4] = char(230);
    m[5] = 'M';
    bytes::writeU16le(m, 6, mtrId);
    for (int i = 0; i < 6; ++i)
        m[8 + i] = i < clock.size() ? clock[i] : '\0';
    bytes::writeI32le(m, 14, package);
    const QByteArray block = cardBlock(card);
    // The MTR's card block has no gap before the pairs: number, week, year, the
    // header check, then the pairs at 26.
    for (int i = 0; i < 3; ++i)
        m[20 + i] = block[i];
    // Bytes 3 and 6 of the block are zero, so dropping them leaves the header check at 25 still
    // valid.
    m[23] = block[4];
    m[24] = block[5];
    m[25] = block[7];
    for (int i = 0; i < 150 + 56; ++i)
        m[26 + i] = block[8 + i];
    // Unlike the 250 message, this is the plain byte sum of 0..231, not its complement.
    m[232] = char(Sum(m, 0, 231));
    return m;
}

QByteArray EncodeMTRStatus(quint16 mtrId, const QByteArray& clock, qint32 recent, qint32 oldest)
{
    QByteArray m(59, '\0');
    for (int i = 0; i < 4; ++i)
        m[i] = char(0xFF);
    // 55 is the count of bytes after the sync bytes. The oldest package is written twice, at 21
    // and 25, and every byte not set here stays zero.
    m[4] = char(55);
    m[5] = 'S';
    bytes::writeU16le(m, 6, mtrId);
    for (int i = 0; i < 6; ++i)
        m[8 + i] = i < clock.size() ? clock[i] : '\0';
    m[16] = char(1);
    bytes::writeI32le(m, 17, recent);
    bytes::writeI32le(m, 21, oldest);
    bytes::writeI32le(m, 25, oldest);
    m[57] = char(Sum(m, 0, 56));
    return m;
}

QByteArray WithEtrCheck(const QByteArray& body)
{
    // The check is the low 7 bits of the byte sum, raised by 0x20 when it would be a control
    // character, so it always lies in 0x20..0x7F. A low-7-bit sum of 0x05 becomes 0x25.
    quint8 c = Sum(body, 0, body.size() - 1) & 0x7F;
    if (c < 0x20)
        c += 0x20;
    return body + char(c) + '\r';
}

QByteArray EncodeETRCardLine(const EmitCardDesc& card, char kind, const QByteArray& stamp)
{
    // Kind goes at 0 and the stamp at 19..28, with spaces elsewhere; the card data starts at 29.
    QByteArray line(29, ' ');
    line[0] = kind;
    const QByteArray s = stamp.left(10).leftJustified(10, ' ');
    for (int i = 0; i < 10; ++i)
        line[19 + i] = s[i];
    for (char b : cardBlock(card)) {
        // Each nibble becomes 0x30 plus its value, so 10..15 turn into ':'..'?' rather than hex
        // letters; 0xB0 becomes ";0". The finished line is 29 + 428 + 2 = 459 characters.
        line += char(0x30 + ((quint8(b) >> 4) & 0x0F));
        line += char(0x30 + (quint8(b) & 0x0F));
    }
    return WithEtrCheck(line);
}

QByteArray EncodeETRTimeLine(const QByteArray& time)
{
    QByteArray line(9, ' ');
    line[0] = 'A';
    return WithEtrCheck(line + time.left(10).leftJustified(10, ' '));
}

QByteArray EmitagRunTime(quint32 seconds)
{
    // For 3725 seconds this gives 1, 2 and 5, i.e. "01:02:05.000". Hours do not wrap at 24, so
    // 90000 gives "25:00:00.000".
    const quint32 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    return QStringLiteral("%1:%2:%3.000")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray EncodeEmitagCard(const EmitCardDesc& card, qint32 deviceId)
{
    QByteArray f;
    f += STX;
    // The number is written in decimal with no separator after STX. Punch fields are numbered from
    // P0.
    f += "N" + QByteArray::number(card.number);
    // A card frame always has a punch field; a card without punches shows its start.
    const QList<EmitCardPunch> punches = card.punches.isEmpty() ? QList<EmitCardPunch>{{0, 0}} : card.punches;
    for (int k = 0; k < punches.size(); ++k)
        f += TAB + QByteArray("P") + QByteArray::number(k) + '-' + QByteArray::number(punches[k].code) + '-'
             + EmitagRunTime(punches[k].seconds);
    // The text goes out unchanged. S is present only for serial >= 0, and the frame ends with ETX
    // CR LF.
    f += TAB + QByteArray("R") + card.text;
    if (card.serial >= 0)
        f += TAB + QByteArray("S") + QByteArray::number(card.serial);
    f += TAB + QByteArray("Y") + QByteArray::number(deviceId);
    f += ETX;
    f += "\r\n";
    return f;
}

QByteArray EncodeEmitagStatus(const QByteArray& kind, qint32 codeNr, qint32 xMode, qint32 deviceId)
{
    // Date and time are taken once, so the U and W fields describe the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray f;
    f += STX;
    f += "I" + kind + "-V1.20";
    f += TAB + QByteArray("C") + QByteArray::number(codeNr);
    f += TAB + QByteArray("X") + QByteArray::number(xMode);
    f += TAB + QByteArray("Y") + QByteArray::number(deviceId);
    f += TAB + QByteArray("A4012-87");
    f += TAB + QByteArray("U") + now.date().toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
    f += TAB + QByteArray("W") + now.time().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    f += ETX;
    f += "\r\n";
    return f;
}
