/*
 * Turns single Emit messages into punch and time records: the 250 reader's binary punch by fixed
 * byte positions, and the online and ETS text frames by their TAB-separated fields using the
 * emitenc helpers. Each function stands alone and returns nullopt when a required part is missing
 * or unreadable. The caller supplies the current time or the date, which is only copied or added
 * in.
 */
#include "chip/emit/EmitPunchDecode.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitEncodings.h"

using namespace emitenc;

std::optional<EmitPunch> DecodeOnlinePunch250(QByteArrayView m, double now)
{
    if (m.size() < 10)
        return std::nullopt;
    EmitPunch p;
    // After the two sync bytes come the card number in bytes 2 to 4 (little-endian), the week at
    // 6, the year at 7 (5 gives 2005, 95 gives 1995) and the code at 8.
    p.ChipNr = LittleEndian(m, 2, 3);
    p.CodeNr = bytes::u8(m, 8);
    p.ProdWeek = bytes::u8(m, 6);
    p.ProdYear = ProdYear(bytes::u8(m, 7));
    p.Uhrzeit = now;
    return p;
}

std::optional<EmitPunch> DecodeOnlinePunch(const QByteArray& frame, double now)
{
    // tab1 is searched from 2 to pass STX and 'N', and the code starts two past tab1 to pass the
    // TAB and its letter. For example, STX N1234 TAB C31 TAB gives card 1234 and code 31.
    const qsizetype tab1 = frame.indexOf(TAB, 2);
    if (tab1 < 0)
        return std::nullopt;
    const qsizetype tab2 = frame.indexOf(TAB, tab1 + 2);
    if (tab2 < 0)
        return std::nullopt;
    qint32 chip = 0, code = 0;
    if (!ParseInt(frame.mid(2, tab1 - 2), chip) || !ParseInt(frame.mid(tab1 + 2, tab2 - tab1 - 2), code))
        return std::nullopt;
    EmitPunch p;
    p.ChipNr = chip;
    p.CodeNr = quint16(code);
    p.Uhrzeit = now;
    return p;
}

std::optional<EmitPunch> DecodeEmitagPunch(const QByteArray& frame, double today)
{
    qint32 code = -1, chip = -1;
    double time = 0.0;
    for (const QByteArray& f : SplitFields(frame)) {
        if (f.isEmpty())
            continue;
        const QByteArray value = f.mid(1);
        switch (f[0]) {
        case 'C': code = IntOr(value, -1); break;
        // Only the first 12 bytes, "hh:mm:ss.zzz", are read, and a later field with the same
        // letter overwrites an earlier one.
        case 'E': time = RunTimeOfDay(value.left(12)); break;
        case 'N': chip = IntOr(value, -1); break;
        default: break;
        }
    }
    if (code <= 0 || chip <= 0 || time == 0.0)
        return std::nullopt;
    EmitPunch p;
    p.CodeNr = quint16(code);
    p.ChipNr = chip;
    p.Uhrzeit = today + time;
    return p;
}

std::optional<EmitTimeRecord> DecodeEmitagTime(const QByteArray& frame, bool useTime1)
{
    EmitTimeRecord r;
    QByteArray f;
    for (const QByteArray& field : SplitFields(frame)) {
        if (field.isEmpty())
            continue;
        if (field[0] == 'C')
            r.CodeNr = IntOr(field.mid(1), -1);
        else if (field[0] == 'F')
            f = field;
    }
    // The F field needs 17 bytes: byte 3 names the time source, and bytes 5 to 16 hold the 12-byte
    // time.
    if (f.size() < 17)
        return std::nullopt;
    if (f[3] != (useTime1 ? '1' : '0'))
        return std::nullopt;
    const QByteArray time = f.mid(5, 12);
    r.TimeOfDay = RunTimeOfDay(time);
    r.Hundredths = RunTimeHundredths(time);
    if (r.TimeOfDay == 0.0 || r.CodeNr < 0)
        return std::nullopt;
    return r;
}

qint32 DecodeETRTime(const QByteArray& line)
{
    // The time is the 10 bytes from offset 9, which is the length of "mmm:ss.zzz".
    return EtrTimeHundredths(line.mid(9, 10));
}
