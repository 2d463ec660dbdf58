// Backup card blocks turned into cards: classification of each block and the
// collection of the blocks that belong to one card.

#include "chip/si/SiBackupCards.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiTreiber.h"
#include "chip/si/SiCardDecode.h"
#include "chip/si/SiDecode.h"

namespace si {

namespace {

// True when every byte from from through to (inclusive) equals value.
bool allOf(QByteArrayView b, qsizetype from, qsizetype to, quint8 value)
{
    for (qsizetype i = from; i <= to; ++i)
        if (bytes::u8(b, i) != value || i >= b.size())
            return false;
    return true;
}

} // namespace

// Returns the card version of an entry that starts a card, else -1. It gives 5 for the SI5
// pattern, 6 when bytes 5..8 are all 0xED, and the version from type byte 25 when they are all
// 0xEA; entries under 128 bytes never match.
int ClassifyBackupEntry(QByteArrayView e)
{
    using bytes::u8;
    if (e.size() < 128)
        return -1;
    if (u8(e, 8) == 0 && u8(e, 7) < 10 && u8(e, 25) == 'V')
        return 5;
    if (allOf(e, 5, 8, 0xED))
        return 6;
    if (allOf(e, 5, 8, 0xEA))
        return CardTypeToVersion(u8(e, 25));
    return -1;
}

int SI10BackupBlockNumber(QByteArrayView m, int lastStored)
{
    // Block 3 is recognised by its "siac" text at offset 112 and block 1 by 0xEB in bytes 44..47;
    // any other block is taken as the successor of the last one stored.
    if (m.size() >= 116 && m.sliced(112, 4) == QByteArrayView("siac"))
        return 3;
    if (allOf(m, 44, 47, 0xEB))
        return 1;
    // After block 0 comes 4, after 1 comes 2, after 2 or 3 comes 4, then 5, 6 and 7; after 7 the
    // result is 0.
    switch (lastStored) {
    case 0: return 4;
    case 1: return 2;
    case 2:
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    default: return 0;
    }
}

bool IsBlankBackupEntry(QByteArrayView e)
{
    // Blank means 40 bytes of 0xEE right after the leading byte.
    return QByteArrayView(e).indexOf(QByteArray(40, char(0xEE))) == 1;
}

} // namespace si

namespace {

QByteArray memoryOf(const QByteArray& entry)
{
    // The leading byte is left out (DecodeSI5 gets it separately), and short entries are
    // zero-padded so every decoder sees 128 bytes.
    QByteArray m = entry.mid(1, 128);
    if (m.size() < 128)
        m.append(QByteArray(128 - m.size(), '\0'));
    return m;
}

} // namespace

void TSITreiber::ComputeBackupSICards(const QList<QByteArray>& Kartenliste)
{
    const auto progress = [this] {
        if (ShowProgress)
            SendChipMessage(WM_CHIPPROGRESS);
    };
    const QByteArray zero(128, '\0');
    qsizetype i = 0;
    while (i < Kartenliste.size()) {
        const QByteArray entry = Kartenliste[i];
        const int cls = si::ClassifyBackupEntry(entry);
        // Unrecognised entries set version 0.
        aktSIKartenVersion = quint8(qMax(cls, 0));
        ++i;
        const QByteArray mem = memoryOf(entry);
        auto card = std::make_shared<TSIControlCard>();
        si::DecodeContext ctx;
        switch (cls) {
        case 5:
            si::DecodeSI5(mem, quint8(entry[0]), *card);
            progress();
            break;
        case 6: {
            aktChipNr = qint32(bytes::readU32be(mem, 10));
            ctx.DetectedNr = aktChipNr;
            ctx.Ext192 = IsBSF192ExtMode;
            ctx.StationCode = '0';
            si::DecodeSI6Block0(mem, ctx, *card);
            progress();
            const bool all = IsExtended || IsAutoSend;
            // With IsBSF192ExtMode and either IsExtended or IsAutoSend, blocks 1..5 follow block 0
            // in the list.
            if (IsBSF192ExtMode && all) {
                ++i; // block 1 holds no punches
                for (int b = 2; b <= 5 && i < Kartenliste.size(); ++b) {
                    si::DecodeSI6PunchBlock(b, memoryOf(Kartenliste[i++]), ctx, *card);
                    progress();
                }
            }
            QByteArray blocks[2] = {zero, zero};
            for (int b = 6; b <= 7; ++b) {
                // Otherwise blocks 6 and 7 are taken only when the punch count needs them: with
                // PostenZeiger 20 only block 6 is read, and block 7 is decoded from zeros.
                const bool wanted = all || (b == 6 ? card->PostenZeiger > 0 : card->PostenZeiger > 32);
                if (wanted && i < Kartenliste.size()) {
                    blocks[b - 6] = memoryOf(Kartenliste[i++]);
                    progress();
                }
            }
            for (int b = 6; b <= 7; ++b) {
                ctx.StationCode = quint8('0' + b);
                si::DecodeSI6PunchBlock(b, blocks[b - 6], ctx, *card);
            }
            card->ChipNr = aktChipNr;
            break;
        }
        case 7:
        case 8:
        case 9:
        case 13: {
            aktChipNr = qint32(bytes::readU24be(mem, 25));
            // SI8-family cards span two blocks; a missing second block is replaced by zeros, and
            // progress is signalled once per block.
            const QByteArray second = i < Kartenliste.size() ? memoryOf(Kartenliste[i++]) : zero;
            ctx.DetectedNr = aktChipNr;
            ctx.StationCode = '0';
            si::DecodeSI8(mem + second, quint8(cls), ctx, *card);
            card->ChipNr = aktChipNr;
            progress();
            progress();
            break;
        }
        case 10: {
            aktChipNr = qint32(bytes::readU24be(mem, 25));
            progress();
            QByteArray blocks[8];
            for (auto& b : blocks)
                b = zero;
            int last = 0;
            for (int n = 0; n < 7; ++n) {
                // Stops at the end of the list or at an entry that classifies as the start of
                // another card.
                if (i >= Kartenliste.size() || si::ClassifyBackupEntry(Kartenliste[i]) > 0)
                    break;
                const QByteArray m = memoryOf(Kartenliste[i++]);
                const int b = si::SI10BackupBlockNumber(m, last);
                if (b == 0)
                    break; // a block after block 7 belongs nowhere: dropped
                blocks[b] = m;
                last = b;
                progress();
            }
            // Block 0 and blocks 1..7 in block order make a 1024-byte image; blocks never seen
            // stay zero.
            QByteArray image = mem;
            for (int b = 1; b <= 7; ++b)
                image += blocks[b];
            ctx.DetectedNr = aktChipNr;
            ctx.StationCode = '0';
            ctx.SiacMs = si::IsSIACCard(10, aktChipNr);
            si::DecodeSI10(image, ctx, *card);
            card->ChipNr = aktChipNr;
            break;
        }
        default:
            // Blank entries still append a card with default fields; other unknown entries get one
            // decoded from zero memory.
            if (!si::IsBlankBackupEntry(entry))
                si::DecodeSI5(zero, 0, *card);
            progress();
            break;
        }
        // The blocks carry no code number of the station that read the card.
        card->QuellCodeNr = 0;
        if (Debugging)
            DumpCard(*card);
        ControlcardListe.append(card);
    }
}
