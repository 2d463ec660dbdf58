/*
 * Builds TEmitControlCard objects from the messages of several Emit reader families. Binary 250
 * and MTR messages and hex-text ETR lines share one card block, which readCardBlock reads through
 * a per-family BlockLayout after newECard fills in the defaults. emiTag frames are text fields
 * parsed letter by letter. The other decoders return null when their input is too short, while
 * DecodeEmitagCard always returns a card.
 */
#include "chip/emit/EmitCardDecode.h"

#include "chip/ByteOrder.h"
#include "chip/emit/EmitEncodings.h"

using namespace emitenc;

namespace {

constexpr int kPairs = 50;
constexpr int kTextLen = 56;

// Only entries 1 to 50 receive punches from the card block. Entries 51 to 200 get code 0 and
// kNoTime, and every entry's day becomes -1 (unknown).
std::shared_ptr<TEmitControlCard> newECard(quint8 emTyp)
{
    auto card = std::make_shared<TEmitControlCard>();
    card->emTyp = emTyp;
    card->StartNr = -1;
    card->SerienNr = -1; // only emiTag frames carry one
    for (int i = 1; i <= TPostenArray::Count; ++i) {
        card->Posten[i].CodeTag = -1;
        if (i > kPairs) {
            card->Posten[i].CodeNr = 0;
            card->Posten[i].CodeZeit = kNoTime;
        }
    }
    return card;
}

// Where the card block lies in each family's message.
struct BlockLayout {
    // Byte offsets of each part of the card block within the message.
    qsizetype number, week, year, pairs, text;
};
constexpr BlockLayout k250Layout{2, 6, 7, 10, 160};
constexpr BlockLayout kMtrLayout{20, 23, 24, 26, 176};
constexpr BlockLayout kEtrLayout{0, 4, 5, 8, 158};

// Number (3 bytes), week, year, 50 pairs of code and seconds, 56 bytes text.
void readCardBlock(TEmitControlCard& card, QByteArrayView m, const BlockLayout& at)
{
    card.ChipNr = LittleEndian(m, at.number, 3);
    card.ProdWeek = bytes::u8(m, at.week);
    card.ProdYear = ProdYear(bytes::u8(m, at.year));
    for (int k = 1; k <= kPairs; ++k) {
        // Each pair takes 3 bytes, so pair k starts at pairs + 3(k-1). In the MTR layout pair 50
        // starts at 26 + 147 = 173 and ends just before the text at 176.
        const qsizetype pair = at.pairs + 3 * (k - 1);
        card.Posten[k].CodeNr = bytes::u8(m, pair);
        // The stored seconds are multiplied by 100 to give hundredths, so 90 gives 9000.
        card.Posten[k].CodeZeit = LittleEndian(m, pair + 1, 2) * 100;
    }
    // The callers' minimum sizes cover this slice: the 250 text ends at 216 with 217 required, and
    // the MTR text ends at 232 with 234 required.
    card.InfoStr = Trim(m.sliced(at.text, kTextLen).toByteArray());
}

} // namespace

bool IsEmitZielCode(qint32 code, const EmitZielCodes& extra)
{
    // Code 248 is always a finish code; extra adds the codes the caller supplies.
    if (code == 248)
        return true;
    for (qint32 z : extra)
        if (z == code)
            return true;
    return false;
}

std::shared_ptr<TEmitControlCard> DecodeECard250(QByteArrayView m, quint8 emTyp, double now)
{
    if (m.size() < 217)
        return nullptr;
    auto card = newECard(emTyp);
    card->MTRId = 0;
    card->TimeStamp = now;
    readCardBlock(*card, m, k250Layout);
    return card;
}

std::shared_ptr<TEmitControlCard> DecodeMTRCard(QByteArrayView m, quint8 emTyp)
{
    if (m.size() < 234)
        return nullptr;
    auto card = newECard(emTyp);
    // An MTR message carries its reader id at 6 and a six-byte clock at 8 for the timestamp. The
    // 250 message uses the time passed in instead.
    card->MTRId = LittleEndian(m, 6, 2);
    card->TimeStamp = MtrClock(m.sliced(8, 6));
    readCardBlock(*card, m, kMtrLayout);
    return card;
}

QByteArray DecodeETRData(const QByteArray& line)
{
    QByteArray d(kEtrDataBytes, '\0');
    for (int b = 0; b < kEtrDataBytes; ++b) {
        const int c1 = bytes::u8(line, kEtrDataAt + 2 * b);
        const int c2 = bytes::u8(line, kEtrDataAt + 2 * b + 1);
        // Each data byte comes from two characters, each taken as its offset from '0', so '4' and
        // '1' give 4*16 + 1 = 65.
        d[b] = char(((c1 - 0x30) * 16 + (c2 - 0x30)) & 0xFF);
    }
    return d;
}

std::shared_ptr<TEmitControlCard> DecodeETRCard(const QByteArray& line, quint8 emTyp)
{
    if (line.size() < kEtrLineMin)
        return nullptr;
    auto card = newECard(emTyp);
    card->MTRId = 0;
    card->TimeStamp = EtrTimeOfDay(line.mid(kEtrStampAt, 10));
    const QByteArray d = DecodeETRData(line);
    readCardBlock(*card, d, kEtrLayout);
    return card;
}

std::shared_ptr<TEmitControlCard> DecodeEmitagCard(const QByteArray& frame, quint8 emTyp, double now,
                                                   const EmitZielCodes& extraZiel)
{
    auto card = std::make_shared<TEmitControlCard>();
    card->emTyp = emTyp;
    for (int i = 1; i <= TPostenArray::Count; ++i)
        card->Posten[i] = TStempelRec{0, -1, kNoTime};
    card->MTRId = -1;
    card->ProdWeek = 100;
    card->ProdYear = 100;
    card->ChipNr = -1;
    card->SerienNr = -1;
    card->StartNr = -1; // Emit cards carry no start number
    card->TimeStamp = now;
    // Control 0 of the frame is kept apart in start and later placed in entry 1.
    TStempelRec start{0, -1, 0};

    for (const QByteArray& f : SplitFields(frame)) {
        if (f.isEmpty())
            continue;
        const char letter = f[0];
        const QByteArray value = f.mid(1);
        switch (letter) {
        // Each field is a letter and a value: N chip number, R info text, S serial number, Y
        // MTRId, P and Q punches. Any other letter is ignored.
        case 'N': card->ChipNr = IntOr(value, -1); break;
        case 'R': card->InfoStr = value; break;
        case 'S': card->SerienNr = IntOr(value, -1); break;
        case 'Y': card->MTRId = IntOr(value, -1); break;
        case 'P':
        case 'Q': {
            const QList<QByteArray> parts = value.split('-');
            if (parts.size() < 3)
                break; // needs the index, the code and what follows the second dash
            qint32 idx = 0;
            // An index outside 0..200 drops the field.
            if (!ParseInt(parts[0], idx) || idx < 0 || idx > 200)
                break;
            qint32 code = IntOr(parts[1], 0);
            // Codes of 240 and up become 250 in Q fields, and in P fields unless they are finish
            // codes. For example, P with 248 keeps 248, while Q with 248 becomes 250.
            if (code >= 240 && (letter == 'Q' || !IsEmitZielCode(code, extraZiel)))
                code = 250;
            TStempelRec& entry = idx == 0 ? start : card->Posten[idx];
            entry.CodeNr = quint16(code);
            if (letter == 'P') {
                // The time is everything after the second dash.
                const qsizetype second = value.indexOf('-', value.indexOf('-') + 1);
                entry.CodeZeit = RunTimeHundredths(value.mid(second + 1));
            } else if (parts.size() >= 5) {
                entry.CodeZeit = RunTimeHundredths(parts[3]);
            }
            break;
        }
        default: break;
        }
    }

    // Control 0 of the frame becomes entry 1, control i entry i + 1.
    for (int i = TPostenArray::Count; i >= 2; --i) {
        // Copying from the top down reads each entry before it is overwritten; whatever was in
        // entry 200 falls off.
        card->Posten[i].CodeNr = card->Posten[i - 1].CodeNr;
        card->Posten[i].CodeZeit = card->Posten[i - 1].CodeZeit;
    }
    card->Posten[1].CodeNr = start.CodeNr;
    card->Posten[1].CodeZeit = start.CodeZeit;

    // Without an N field, the serial number is used as chip number.
    if (card->ChipNr < 0)
        card->ChipNr = card->SerienNr;
    // The serial number is put in front of the info text, so S123 and R "abc" give "123  abc".
    // Without an S field the text begins with -1.
    card->InfoStr = QByteArray::number(card->SerienNr) + "  " + card->InfoStr;
    return card;
}
