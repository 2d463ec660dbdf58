// Managing a SPORTident station: its clock, baud rate, power and the erasure
// of its backup memory.

#include "chip/si/SiTreiber.h"

#include "chip/si/SiClock.h"
#include "chip/si/SiCommands.h"
#include "platform/ChipComPort.h"
#include "platform/SilentAbort.h"

#include <cmath>

namespace {

// Current local date and time in the numeric form si::ToDateTimeValue gives, the scale the station
// clock is encoded from and decoded to below.
double nowValue()
{
    return si::ToDateTimeValue(QDateTime::currentDateTime());
}

} // namespace

// Wraps one management exchange: timeoutS becomes the reply timeout, and the guard's Restore runs
// before any error is reported. When step returns false, a read error is reported and SilentAbort
// ends the call, so code after RunManageStep runs only on success.
void TSITreiber::RunManageStep(int timeoutS, const std::function<bool()>& step)
{
    SetIsIdle(false);
    TImeOutSek = timeoutS;
    TExchangeGuard guard(*this, 5);
    const bool ok = step();
    guard.Restore();
    if (!ok) {
        ReportError(ChipFehlerLesen, QByteArray());
        throw SilentAbort();
    }
}

// A negative ATime sends the PC's current time. Up to three sends are made, and the first reply
// the matching test accepts ends the loop; three failures end in a read error.
void TSITreiber::SetTime(double ATime, char ProgMSMode, bool IsBS7Posten)
{
    Q_UNUSED(ProgMSMode);
    RunManageStep(5, [&] {
        bool ok = false;
        for (int attempt = 1; attempt <= 3 && !ok; ++attempt) {
            si::WaitForMillisecondWindow(51, 129);
            // "Now" is taken after the wait, so the second sent is the one
            // the station receives it in.
            const QByteArray clock = si::EncodeStationClock(ATime < 0 ? nowValue() : ATime, BSFVersion);
            const QByteArray date = clock.left(3), time = clock.mid(3, 3);
            const QByteArray cmd = IsBS7Posten ? si::CmdSetClockExt(date, time) : si::CmdSetClockLegacy(date, time);
            const QByteArray reply = Exchange(cmd);
            ok = IsBS7Posten ? si::TestSetClockExt(cmd, reply) : si::TestSetClockLegacy(cmd, reply);
        }
        return ok;
    });
}

void TSITreiber::Checktime(double& PostenUhrzeit, double& PCUhrzeit, char ProgMSMode, bool IsBS7Posten)
{
    Q_UNUSED(ProgMSMode);
    QByteArray reply;
    const QByteArray cmd = IsBS7Posten ? si::CmdReadClockExt() : si::CmdReadClockLegacy();
    RunManageStep(5, [&] {
        si::WaitForMillisecondWindow(101, 179);
        reply = Exchange(cmd);
        // Taken right after the exchange, so both times belong to the same moment.
        PCUhrzeit = nowValue();
        return IsBS7Posten ? si::TestReadClockExt(cmd, reply) : si::TestReadClockLegacy(cmd, reply);
    });
    const int at = IsBS7Posten ? 4 : 2;
    const double station = si::DecodeStationClock(reply.mid(at, 3), reply.mid(at + 3, 3));
    // Only the station's time of day is kept, and the date comes from the PC: station 45678.75 and
    // PC 45679.02 give 45679.75.
    PostenUhrzeit = (station - std::floor(station)) + std::floor(nowValue());
}

void TSITreiber::PostenSwitchBps()
{
    RunManageStep(5, [&] {
        // With no port the command is built as from 4800, and no local rate is changed.
        const bool at38400 = ComPort && ComPort->BaudRate() == 38400;
        const QByteArray cmd = si::CmdSetBaudRate(at38400);
        const bool ok = si::TestSetBaudRate(cmd, Exchange(cmd));
        // The port follows only after the station accepted the switch, so a refused command leaves
        // both sides at the old rate.
        if (ok && ComPort)
            ComPort->SetBaudRate(at38400 ? 4800 : 38400);
        return ok;
    });
    if (ShowProgress)
        SendChipMessage(WM_CHIPPROGRESS);
}

// Unlike the other steps, buffers are cleared before the exchange and, through the guard, after
// it; the ready LED shows only after an accepted echo.
void TSITreiber::PostenTurnOff()
{
    SetIsIdle(false);
    TImeOutSek = 20;
    TExchangeGuard guard(*this, 5, [this] { ClearBuffers(); });
    ClearBuffers();
    ShowLED(ChipLSBusy);
    const QByteArray cmd = si::CmdPowerOffLegacy();
    if (!si::TestEchoReplyLegacy(cmd, Exchange(cmd))) {
        guard.Restore();
        ReportError(ChipFehlerLesen, QByteArray());
        throw SilentAbort();
    }
    ShowLED(ChipLSReady);
}

void TSITreiber::PostenERaseBAckup(bool IsBS7Posten)
{
    RunManageStep(20, [&] {
        const QByteArray cmd = IsBS7Posten ? si::CmdEraseBackupExt() : si::CmdEraseBackupLegacy();
        const QByteArray reply = Exchange(cmd);
        return IsBS7Posten ? si::TestEraseBackupExt(cmd, reply) : si::TestEchoReplyLegacy(cmd, reply);
    });
    if (ShowProgress)
        SendChipMessage(WM_CHIPPROGRESS);
}
