// Punch records a SPORTident station sends on its own (legacy '3', 'S', 'T'
// and extended 0xD3), decoded into the online punch list.

#include "chip/si/SiTreiber.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiDecode.h"
#include "chip/si/SiFrame.h"

namespace {

quint8 at(const QByteArray& m, int i)
{
    return bytes::u8(m, i);
}

} // namespace

// Returns false only for an empty message or an unknown code, leaving it to other handlers; a zero
// code is taken and ignored. Legacy punches must pass CheckMessage, S and extended ones the CRC
// only while DoCRC is set, and T records pass unchecked. A failed check reports a read error yet
// still returns true, and then no WM_CHIPREAD is posted.
bool TSITreiber::HandleMessage(const QByteArray& m)
{
    if (m.isEmpty())
        return false;
    const quint8 code = at(m, 0);
    if (code == 0x00)
        return true;
    bool passed = false;
    switch (code) {
    case si::MsgPunchLegacy:
        passed = si::CheckMessage(m);
        if (passed)
            AddPunch3(m);
        break;
    case si::MsgPunchS:
        passed = !DoCRC || si::CheckCRC(m);
        if (passed)
            AddPunchST(m);
        break;
    case si::MsgPunchExt:
        passed = !DoCRC || si::CheckCRC(m);
        if (passed)
            AddPunchD3(m);
        break;
    case si::MsgPunchT:
        passed = true;
        AddPunchST(m);
        break;
    default:
        return false;
    }
    if (!passed) {
        ReportError(ChipFehlerLesen, QByteArray());
        return true;
    }
    if (Debugging && PunchListe && PunchListe->GetCount() > 0)
        DumpPunch();
    PostChipMessage(WM_CHIPREAD);
    return true;
}

// Short records are dropped: they cannot carry the fields read below.
void TSITreiber::AddPunch3(const QByteArray& m)
{
    if (m.size() < 6)
        return;
    const quint16 w = bytes::readU16be(m, 4);
    // A high byte above 0xF0 marks a special value for SpecialTime; otherwise the value is
    // multiplied by 100, so 0x0E10 = 3600 gives 360000.
    const qint32 zeit = at(m, 4) > 0xF0 ? si::SpecialTime(w) : qint32(w) * 100;
    static_cast<TSIOnlineStempelList&>(*PunchListe).Add(0, at(m, 1), qint32(bytes::readU16be(m, 2)), -1, zeit);
}

void TSITreiber::AddPunchST(const QByteArray& m)
{
    if (m.size() < 10)
        return;
    // T records carry no card, so they get chip -1 and type 255.
    const bool isT = at(m, 0) == si::MsgPunchT;
    const quint8 td = at(m, 1);
    const qint32 chip = isT ? -1 : si::CardNumber(0, at(m, 3), at(m, 4), at(m, 5), 0);
    si::PunchTime t = si::DecodePunchTime(td, at(m, 7), at(m, 8));
    if (t.CodeZeit < kNoTime)
        t.CodeZeit += 5 * at(m, 9);
    static_cast<TSIOnlineStempelList&>(*PunchListe)
        .Add(isT ? 255 : 0, si::CodeNumber(td, at(m, 2)), chip, t.CodeTag, t.CodeZeit);
}

void TSITreiber::AddPunchD3(const QByteArray& m)
{
    if (m.size() < 17)
        return;
    // Bit 0 of byte 2 becomes bit 8 of the code: 0x01 and 0x2C give 300.
    const quint16 codeNr = quint16(((at(m, 2) * 256) & 0x1FF) + at(m, 3));
    const qint32 number = si::CardNumber(0, at(m, 5), at(m, 6), at(m, 7), 0);
    si::PunchTime t = si::DecodePunchTime(at(m, 8), at(m, 9), at(m, 10));
    if (t.CodeZeit < kNoTime)
        t.CodeZeit += at(m, 11) * 100 / 256;
    static_cast<TSIOnlineStempelList&>(*PunchListe)
        .Add(number <= 0 ? 255 : 0, codeNr, number <= 0 ? -1 : number, t.CodeTag, t.CodeZeit);
}
