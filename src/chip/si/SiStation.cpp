// Station side of the SPORTident driver: detection, configuration, the
// autosend refusal and the station's own data.

#include "chip/si/SiTreiber.h"

#include "chip/si/SiCommands.h"
#include "chip/si/SiFrame.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"
#include "platform/MessageDlg.h"
#include "platform/SilentAbort.h"

namespace {

bool isNak(const QByteArray& reply)
{
    return reply.size() == 1 && quint8(reply[0]) == si::NAK;
}

// Messages a station sends by itself: card in or out, punches.
bool isStationEvent(const QByteArray& reply)
{
    if (reply.isEmpty())
        return false;
    switch (quint8(reply[0])) {
    case si::MsgSI5In: case si::MsgSI6In: case si::MsgCardOut: case si::MsgSI8In: case si::MsgPunchExt:
    case si::MsgCardLegacy: case si::MsgPunchS:
        return true;
    default:
        return false;
    }
}

constexpr int kStaleQuietMs = 50;
constexpr int kStaleMaxMs = 1000;
// At most two resends follow the first send.
constexpr int kEventRetries = 2;

} // namespace

// A reply that is a station event triggers a drain and a resend, at most twice; the last reply is
// returned even if it is still an event.
QByteArray TSITreiber::ExchangeSkippingEvents(const QByteArray& cmd)
{
    QByteArray reply = Exchange(cmd);
    for (int i = 0; i < kEventRetries && isStationEvent(reply); ++i) {
        // The real answer may follow the event; let it arrive and drop it, so
        // it cannot be taken for the answer to a later command.
        DiscardStaleInput(kStaleQuietMs * 2, kStaleMaxMs);
        ClearBuffers();
        reply = Exchange(cmd);
    }
    return reply;
}

// Reopens the port at its current rate, or 38400 without a port. It sets master mode by the
// extended command with KeepQuiet and IgnoreErrors on, then reads the protocol configuration. Any
// failure puts the old rate back, shows the closed LED and ends in SilentAbort; success leaves the
// station idle with a 5 s timeout.
bool TSITreiber::InitStation()
{
    SetIsIdle(false);
    ShowLED(ChipLSBusy);
    // A 1 s timeout keeps probing short; the normal 5 s is set at the end.
    TImeOutSek = 1;
    const qint32 baud = ComPort ? ComPort->BaudRate() : 38400;
    const bool quiet = KeepQuiet;

    ClosePort();
    OpenPort();

    bool ok = true;
    try {
        KeepQuiet = true;
        IgnoreErrors = true;
        if (ComPort)
            ComPort->SetBaudRate(baud);
        OpenPort();
        ShowLED(ChipLSBusy);
        // A station keeps talking after a failed read-out (the card leaving,
        // a punch); such leftovers must not be taken for the mode answer.
        DiscardStaleInput(kStaleQuietMs, kStaleMaxMs);
        SetMSModeExt('M');
    } catch (const SilentAbort&) {
        ok = false;
    }
    // Restored before the protocol read, which therefore runs with the caller's KeepQuiet and with
    // IgnoreErrors off.
    KeepQuiet = quiet;
    IgnoreErrors = false;
    if (ok) {
        try {
            GetProtocolCfgExt();
        } catch (const SilentAbort&) {
            ok = false;
        }
    } else {
        IsExtended = false;
        IsAutoSend = false;
    }

    if (!ok && ComPort)
        ComPort->SetBaudRate(baud);
    if (ok)
        ShowLED(ChipLSReady);
    KeepQuiet = quiet;
    IgnoreErrors = false;
    ClearBuffers();
    TImeOutSek = 5;
    SetIsIdle(true);
    if (!ok) {
        ShowLED(ChipLSClosed);
        throw SilentAbort();
    }
    return true;
}

// Chooses the command set by IsBS7, which the last accepted mode answer set.
void TSITreiber::WriteMSMode(char AMSMode)
{
    if (IsBS7)
        SetMSModeExt(AMSMode);
    else
        SetMSModeLegacy(AMSMode);
}

// Sends with buffers cleared before the exchange and, through the guard, after it. An accepted
// answer records in IsBS7 which command set the station understood and clears IsExtended until the
// protocol configuration is read again. A refused answer reports not ready and ends in
// SilentAbort.
void TSITreiber::SendMSMode(const QByteArray& cmd, const std::function<bool(const QByteArray& reply)>& answered, bool bs7)
{
    SetIsIdle(false);
    ClearBuffers();
    TExchangeGuard guard(*this, TExchangeGuard::KeepTimeout, [this] { ClearBuffers(); });
    const bool ok = answered(ExchangeSkippingEvents(cmd));
    if (ok) {
        IsBS7 = bs7;
        IsExtended = false;
    }
    guard.Restore();
    if (!ok) {
        ReportError(ChipFehlerNichtBereit, QByteArray());
        throw SilentAbort();
    }
}

void TSITreiber::SetMSModeExt(char AMSMode)
{
    const QByteArray cmd = si::CmdSetMSModeExt(AMSMode);
    SendMSMode(cmd, [&](const QByteArray& reply) { return CheckMSModeAnswer(cmd, reply); }, true);
}

void TSITreiber::SetMSModeLegacy(char AMSMode)
{
    const QByteArray cmd = si::CmdSetMSModeLegacy(AMSMode);
    SendMSMode(cmd, [&](const QByteArray& reply) { return si::TestEchoReplyLegacy(cmd, reply); }, false);
}

// Reads one system-data byte at 0x74, which arrives as reply byte 5: bit 0 gives the extended
// protocol and bit 1 autosend. A short or refused reply reports a read error and ends in
// SilentAbort, leaving both flags as they were.
bool TSITreiber::GetProtocolCfgExt()
{
    SetIsIdle(false);
    const QByteArray cmd = si::CmdReadSystemData(0x74, 1);
    QByteArray data;
    TExchangeGuard guard(*this);
    const QByteArray reply = Exchange(cmd);
    const bool ok = si::TestReadSystemData(cmd, reply, data) && reply.size() > 5;
    if (ok) {
        const quint8 cfg = quint8(reply[5]);
        IsExtended = cfg & 0x01;
        IsAutoSend = cfg & 0x02;
    }
    guard.Restore();
    if (!ok) {
        ReportError(ChipFehlerLesen, QByteArray());
        throw SilentAbort();
    }
    return true;
}

// For legacy stations the operating-period block is read and decoded to find autosend; for
// extended ones the flag from the protocol read is used. An autosend station is refused with a
// dialog. Any SilentAbort closes the port before it is passed on.
void TSITreiber::CheckAutosend()
{
    try {
        if (!IsBS7) {
            SetIsIdle(false);
            TImeOutSek = 20;
            const QByteArray cmd = si::CmdReadStationDataLegacy(0xD0);
            QByteArray payload;
            TExchangeGuard guard(*this, 5);
            const bool ok = si::TestReadStationDataLegacy(cmd, Exchange(cmd), payload);
            if (ok) {
                TPostenDaten d;
                d.OrgDaten[7] = payload;
                // With block 0 empty, only the autosend and extended flags change.
                DecodePostenDaten(d);
                IsAutoSend = d.wPeriod.CPCAutoSend;
            } else {
                IsAutoSend = false;
            }
            guard.Restore();
            if (!ok) {
                ReportError(ChipFehlerLesen, QByteArray());
                throw SilentAbort();
            }
        }
        if (IsAutoSend) {
            ShowErrorDlg(OwnerForm ? OwnerForm->ChipOwnerObject() : nullptr,
                         QStringLiteral("Die Lesestation ist im Autosend-Modus.\\\\nSie kann deshalb hier nicht verwendet werden."));
            throw SilentAbort();
        }
        ShowLED(ChipLSReady);
    } catch (const SilentAbort&) {
        ClosePort();
        throw;
    }
}

// Tries the extended system-data read of 0x80 bytes three times and splits it into eight 16-byte
// blocks. Only a NAK on the third try switches to the legacy reads of blocks 0 and 7, three tries
// each; there a NAK on block 0 stops at once and reports not ready. Legacy stations send two
// progress messages and extended ones one. A legacy board version of 7 or more is rejected as a
// read error.
bool TSITreiber::ReadPostenDaten(TPostenDaten& Postendaten)
{
    SetIsIdle(false);
    TImeOutSek = 20;
    TExchangeGuard guard(*this, 5);
    const auto fail = [&](TChipFehlerCode code) {
        guard.Restore();
        ReportError(code, QByteArray());
        // Idle again even where the report closed the port.
        guard.Restore();
        throw SilentAbort();
    };
    Postendaten = TPostenDaten();
    Postendaten.IsBS7Posten = true;
    bool legacy = false;
    bool read = false;
    const QByteArray cmd = si::CmdReadSystemData(0x00, 0x80);
    for (int attempt = 1; attempt <= 3 && !read; ++attempt) {
        const QByteArray reply = Exchange(cmd);
        // Earlier NAKs are retried like any other bad reply.
        if (attempt == 3 && isNak(reply)) {
            legacy = true;
            break;
        }
        QByteArray data;
        if (si::TestReadSystemData(cmd, reply, data)) {
            for (int i = 0; i < 8; ++i)
                Postendaten.OrgDaten[std::size_t(i)] = data.mid(16 * i, 16);
            read = true;
        }
    }
    if (!read && !legacy)
        fail(ChipFehlerLesen);
    if (legacy) {
        Postendaten.IsBS7Posten = false;
        SetIsIdle(false);
        TImeOutSek = 20;
        QByteArray reply, payload;
        bool ok = false;
        const QByteArray s0 = si::CmdReadStationDataLegacy(0x00);
        for (int attempt = 1; attempt <= 3 && !ok; ++attempt) {
            reply = Exchange(s0);
            ok = si::TestReadStationDataLegacy(s0, reply, payload);
            if (!ok && isNak(reply))
                break;
        }
        if (!ok)
            fail(isNak(reply) ? ChipFehlerNichtBereit : ChipFehlerLesen);
        Postendaten.OrgDaten[0] = payload;
        ok = false;
        const QByteArray sd0 = si::CmdReadStationDataLegacy(0xD0);
        for (int attempt = 1; attempt <= 3 && !ok; ++attempt)
            ok = si::TestReadStationDataLegacy(sd0, Exchange(sd0), payload);
        if (!ok)
            fail(ChipFehlerLesen);
        Postendaten.OrgDaten[7] = payload;
    }
    if (ShowProgress) {
        SendChipMessage(WM_CHIPPROGRESS);
        if (!Postendaten.IsBS7Posten)
            SendChipMessage(WM_CHIPPROGRESS);
    }
    DecodePostenDaten(Postendaten);
    if (!Postendaten.IsBS7Posten && Postendaten.BoardVersionAlt >= 7)
        fail(ChipFehlerLesen);
    return true;
}

// Only block 0 carries the firmware version and 192 mode, so the driver keeps its own values when
// block 0 was not read.
void TSITreiber::DecodePostenDaten(TPostenDaten& Postendaten)
{
    const si::StationFlags f = si::DecodePostenDaten(Postendaten, BSFVersion);
    if (!Postendaten.OrgDaten[0].isEmpty()) {
        BSFVersion = f.BSFVersion;
        IsBSF192ExtMode = f.IsBSF192ExtMode;
    }
    IsExtended = f.IsExtended;
    IsAutoSend = f.IsAutoSend;
}

QString TSITreiber::GetHWFunction(char AProgMSMode, const TPostenDaten& Postendaten) const
{
    return Translate(si::HWFunctionText(AProgMSMode, Postendaten));
}

// Unlike the function text, the model name is returned untranslated.
QString TSITreiber::GetHWName(const TPostenDaten& Postendaten) const
{
    return si::HWNameText(Postendaten);
}
