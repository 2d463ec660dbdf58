// Device management: clock, backup memory, code number and X mode.

#include "chip/emit/EmitTreiber.h"

#include "chip/emit/EmitCommands.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitEncodings.h"
#include "platform/Allgemein.h"
#include "platform/ChipComPort.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdexcept>

// Wraps one exclusive exchange: it marks the driver busy, sets the time-out and hands the body a
// begin callback, which the body calls after OpenPort. begin clears the buffers, sets KeepQuiet
// and clears IgnoreErrors. The guard's lambda resets IgnoreErrors, clears the buffers when
// clearAtEnd is set and restores the KeepQuiet value captured here.
template <class F>
auto TEmitTreiber::Exclusive(quint16 timeoutSek, bool clearAtEnd, F&& body)
{
    SetIsIdle(false);
    TImeOutSek = timeoutSek;
    TExchangeGuard guard(*this, 2, [this, clearAtEnd, keepQuiet = KeepQuiet] {
        IgnoreErrors = false;
        if (clearAtEnd)
            ClearBuffers();
        KeepQuiet = keepQuiet;
    });
    return body([this] {
        // Called by the body once the port is open (where it opens it).
        SetIsIdle(false);
        ClearBuffers();
        KeepQuiet = true;
        IgnoreErrors = false;
    });
}

// The clock window is waited for before the PC time is taken. The device time is read from
// MTRStatus on an MTR and from EmitagStatus on any other type.
void TEmitTreiber::CheckMTRtime(double& MTRUhrzeit, double& PCUhrzeit)
{
    SetIsIdle(false);
    emitcmd::WaitForClockWindow();
    StartLeseStation();
    PCUhrzeit = emitdt::Now();
    MTRUhrzeit = emTyp == EmitMTR ? MTRStatus.CurrentTime : EmitagStatus.CurrentTime;
    SetIsIdle(true);
}

bool TEmitTreiber::SetMTRClock()
{
    // The emiTag gets the text command sent byte by byte, and its answer is awaited but not
    // examined. Other types get the binary command with no answer awaited. The body returns true
    // once the command has gone out.
    return Exclusive(1, true, [this](auto begin) {
        OpenPort();
        begin();
        if (emTyp == EmitEmitag) {
            SendSingleBytes = true;
            QByteArray unused;
            SendAndWait(emitcmd::SetClock(emitcmd::WaitForClockWindow()), unused);
        } else {
            SendCommand(emitcmd::SetClockBinary(emitcmd::WaitForClockWindow()));
        }
        return true;
    });
}

bool TEmitTreiber::ClearMTRBAckup()
{
    // Success needs a status that ReadMTRStatus accepts and that IsGoodMTRStatus passes. A throw
    // from ReadMTRStatus is logged and gives false.
    return Exclusive(20, true, [this](auto begin) {
        OpenPort();
        begin();
        ShowLED(ChipLSBusy);
        QCoreApplication::processEvents();
        QByteArray answer;
        SendAndWait(emitcmd::ClearBinary(), answer);
        try {
            ReadMTRStatus(answer);
        } catch (const std::exception& e) {
            WritetoProtokoll(QStringLiteral("*** No MTR status after clearing: ") + QString::fromUtf8(e.what()));
            return false;
        }
        if (Debugging)
            DumpMTRStatus();
        return IsGoodMTRStatus(answer);
    });
}

bool TEmitTreiber::ClearEmitagBAckup()
{
    // This is the emiTag counterpart: the text command is sent byte by byte, and the status is
    // judged by IsGoodEmitagStatus.
    return Exclusive(20, true, [this](auto begin) {
        OpenPort();
        begin();
        ShowLED(ChipLSBusy);
        QCoreApplication::processEvents();
        SendSingleBytes = true;
        QByteArray answer;
        SendAndWait(emitcmd::Clear(), answer);
        try {
            ReadEmitagStatus(answer);
        } catch (const std::exception& e) {
            WritetoProtokoll(QStringLiteral("*** No emiTag status after clearing: ") + QString::fromUtf8(e.what()));
            return false;
        }
        if (Debugging)
            DumpEmitagStatus();
        return IsGoodEmitagStatus(answer);
    });
}

void TEmitTreiber::ReadMTRBAckup()
{
    // Leaves the buffers in place at the end and does not open the port itself. Packages
    // OldestPackage to RecentPackage are fetched with both ends included: 3 to 5 gives three
    // requests, and RecentPackage below OldestPackage gives none.
    Exclusive(5, false, [this](auto begin) {
        begin();
        ShowLED(ChipLSBusy);
        QCoreApplication::processEvents();
        if (MTRStatus.RecentPackage < MTRStatus.OldestPackage)
            return;
        for (qint64 p = MTRStatus.OldestPackage; p <= MTRStatus.RecentPackage; ++p) {
            QByteArray answer;
            SendAndWait(emitcmd::GetMessageBinary(qint32(p)), answer);
            if (answer.isEmpty()) {
                // The device stopped answering: asking for every further
                // package would only wait out three time-outs each.
                ReportError(ChipFehlerNichtBereit, QByteArray());
                return;
            }
            // A package that fails the check is reported as a read error, and the next package is
            // still fetched.
            if (CheckMessage(answer))
                ReadMTRCard(answer);
            else
                ReportError(ChipFehlerLesen, QByteArray());
            if (ShowProgress)
                SendChipMessage(WM_CHIPPROGRESS);
        }
    });
}

bool TEmitTreiber::ReadEmitagBAckup()
{
    return Exclusive(20, false, [this](auto begin) {
        OpenPort();
        begin();
        ShowLED(ChipLSBusy);
        QCoreApplication::processEvents();
        const QByteArray cmd = emitcmd::ReadBackup(-1, -1);
        SendSingleBytes = true;
        // If the send fails, the flag is reset and the buffers emptied before the exception is
        // passed on.
        IsReadingEmitagBAckup = true;
        try {
            SendCommand(cmd);
        } catch (...) {
            IsReadingEmitagBAckup = false;
            ClearBuffers();
            throw;
        }
        SetIsIdle(true);
        // The transfer ends with a status frame. It counts as stalled once no
        // new card frame has come for the time-out; window messages keep
        // running all the while.
        QElapsedTimer quiet;
        quiet.start();
        qsizetype seen = ControlcardListe.size();
        // The loop ends only when other code clears IsReadingEmitagBAckup. The test after
        // processEvents catches a clear made while events ran.
        while (IsReadingEmitagBAckup) {
            ReadPort(false);
            const qsizetype now = ReceivingPunches ? PunchListe->GetCount() : ControlcardListe.size();
            if (now != seen) {
                seen = now;
                quiet.restart();
            }
            QCoreApplication::processEvents();
            if (!IsReadingEmitagBAckup)
                break;
            // With the twenty seconds set above, that long without a new card or punch resets the
            // flag and EmitagBackupEndCount, reports not ready and aborts silently.
            if (quiet.elapsed() > qint64(TImeOutSek) * 1000) {
                IsReadingEmitagBAckup = false;
                EmitagBackupEndCount = 0;
                ReportError(ChipFehlerNichtBereit, QByteArray());
                throw SilentAbort();
            }
            if (ComPort && ComPort->Active())
                ComPort->WaitForBytes(20);
            else
                DelayTicks(20);
        }
        return true;
    });
}

bool TEmitTreiber::SetEmitagCodeNr(qint32 ACodeNr)
{
    return Exclusive(1, true, [this, ACodeNr](auto begin) {
        OpenPort();
        begin();
        SendSingleBytes = true;
        const QByteArray cmd = emitcmd::SetCodeNr(ACodeNr);
        // An ETS is not asked for an answer. The command is sent, followed by a 1000-tick pause,
        // and this counts as success.
        if (EmitagIsETS()) {
            SendCommand(cmd);
            DelayTicks(1000);
            return true;
        }
        QByteArray answer;
        SendAndWait(cmd, answer);
        if (!CheckMessage(answer))
            return false;
        // The requested number is the command minus its first three and last two bytes. Success
        // means the answer's first C field holds the same text, with case ignored; an answer with
        // no C field gives false.
        const QByteArray number = cmd.mid(3, cmd.size() - 5);
        for (const QByteArray& f : emitenc::SplitFields(answer)) {
            if (!f.isEmpty() && f[0] == 'C')
                return f.mid(1).toLower() == number.toLower();
        }
        return false;
    });
}

bool TEmitTreiber::SetEmitagXMode(qint32 AXMode)
{
    return Exclusive(1, true, [this, AXMode](auto begin) {
        OpenPort();
        begin();
        SendSingleBytes = true;
        // No answer is awaited, and the result is always true after the pause.
        SendCommand(emitcmd::SetXMode(AXMode));
        DelayTicks(1000);
        return true;
    });
}
