// Card read-out of the SPORTident driver: fetch the card's blocks, assemble
// the family's memory image, decode it and queue the card.

#include "chip/si/SiTreiber.h"

#include "chip/si/SiCommands.h"
#include "chip/si/SiDecode.h"
#include "chip/si/SiFrame.h"
#include "platform/SilentAbort.h"

namespace {

// Ends a read-out step; RunReadout catches it and reports the read error.
[[noreturn]] void failRead()
{
    throw SilentAbort();
}

} // namespace

// Millisecond punches are asked for only on SIAC cards while ReadSIACMsPunches is set.
si::DecodeContext TSITreiber::Context() const
{
    si::DecodeContext ctx;
    ctx.DetectedNr = aktChipNr;
    ctx.Ext192 = IsBSF192ExtMode;
    ctx.SiacMs = IsSIACCard() && ReadSIACMsPunches;
    return ctx;
}

bool TSITreiber::IsSIACCard() const
{
    return si::IsSIACCard(aktSIKartenVersion, aktChipNr);
}

// Does nothing unless a card is in the field. Stale input is dropped first, then read fills a
// fresh card, which is queued and announced with WM_CHIPREAD only when read returns normally. A
// SilentAbort anywhere becomes one read error report and drops the card; other exceptions pass
// through. The guard's callback clears IsReadingSC6 and shows the ready LED, and with
// ledOnlyOnSuccess it does so only after success.
void TSITreiber::RunReadout(bool setsReadingFlag, bool ledOnlyOnSuccess,
                            const std::function<void(TSIControlCard&)>& read)
{
    if (!FTransponderInField)
        return;
    if (setsReadingFlag)
        IsReadingSC6 = true;
    SetIsIdle(false);
    ShowLED(ChipLSBusy);
    auto card = std::make_shared<TSIControlCard>();
    bool ok = true;
    TExchangeGuard guard(*this, TExchangeGuard::KeepTimeout, [&] {
        IsReadingSC6 = false;
        if (ok || !ledOnlyOnSuccess)
            ShowLED(ChipLSReady);
    });
    try {
        if (!DrainBeforeReadout())
            throw SilentAbort();
        read(*card);
        if (Debugging)
            DumpCard(*card);
        ControlcardListe.append(card);
        PostChipMessage(WM_CHIPREAD);
    } catch (const SilentAbort&) {
        ok = false;
        card.reset();
        ReportError(ChipFehlerLesen, QByteArray());
    }
}

// Returns true only when no card event is waiting; every other queued message, plus the
// TreiberPuffer count, is dropped and counted.
bool TSITreiber::DrainBeforeReadout()
{
    // What came in since the card event: a late answer to a command of an
    // earlier read-out, a removal. Taken for the answer to this card's first
    // command, it would fail this read-out too, so it goes. A card event that
    // came meanwhile stays for the idle cycle: the card it reports replaced
    // the one about to be read, whose read-out then ends with a read error.
    ReadPort(true);
    QList<QByteArray> events;
    int dropped = TreiberPuffer.Counter;
    for (const QByteArray& m : std::as_const(CmdLIste)) {
        if (si::IsDetection(quint8(m[0])))
            events << m;
        else
            dropped += int(m.size());
    }
    CmdLIste = events;
    TreiberPuffer.Counter = 0;
    if (dropped > 0 && Debugging)
        WritetoProtokoll(QStringLiteral("### %1 bytes before the read-out dropped").arg(dropped));
    // A waiting event makes RunReadout abort with a read error while the event stays queued.
    return events.isEmpty();
}

// Payload byte 0 goes to DecodeSI5 together with bytes 1 to 128 as the card memory.
void TSITreiber::ReadControlcard()
{
    RunReadout(false, false, [this](TSIControlCard& card) {
        const QByteArray cmd = si::CmdReadSI5Legacy();
        QByteArray payload;
        if (!si::TestReadSI5Legacy(cmd, Exchange(cmd), payload))
            failRead();
        si::DecodeSI5(payload.mid(1, 128), quint8(payload[0]), card);
    });
}

// With an empty SICard6BlockListe no block is read, and the card carries only its number.
// Otherwise block 0 comes first, and a card number other than the detected one fails the read-out.
// Punch blocks follow by PostenZeiger: 40 reads blocks 6 and 7, 10 only block 6, and 0 none.
void TSITreiber::ReadControlcard6()
{
    RunReadout(true, false, [this](TSIControlCard& card) {
        if (SICard6BlockListe.isEmpty()) {
            card.SCVersion = 6;
            card.SNrKarte = aktChipNr;
            card.ChipNr = aktChipNr;
            return;
        }
        const auto readBlock = [this](quint8 block) {
            const QByteArray cmd = si::CmdReadSI6BlockLegacy(block);
            QByteArray payload;
            if (!si::TestReadSI6BlockLegacy(cmd, Exchange(cmd), payload))
                failRead();
            return payload; // station code, block number, 128 data bytes, sum
        };
        si::DecodeContext ctx = Context();
        QByteArray p = readBlock(0);
        ctx.StationCode = quint8(p[0]);
        si::DecodeSI6Block0(p.mid(2, 128), ctx, card);
        if (card.DatenSIKartenNr != aktChipNr)
            failRead();
        aktChipNr = card.DatenSIKartenNr;
        card.SNrKarte = card.DatenSIKartenNr;
        card.ChipNr = card.DatenSIKartenNr;
        ctx.DetectedNr = aktChipNr;
        if (card.PostenZeiger > 0) {
            p = readBlock(6);
            ctx.StationCode = quint8(p[0]);
            si::DecodeSI6PunchBlock(6, p.mid(2, 128), ctx, card);
        }
        if (card.PostenZeiger > 32) {
            p = readBlock(7);
            ctx.StationCode = quint8(p[0]);
            si::DecodeSI6PunchBlock(7, p.mid(2, 128), ctx, card);
        }
        card.ChipNr = aktChipNr;
    });
}

// Dispatches on the detected card version; versions 7, 8, 9 and 13 share one reader, and an
// unknown version fails. The ready LED shows only after success.
void TSITreiber::ReadControlcardExt()
{
    RunReadout(true, true, [this](TSIControlCard& card) {
        if (SICard6BlockListe.isEmpty()) {
            card.SCVersion = aktSIKartenVersion;
            card.SNrKarte = aktChipNr;
            card.ChipNr = aktChipNr;
            return;
        }
        bool ok = false;
        switch (aktSIKartenVersion) {
        case 5: ok = ReadControlCard5Ext(card); break;
        case 6: ok = ReadControlCard6Ext(card); break;
        case 7:
        case 8:
        case 9:
        case 13: ok = ReadControlCard8Ext(card); break;
        case 10: ok = ReadControlCard10Ext(card); break;
        default: break;
        }
        if (!ok)
            failRead();
    });
}

// An empty command, meaning the version has no block read, gives false without any exchange.
bool TSITreiber::ReadBlockExt(quint8 block, bool isSI6, QByteArray& payload)
{
    const QByteArray cmd = si::CmdReadBlockForVersion(aktSIKartenVersion, block);
    if (cmd.isEmpty())
        return false;
    return si::TestReadBlockExt(cmd, Exchange(cmd), isSI6, payload);
}

// Each ReadControlCard*Ext turns a SilentAbort into false, so ReadControlcardExt reports one read
// error for all cases.
bool TSITreiber::ReadControlCard5Ext(TSIControlCard& AControlCard)
{
    try {
        const QByteArray cmd = si::CmdReadSI5Ext();
        QByteArray payload;
        if (!si::TestReadSI5Ext(cmd, Exchange(cmd), payload))
            return false;
        si::DecodeSI5(payload.mid(1, 128), quint8(payload[0]), AControlCard);
        AControlCard.ChipNr = aktChipNr;
        return true;
    } catch (const SilentAbort&) {
        return false;
    }
}

bool TSITreiber::ReadControlCard6Ext(TSIControlCard& AControlCard)
{
    try {
        // Blocks are read in the order 0, then 2 to 5 only in 192 mode, then 6 and 7, all before
        // any decoding; each is stored at its own number.
        QList<int> order{0};
        if (IsBSF192ExtMode)
            order << 2 << 3 << 4 << 5;
        order << 6 << 7;
        QByteArray blocks[8];
        for (int b : order)
            if (!ReadBlockExt(quint8(b), true, blocks[b]))
                return false;
        si::DecodeContext ctx = Context();
        ctx.StationCode = quint8(blocks[0][0]);
        si::DecodeSI6Block0(blocks[0].mid(2, 128), ctx, AControlCard);
        // Block 0 is decoded first, so the card number is checked before any punch block.
        if (AControlCard.DatenSIKartenNr != aktChipNr)
            return false;
        for (int b : order) {
            if (b == 0)
                continue;
            ctx.StationCode = quint8(blocks[b][0]);
            si::DecodeSI6PunchBlock(b, blocks[b].mid(2, 128), ctx, AControlCard);
        }
        AControlCard.ChipNr = aktChipNr;
        return true;
    } catch (const SilentAbort&) {
        return false;
    }
}

bool TSITreiber::ReadControlCard8Ext(TSIControlCard& AControlCard)
{
    try {
        QByteArray b0, b1;
        if (!ReadBlockExt(0, false, b0) || !ReadBlockExt(1, false, b1))
            return false;
        si::DecodeContext ctx = Context();
        ctx.StationCode = quint8(b0[0]);
        // Block 0 loses its first two payload bytes, while block 1's payload is appended as
        // returned.
        si::DecodeSI8(b0.mid(2, 128) + b1, aktSIKartenVersion, ctx, AControlCard);
        AControlCard.ChipNr = aktChipNr;
        return true;
    } catch (const SilentAbort&) {
        return false;
    }
}

bool TSITreiber::ReadControlCard10Ext(TSIControlCard& AControlCard)
{
    try {
        QByteArray blocks[8];
        // Unread blocks stay 128 zero bytes, so the image keeps every block at its offset.
        for (auto& b : blocks)
            b = QByteArray(128, '\0');
        QByteArray p0;
        if (!ReadBlockExt(0, false, p0))
            return false;
        const quint8 stationCode = quint8(p0[0]);
        blocks[0] = p0.mid(2, 128);
        const int n = quint8(blocks[0][22]);
        // Block 3 is always read. Blocks 4 to 7 follow past counts 0, 32, 64 and 96, and with
        // millisecond punches block 1 past 0 and block 2 past 40. A count of 50 reads 3, 4 and 5,
        // and with milliseconds also 1 and 2.
        QList<int> order{3};
        if (n > 0)
            order << 4;
        if (n > 32)
            order << 5;
        if (n > 64)
            order << 6;
        if (n > 96)
            order << 7;
        const bool ms = IsSIACCard() && ReadSIACMsPunches;
        if (ms && n > 0)
            order << 1;
        if (ms && n > 40)
            order << 2;
        for (int b : order)
            if (!ReadBlockExt(quint8(b), false, blocks[b]))
                return false;
        QByteArray image;
        // The image is built in block number order, whatever order the blocks were read in.
        for (const auto& b : blocks)
            image += b;
        si::DecodeContext ctx = Context();
        ctx.StationCode = stationCode;
        si::DecodeSI10(image, ctx, AControlCard);
        AControlCard.ChipNr = aktChipNr;
        return true;
    } catch (const SilentAbort&) {
        return false;
    }
}
