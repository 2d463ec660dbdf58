/*
 * Turns raw SPORTident card bytes into card numbers, control codes and punch times in hundredths
 * since midnight, putting marker values in place of blank or out-of-range fields. DecodePunch and
 * DecodeSpecialPunch share CodeNumber and DecodePunchTime through timedPunch. The At variants read
 * the 4-byte record from a card image. The card-type table, the SIAC range test and name trimming
 * stand apart.
 */
#include "chip/si/SiDecode.h"

#include "chip/ByteOrder.h"

namespace si {

qint32 CardNumber(quint8 a, quint8 b, quint8 c, quint8 e, int hint)
{
    int version = 5;
    if (hint == 5 || hint == 6)
        version = hint;
    else if (hint == 0)
        version = b <= 4 ? 5 : 6;
    // With b=3, c=0x01 and e=0x02 the result is 1*256+2 plus 300000, which is 300258. A series
    // below 2 adds nothing.
    if (version == 5) {
        qint32 n = qint32(c) * 256 + e;
        if (b >= 2)
            n += qint32(b) * 100000;
        return n;
    }
    return qint32((quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | e);
}

quint16 CodeNumber(quint8 TD, quint8 x)
{
    if (TD == 0)
        return x;
    // With TD=0xC0 and x=5 the code is 3*256+5, which is 773.
    return quint16((TD >> 6) * 256 + x);
}

qint32 SpecialTime(quint16 w)
{
    const int h = w >> 8;
    // High bytes 0xF1..0xFE give base+1..base+14; every other high byte gives the base itself.
    if (h >= 0xF1 && h <= 0xFE)
        return kSpecialTimeBase + (h - 0xF0);
    return kSpecialTimeBase;
}

PunchTime DecodePunchTime(quint8 TD, quint8 hi, quint8 lo)
{
    PunchTime t;
    // Bits 1..3 of TD hold the weekday; 7 means none and becomes -1.
    const int day = (TD >> 1) & 0x07;
    t.CodeTag = day == 7 ? -1 : day;
    const quint16 w = quint16(hi << 8 | lo);
    if (hi > 0xF0) {
        t.CodeZeit = SpecialTime(w);
    } else {
        t.CodeZeit = qint32(w) * 100;
        // Bit 0 marks the afternoon and adds 12 h in hundredths, so word 0x0001 becomes 4320100.
        if (TD & 0x01)
            t.CodeZeit += 4320000;
    }
    return t;
}

qint32 SI5TimeWord(quint16 w)
{
    // 0xEEEE is the blank word, and more than 43200 s (12 h) is out of range.
    if (w == 0xEEEE || w > 43200)
        return kNoTime;
    return qint32(w) * 100;
}

namespace {

TStempelRec invalidPunch()
{
    TStempelRec r;
    r.CodeNr = 0;
    r.CodeTag = -1;
    r.CodeZeit = kInvalidPunchTime;
    return r;
}

TStempelRec timedPunch(quint16 code, quint8 TD, quint16 w)
{
    TStempelRec r;
    r.CodeNr = code;
    const PunchTime t = DecodePunchTime(TD, quint8(w >> 8), quint8(w & 0xFF));
    r.CodeTag = t.CodeTag;
    r.CodeZeit = t.CodeZeit;
    return r;
}

} // namespace

TStempelRec DecodePunch(quint8 TD, quint8 x, quint16 w)
{
    const quint16 code = CodeNumber(TD, x);
    if (code == 0 || code >= 9999 || w == 0xEEEE)
        return invalidPunch();
    return timedPunch(code, TD, w);
}

TStempelRec DecodeSpecialPunch(quint8 TD, quint8 x, quint16 w)
{
    const quint16 code = CodeNumber(TD, x);
    if (code >= 9999 || w == 0xEEEE)
        return invalidPunch();
    TStempelRec r = timedPunch(code, TD, w);
    if (TD & 0x80) {
        r.CodeNr = 0;
        if (r.CodeZeit < kNoTime) {
            // x counts 1/256 s; rounded to hundredths, a half to the even side.
            const int n = int(x) * 100;
            int q = n / 256;
            const int rest = n % 256;
            // With x=32, n=3200, q=12 and rest=128; q is even, so it adds 12. With x=96, rest is
            // also 128 but q=37 is odd, so it adds 38.
            if (rest > 128 || (rest == 128 && (q & 1)))
                ++q;
            r.CodeZeit += q;
        }
    }
    return r;
}

TStempelRec DecodePunchAt(QByteArrayView image, qsizetype at)
{
    return DecodePunch(bytes::u8(image, at), bytes::u8(image, at + 1), bytes::readU16be(image, at + 2));
}

TStempelRec DecodeSpecialPunchAt(QByteArrayView image, qsizetype at)
{
    return DecodeSpecialPunch(bytes::u8(image, at), bytes::u8(image, at + 1), bytes::readU16be(image, at + 2));
}

quint8 CardTypeToVersion(quint8 cardType)
{
    switch (cardType) {
    case 1: return 9;
    case 2: return 8;
    case 4: return 7;
    case 6: return 13;
    case 15: return 10;
    default: return 0;
    }
}

bool IsSIACCard(quint8 version, qint32 number)
{
    return version == 10 && number > 7999999 && number < 9000000;
}

QByteArray TextField(QByteArrayView image, qsizetype at, qsizetype count)
{
    QByteArray t;
    for (qsizetype i = at; i < at + count; ++i)
        t.append(char(bytes::u8(image, i)));
    qsizetype b = 0, e = t.size();
    while (b < e && quint8(t[b]) <= 0x20)
        ++b;
    while (e > b && quint8(t[e - 1]) <= 0x20)
        --e;
    return t.mid(b, e - b);
}

} // namespace si
