/*
 * Fills a TSIControlCard from the memory image of each card family. DecodeImage picks the decoder
 * by version. SICard 5 reads only the first 128 bytes and takes its number from memory. SICard 6
 * decodes block 0 before its punch blocks, because the PostenZeiger set there bounds them. The 8
 * family chooses its punch layout and cap by version, and the 10 family reads punches from byte
 * 512.
 */
#include "chip/si/SiCardDecode.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiDecode.h"

namespace si {

namespace {

constexpr int kBlock = 128;

// Example: a 900-byte image gives block 7 as bytes 896..899 and block 8 as empty.
QByteArrayView blockOf(QByteArrayView image, int block)
{
    const qsizetype from = qsizetype(block) * kBlock;
    if (from >= image.size())
        return {};
    return image.sliced(from, qMin<qsizetype>(kBlock, image.size() - from));
}

} // namespace

void DecodeSI5(QByteArrayView m, quint8 stationCode, TSIControlCard& card)
{
    using bytes::u8;
    card.SCVersion = 5;
    card.QuellCodeNr = stationCode;
    card.SNrSerie = u8(m, 6);
    card.SNrKarte = CardNumber(0, u8(m, 6), u8(m, 4), u8(m, 5), 5);
    card.ChipNr = card.SNrKarte;
    card.StartNr = bytes::readU16be(m, 17);
    card.StartStempel.CodeZeit = SI5TimeWord(bytes::readU16be(m, 19));
    card.ZielStempel.CodeZeit = SI5TimeWord(bytes::readU16be(m, 21));
    card.CHeckStempel.CodeZeit = SI5TimeWord(bytes::readU16be(m, 25));
    card.PostenZeiger = u8(m, 23);
    // With 'V' each punch's code byte sits one byte later, and a punch of 31..36 sits at the start
    // of its row instead of its end.
    const bool v = u8(m, 24) == 'V';
    card.PointerOK = v;
    for (int i = 1; i <= 36; ++i)
        card.Posten[i] = TStempelRec{};
    // 65513 marks a function card; its punch slots stay cleared.
    if (card.SNrKarte == 65513) {
        // A function card: it carries a password instead of punches.
        card.XFunktion = u8(m, 81);
        card.XPasswort = QByteArray(4, '\0');
        for (int k = 0; k < 4; ++k)
            card.XPasswort[k] = char(u8(m, 82 + k));
        return;
    }
    // PostenZeiger is one past the last punch, so 5 gives punches 1..4; a zero pointer gives -1
    // and no punches.
    const int n = qMin(int(card.PostenZeiger) - 1, 36);
    for (int i = 1; i <= n; ++i) {
        TStempelRec& p = card.Posten[i];
        if (i <= 30) {
            // Punches 1..30 sit five to a 16-byte row from row 2, three bytes each. Example i=7:
            // r=3, c=2, base 54, code at 52 with 'V' or 51 without, time word right after it.
            const int r = (i - 1) / 5 + 2;
            const int c = i % 5 == 0 ? 5 : i % 5;
            const int base = 16 * r + 3 * c;
            const int codeAt = v ? base - 2 : base - 3;
            p.CodeNr = u8(m, codeAt);
            p.CodeZeit = qint32(bytes::readU16be(m, codeAt + 1)) * 100;
        } else {
            // Punches 31..36 have one code byte each, in rows 2..7, and no time of their own.
            const int k = i - 29;
            p.CodeNr = u8(m, v ? 16 * k : 16 * k + 15);
            p.CodeZeit = kSpecialTimeBase;
        }
    }
}

// The punch pointer is capped at 64 unless the station runs the 192-punch mode. A start number of
// zero or below is stored as -1.
void DecodeSI6Block0(QByteArrayView d, const DecodeContext& ctx, TSIControlCard& card)
{
    card.SCVersion = 6;
    card.QuellCodeNr = ctx.StationCode;
    card.SNrKarte = ctx.DetectedNr;
    card.DatenSIKartenNr = qint32(bytes::readU32be(d, 10));
    int pz = bytes::u8(d, 18);
    if (pz > 64 && !ctx.Ext192)
        pz = 64;
    card.PostenZeiger = quint8(pz);
    card.ZielStempel = DecodeSpecialPunchAt(d, 20);
    card.StartStempel = DecodeSpecialPunchAt(d, 24);
    card.CHeckStempel = DecodeSpecialPunchAt(d, 28);
    card.ClearStempel = DecodeSpecialPunchAt(d, 32);
    card.LastpostenStempel = DecodePunchAt(d, 36);
    const qint32 startNr = qint32(bytes::readU32be(d, 40));
    card.StartNr = startNr <= 0 ? -1 : startNr;
    card.Nachname = TextField(d, 48, 20);
    card.Vorname = TextField(d, 68, 20);
    card.PointerOK = true;
}

// Block 6 holds punches 1..32, block 7 holds 33..64, and blocks 2..5 hold 65..192 (block 2:
// 65..96). Each punch is 4 bytes from the block's start. The function relies on PostenZeiger
// already set by block 0, and other block numbers change nothing but the header fields.
void DecodeSI6PunchBlock(int block, QByteArrayView d, const DecodeContext& ctx, TSIControlCard& card)
{
    card.SCVersion = 6;
    card.QuellCodeNr = ctx.StationCode;
    card.SNrKarte = ctx.DetectedNr;
    int first = 0, last = 0;
    const int pz = card.PostenZeiger;
    if (block == 6) {
        first = 1;
        last = qMin(pz, 32);
    } else if (block == 7) {
        first = 33;
        last = qMin(pz, 64);
    } else if (block >= 2 && block <= 5) {
        first = 32 * block + 1;
        last = qMin(32 * block + 32, pz);
    } else {
        return;
    }
    for (int i = first; i <= last && i <= TPostenArray::Count; ++i)
        card.Posten[i] = DecodePunchAt(d, 4 * (i - first));
}

void DecodeSI6Image(QByteArrayView image, const DecodeContext& ctx, TSIControlCard& card)
{
    DecodeSI6Block0(blockOf(image, 0), ctx, card);
    DecodeSI6PunchBlock(6, blockOf(image, 6), ctx, card);
    DecodeSI6PunchBlock(7, blockOf(image, 7), ctx, card);
    if (ctx.Ext192)
        for (int b = 2; b <= 5; ++b)
            DecodeSI6PunchBlock(b, blockOf(image, b), ctx, card);
}

// Version 13 stores 8-byte punches and twice their count at byte 22, so the count is halved. Each
// layout caps the count at what it holds. For version 13 the day byte is 0x0E plus bit 0 of the
// punch's fifth byte, the code is its first byte and the time word is bytes 5..6.
void DecodeSI8(QByteArrayView m, quint8 version, const DecodeContext& ctx, TSIControlCard& card)
{
    card.CHeckStempel = DecodeSpecialPunchAt(m, 8);
    card.ClearStempel = card.CHeckStempel;
    card.StartStempel = DecodeSpecialPunchAt(m, 12);
    card.ZielStempel = DecodeSpecialPunchAt(m, 16);
    int pz = bytes::u8(m, 22);
    if (version == 13)
        pz /= 2;
    card.SCVersion = CardTypeToVersion(bytes::u8(m, 24));
    card.DatenSIKartenNr = qint32(bytes::readU24be(m, 25));
    card.Nachname = TextField(m, 32, 24);
    card.QuellCodeNr = ctx.StationCode;
    card.SNrKarte = ctx.DetectedNr;
    card.PointerOK = true;
    int firstAt = 0, size = 4;
    switch (version) {
    case 9: pz = qMin(pz, 50); firstAt = 56; break;
    case 7: pz = qMin(pz, 20); firstAt = 176; break;
    case 13: pz = qMin(pz, 25); firstAt = 56; size = 8; break;
    case 8: pz = qMin(pz, 30); firstAt = 136; break;
    default: pz = 0; break; // no layout known: no punches rather than garbage
    }
    card.PostenZeiger = quint8(pz);
    for (int k = 0; k < pz; ++k) {
        const qsizetype at = firstAt + qsizetype(k) * size;
        if (version == 13) {
            const quint8 td = quint8(0x0E + (bytes::u8(m, at + 4) & 0x01));
            card.Posten[k + 1] = DecodePunch(td, bytes::u8(m, at), bytes::readU16be(m, at + 5));
        } else {
            card.Posten[k + 1] = DecodePunchAt(m, at);
        }
    }
}

void DecodeSI10(QByteArrayView m, const DecodeContext& ctx, TSIControlCard& card)
{
    card.CHeckStempel = DecodeSpecialPunchAt(m, 8);
    card.ClearStempel = card.CHeckStempel;
    card.StartStempel = DecodeSpecialPunchAt(m, 12);
    card.ZielStempel = DecodeSpecialPunchAt(m, 16);
    // The image holds 128 punch records; a larger count cannot be backed by data.
    const int pz = qMin<int>(bytes::u8(m, 22), kSI10MaxPunches);
    card.PostenZeiger = quint8(pz);
    card.SCVersion = CardTypeToVersion(bytes::u8(m, 24));
    card.DatenSIKartenNr = qint32(bytes::readU24be(m, 25));
    card.QuellCodeNr = ctx.StationCode;
    card.SNrKarte = ctx.DetectedNr;
    card.PointerOK = true;
    // The fraction byte of punch k is at 177 + 2(k-1). A nonzero one adds f*100/256 to a real time
    // (f=64 adds 25), and times at or above kNoTime are left alone.
    for (int k = 1; k <= pz; ++k) {
        TStempelRec p = DecodePunchAt(m, 512 + 4 * (k - 1));
        if (ctx.SiacMs) {
            const int f = bytes::u8(m, 177 + 2 * (k - 1));
            if (p.CodeZeit < kNoTime && f != 0)
                p.CodeZeit += f * 100 / 256;
        }
        card.Posten[k] = p;
    }
}

// For SICard 5 only a detected number replaces ChipNr; every other known version takes
// ctx.DetectedNr as ChipNr, even -1.
bool DecodeImage(quint8 version, QByteArrayView image, const DecodeContext& ctx, TSIControlCard& card)
{
    switch (version) {
    case 5:
        DecodeSI5(image.first(qMin<qsizetype>(image.size(), kBlock)), ctx.StationCode, card);
        if (ctx.DetectedNr >= 0)
            card.ChipNr = ctx.DetectedNr;
        return true;
    case 6: DecodeSI6Image(image, ctx, card); break;
    case 7:
    case 8:
    case 9:
    case 13: DecodeSI8(image, version, ctx, card); break;
    case 10: DecodeSI10(image, ctx, card); break;
    default: return false;
    }
    card.ChipNr = ctx.DetectedNr;
    return true;
}

} // namespace si
