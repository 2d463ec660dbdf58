// Station handling beyond the happy start: the legacy station data path, the
// legacy autosend test, station names, and the protocol dumps.

#include "SiRig.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiCommands.h"
#include "chip/si/SiFrame.h"
#include "platform/SilentAbort.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drops the first two bytes and the last byte, and takes the byte after each DLE (0x10) as it is,
// so the DLE itself is not kept; for example FF 02 73 10 00 03 gives 73 00, the 's' command with
// parameter 0.
QByteArray unstuffed(QByteArray w)
{
    // FF 02 code [DLE] param 03 -> code param
    QByteArray m;
    for (qsizetype i = 2; i + 1 < w.size(); ++i) {
        if (w[i] == '\x10')
            ++i;
        m.append(w[i]);
    }
    return m;
}

// A legacy-only station: NAK to every extended command, 's' answered.
QByteArray legacyStation(const QByteArray& w, quint8 cfg0, quint8 protocol)
{
    // Byte 2 is the command code after FF 02; codes of 0x80 and above are extended commands, and
    // this station refuses them with a lone NAK (0x15).
    if (w.size() > 2 && quint8(w[2]) >= 0x80)
        return QByteArray(1, '\x15');
    const QByteArray m = unstuffed(w);
    // Only an 's' command that has exactly one parameter gets data back; every other legacy
    // command is refused with NAK.
    if (m.size() == 2 && m[0] == 's') {
        QByteArray data(14, '\0');
        // Parameter 0 asks for the first block, which carries the unreadable version text and the
        // board byte cfg0 at offset 12. Any other parameter gets 5 at offset 1 and the protocol
        // byte at offset 4.
        if (quint8(m[1]) == 0x00) {
            data[5] = '6'; // "6xx" is no number: version from the protocol
            data[6] = 'x';
            data[12] = char(cfg0);
        } else {
            data[1] = 5;
            data[4] = char(protocol);
        }
        // The reply carries 's', station code 0x0B, the echoed parameter and 14 data bytes. It is
        // DLE-stuffed but has no checksum, unlike the WithSum frames.
        return LegacyFrame(QByteArray("s") + char(0x0B) + m[1] + data);
    }
    return QByteArray(1, '\x15');
}

// The station refuses every extended command, so the driver has to fall back to the legacy 's'
// reads. It must still return both 14-byte blocks, take 270 as the version because "6x" is no
// number, and leave the time-out at 5 s.
TEST(SiStation, LegacyStationDataAfterThreeNaks)
{
    SiRig rig;
    rig.Started(true);
    // cfg0 0x06 becomes BoardVersionAlt 6, which gives the name "BSF6".
    rig.port.answer = [](const QByteArray& w) { return legacyStation(w, 0x06, 0x01); };
    TPostenDaten pd;
    ASSERT_TRUE(rig.d->ReadPostenDaten(pd));
    EXPECT_FALSE(pd.IsBS7Posten);
    EXPECT_EQ(pd.OrgDaten[0].size(), 14);
    EXPECT_EQ(pd.OrgDaten[7].size(), 14);
    EXPECT_EQ(rig.d->BSFVersion, 270);
    EXPECT_EQ(pd.BoardVersionAlt, 6);
    EXPECT_TRUE(rig.d->IsExtended);
    EXPECT_EQ(rig.d->GetHWName(pd), QStringLiteral("BSF6"));
    EXPECT_EQ(rig.d->GetHWFunction('M', pd), QStringLiteral("Master-Station"));
    EXPECT_EQ(rig.d->GetHWFunction('S', pd), QStringLiteral("Normale Station"));
    rig.Deliver();
    // The two progress messages are posted, so they are counted only after Deliver has run the
    // event loop.
    EXPECT_EQ(rig.owner.Count(WM_CHIPPROGRESS), 2);
    EXPECT_EQ(rig.d->TImeOutSek, 5);

    // Board version 7 or more is no legacy station: refused.
    SiRig newer;
    newer.Started(true);
    // The same station with board byte 0x07 must be refused with SilentAbort and error 1, and the
    // driver must end idle.
    newer.port.answer = [](const QByteArray& w) { return legacyStation(w, 0x07, 0x01); };
    EXPECT_THROW(newer.d->ReadPostenDaten(pd), SilentAbort);
    EXPECT_EQ(newer.d->LastErrorCode, 1);
    EXPECT_TRUE(newer.d->IsIdle());
}

TEST(SiStation, LegacyAutosendTestRefusesAnAutosendStation)
{
    // Protocol byte 0x02 marks the autosend station and 0x00 the normal one. Only the autosend
    // case may raise a dialog and close the port; the normal case must show nothing and leave the
    // LED ready.
    for (bool autosend : {false, true}) {
        SiRig rig;
        rig.Started(true);
        // IsBS7 false sends CheckAutosend down the legacy path that this station answers.
        rig.d->IsBS7 = false;
        rig.port.answer = [&](const QByteArray& w) { return legacyStation(w, 0x06, autosend ? 0x02 : 0x00); };
        DialogRecorder dialogs;
        if (autosend) {
            EXPECT_THROW(rig.d->CheckAutosend(), SilentAbort);
            ASSERT_EQ(dialogs.dialogs.size(), 1);
            EXPECT_TRUE(dialogs.dialogs[0].text.startsWith(QStringLiteral("Die Lesestation ist im Autosend-Modus.")));
            EXPECT_FALSE(rig.port.Active());
        } else {
            rig.d->CheckAutosend();
            EXPECT_TRUE(dialogs.dialogs.isEmpty());
            EXPECT_EQ(rig.led.state, ChipLSReady);
        }
        EXPECT_EQ(rig.d->TImeOutSek, 5);
    }
}

// A station that refuses the first command and a port that fails on the
// retry: whatever exclusive exchange was running ends with the driver idle
// again and with the normal time-out, or it would ignore the station from then
// on and wait 20 s for every answer.
TEST(SiStation, PortFailingMidExchangeLeavesTheDriverIdleWithTheNormalTimeOut)
{
    // Each case has a name for the failure messages and a call that runs one exclusive exchange on
    // the driver.
    const struct {
        const char* name;
        std::function<void(TSITreiber&)> run;
    } cases[] = {
        {"mode", [](TSITreiber& d) { d.SetMSModeExt('M'); }},
        {"protocol configuration", [](TSITreiber& d) { d.GetProtocolCfgExt(); }},
        {"station data", [](TSITreiber& d) { TPostenDaten pd; d.ReadPostenDaten(pd); }},
        {"backup erase", [](TSITreiber& d) { d.PostenERaseBAckup(true); }},
        {"power off", [](TSITreiber& d) { d.PostenTurnOff(); }},
        {"backup read", [](TSITreiber& d) {
             TSIOnlineStempelList punches;
             qint32 at = 0;
             d.ReadBDataPunchesExt(at, 0x100, true, punches);
         }},
    };
    for (const auto& c : cases) {
        SiRig rig;
        rig.Started(true);
        // The time-out is set to 5 s beforehand, so the last check shows that it was restored and
        // not left at a longer exchange value.
        rig.d->TImeOutSek = 5;
        // The first write goes out and is answered with NAK, but answering also sets failWrite, so
        // the driver's retry fails on the port. At least one written frame proves that the
        // exchange really started.
        rig.port.answer = [&](const QByteArray&) {
            rig.port.failWrite = true;
            return QByteArray(1, '\x15');
        };
        EXPECT_THROW(c.run(*rig.d), SilentAbort) << c.name;
        EXPECT_GE(rig.port.written.size(), 1) << c.name;
        EXPECT_TRUE(rig.d->IsIdle()) << c.name;
        EXPECT_EQ(rig.d->TImeOutSek, 5) << c.name;
    }
}

// Each row pairs a hardware code and a mode id with the expected function and name. Code 0x9198
// depends on the mode: 5 and 11 give a master, 2 gives SRR. The unknown code 0x1234 falls back to
// "BSF" followed by BoardVersionAlt, so 3 gives "BSF3".
TEST(SiStation, HardwareNamesByCode)
{
    SiRig rig;
    struct Case {
        quint16 hw;
        quint8 mode;
        const char* function;
        const char* name;
    } cases[] = {
        {0x6F21, 2, "SRR Dongle", "SIMSRR"},
        {0x8188, 2, "SI-Master", "BS8-M"},
        {0x9198, 5, "Master-Station", "BSM8"},
        {0x9198, 11, "Master-Station", "BSM8"},
        {0x9198, 2, "SRR Station", "BSF8-SRR"},
        {0xDC9C, 2, "GSM RFID", "BS12"},
        {0x1234, 2, "Unbekanntes SI-Geraet", "BSF3"},
    };
    for (const auto& c : cases) {
        TPostenDaten d;
        d.IsBS7Posten = true;
        d.HWCfg = c.hw;
        d.BoardVersionAlt = 3;
        // wPeriod is marked valid so that ModeId takes part in the choice.
        d.wPeriod.IsValid = true;
        d.wPeriod.ModeId = c.mode;
        EXPECT_EQ(rig.d->GetHWFunction('M', d), QLatin1String(c.function)) << std::hex << c.hw;
        EXPECT_EQ(rig.d->GetHWName(d), QLatin1String(c.name)) << std::hex << c.hw;
    }
}

// Card dumps, valid and invalid, and the dump of an online punch, are all written to the recording
// sink as text lines.
TEST(SiStation, DumpsOfCardsAndPunches)
{
    SiRig rig;
    RecordingSink trace;
    rig.d->Debugging = true;
    rig.d->DebugShowHex = false;
    rig.d->fld_Trace = &trace;

    TSIControlCard card;
    card.ChipNr = 8132278;
    card.SCVersion = 10;
    card.PointerOK = true;
    card.PostenZeiger = 8;
    // The times are in hundredths of a second: 3600000 is 10:00:00, so the first punch, 3600105,
    // prints as 10:00:01,05.
    for (int i = 1; i <= 8; ++i)
        card.Posten[i] = TStempelRec{quint16(30 + i), 1, 3600000 + i * 100 + 5};
    rig.d->aktSIKartenVersion = 10;
    rig.d->aktChipNr = 8132278;
    rig.d->DumpCard(card);
    ASSERT_GE(trace.lines.size(), 7);
    EXPECT_TRUE(trace.lines[0].isEmpty());
    EXPECT_TRUE(trace.lines[1].endsWith(QStringLiteral(" ---------- SICard no. 8132278")));
    EXPECT_EQ(trace.lines[2], QStringLiteral("Version 10  SIAC"));
    EXPECT_EQ(trace.lines[5], QStringLiteral("No of punches: 8"));
    EXPECT_EQ(trace.lines[6].count(QStringLiteral("  3")), 7) << "seven punches a line";
    EXPECT_TRUE(trace.lines[6].contains(QStringLiteral("10:00:01,05"))) << trace.lines[6].toStdString();
    EXPECT_EQ(trace.lines.size(), 8);

    trace.lines.clear();
    // Without a valid pointer the dump is only an empty line and the "Invalid!!" header.
    card.PointerOK = false;
    rig.d->DumpCard(card);
    ASSERT_EQ(trace.lines.size(), 2);
    EXPECT_TRUE(trace.lines[1].endsWith(QStringLiteral(" ********** SICard no. 8132278 Version 10 Invalid!!")));

    trace.lines.clear();
    rig.Started(true);
    // Legacy '3' record: 1F is code 31, 12 34 is card 4660, and 00 64 is 100 s. The trace prints
    // that as 00:01:40,00, with -1 for a day that legacy records do not carry.
    rig.port.Feed(LegacyFrame(WithSum(HexBytes("33 1F 12 34 00 64"))));
    ASSERT_EQ(trace.lines.size(), 2) << trace.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(trace.lines[0].endsWith(QStringLiteral(" ---------- SICard no. 4660   ->1")));
    EXPECT_EQ(trace.lines[1], QStringLiteral("Codeno 31  Time -1 00:01:40,00"));
}

} // namespace
