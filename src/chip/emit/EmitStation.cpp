// Start-up handshake, reset after errors and the device kind test.

#include "chip/emit/EmitTreiber.h"

#include "chip/emit/EmitCommands.h"
#include "platform/ChipComPort.h"
#include "platform/SilentAbort.h"

#include <stdexcept>

// An MTR message has four sync bytes and then a length byte, so byte 5 is the type. 'S' marks a
// status, and the message must also pass CheckMessage.
bool TEmitTreiber::IsGoodMTRStatus(const QByteArray& answer)
{
    return answer.size() > 5 && answer[5] == 'S' && CheckMessage(answer);
}

bool TEmitTreiber::IsGoodEmitagStatus(const QByteArray& answer)
{
    return CheckMessage(answer) && IsEmitagStatusMsg(answer);
}

// Only the emiTag has kinds to test: punch reception needs an ETS and reading cards needs an ECU.
// Every other type passes.
bool TEmitTreiber::EmitagCheckDeviceTyp() const
{
    if (emTyp != EmitEmitag)
        return true;
    return ReceivingPunches ? EmitagIsETS() : EmitagIsECU();
}

bool TEmitTreiber::InitStation()
{
    SetIsIdle(false);
    TImeOutSek = 2;
    ClosePort();
    if (ComPort)
        ComPort->Pause(200 * 1000);
    // The exchanges below reopen the port when this fails.
    RunQuietly([this] { OpenPort(); });
    ShowLED(ChipLSBusy);
    SetIsIdle(false);
    SendSingleBytes = false;
    ClearBuffers();
    // KeepQuiet is saved here and restored after the second ClearBuffers, whatever StartDevice did
    // to it.
    const bool keepQuiet = KeepQuiet;

    const bool result = StartDevice();
    if (result)
        ShowLED(ChipLSReady);
    else
        // Every failed start counts as "not ready", so that the owner hears
        // of it; a device that answers with the wrong message is no more
        // usable than a silent one.
        LastErrorCode = ChipFehlerNichtBereit;

    IgnoreErrors = false;
    // Cards the first poll cycle of an ETR/RTR read are announced already and
    // must survive the clean-up.
    const auto readCards = ControlcardListe;
    ClearBuffers();
    if (emTyp == EmitETR || emTyp == EmitRTR)
        ControlcardListe = readCards;
    KeepQuiet = keepQuiet;
    TImeOutSek = 2;
    SetIsIdle(true);
    if (!result)
        ShowLED(ChipLSClosed);
    return result;
}

// Runs one exchange and turns a SilentAbort or any std::exception into false. Other exceptions
// pass through.
bool TEmitTreiber::StartStep(const std::function<void()>& exchange)
{
    try {
        exchange();
        return true;
    } catch (const SilentAbort&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// An MTR starts only when its status both arrives and passes IsGoodMTRStatus. ETR and RTR start
// with a first poll cycle, where a SilentAbort means false.
bool TEmitTreiber::StartDevice()
{
    switch (emTyp) {
    case EmitMTR: {
        IgnoreErrors = false;
        QByteArray answer;
        const bool exchanged = StartStep([&] {
            SendAndWait(emitcmd::GetStatusBinary(), answer);
            ReadMTRStatus(answer);
            if (Debugging)
                DumpMTRStatus();
        });
        return exchanged && IsGoodMTRStatus(answer);
    }
    case EmitEmitag:
        return StartEmitag();
    case EmitETR:
    case EmitRTR:
        try {
            return PollCycle(true);
        } catch (const SilentAbort&) {
            return false;
        }
    default:
        // The 250 reader sends its cards by itself.
        return true;
    }
}

// There are at most two rounds. Each round reads and checks the status, then sets X mode 7 on an
// ECU or 0 on an ETS when it differs; when chips are read, it also requires a code number of 250
// to 253.
bool TEmitTreiber::StartEmitag()
{
    bool retried = false;
    SendSingleBytes = true;
    for (;;) {
        IgnoreErrors = false;
        QByteArray answer;
        const bool exchanged = StartStep([&] {
            SendAndWait(emitcmd::GetStatus(), answer);
            ReadEmitagStatus(answer);
            if (Debugging)
                DumpEmitagStatus();
        });
        if (!exchanged || !IsGoodEmitagStatus(answer))
            return false;
        const bool modeSet = StartStep([&] {
            if (EmitagIsECU() && EmitagStatus.XMode != 7)
                SendCommand(emitcmd::SetXMode(7));
            else if (EmitagIsETS() && EmitagStatus.XMode != 0)
                SendCommand(emitcmd::SetXMode(0));
        });
        if (!modeSet)
            return false;
        if (!IsChipsLesen)
            return true;
        const qint32 code = EmitagStatus.CodeNr;
        if (code >= 250 && code <= 253)
            return true; // read-out mode
        // The code is set only once: 240 to 243 move up by ten (241 becomes 251), and anything
        // else becomes 250. The next round reads the status again to confirm it.
        if (retried)
            return false;
        retried = true;
        const qint32 n = (code >= 240 && code <= 243) ? code + 10 : 250;
        QByteArray unused;
        if (!StartStep([&] { SendAndWait(emitcmd::SetCodeNr(n), unused); }))
            return false;
    }
}

void TEmitTreiber::ResetChipSystem()
{
    // The guard's lambda empties the buffers, sets aktChipNr to -1 and turns ShowProgress back on.
    TExchangeGuard guard(*this, 2, [this] {
        ClearBuffers();
        aktChipNr = -1;
        ShowProgress = true;
    });

    ClearBuffers();
    if (ComPort && ComPort->Active())
        ClosePort();
    OpenPort();
    // Only MTR and emiTag are tested with a status request. It runs under a one-second time-out
    // that is set back to two afterwards.
    if (emTyp != EmitMTR && emTyp != EmitEmitag)
        return;
    TImeOutSek = 1;
    SetIsIdle(false);
    QByteArray answer;
    if (emTyp == EmitEmitag)
        SendSingleBytes = true;
    SendAndWait(emTyp == EmitMTR ? emitcmd::GetStatusBinary() : emitcmd::GetStatus(), answer);
    TImeOutSek = 2;
    const bool good = emTyp == EmitMTR ? IsGoodMTRStatus(answer) : IsGoodEmitagStatus(answer);
    // A missing or bad status is reported as not ready and leaves through SilentAbort.
    if (!good) {
        ReportError(ChipFehlerNichtBereit, QByteArray());
        throw SilentAbort();
    }
}
