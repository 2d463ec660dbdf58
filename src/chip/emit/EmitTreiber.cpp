// Construction, the receive path, the idle cycle and the ETR/RTR poll cycle.

#include "chip/emit/EmitTreiber.h"

#include "chip/emit/EmitCommands.h"
#include "chip/emit/EmitDateTime.h"
#include "chip/emit/EmitEncodings.h"
#include "chip/emit/EmitOnlineStempel.h"
#include "chip/emit/EmitPunchDecode.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"
#include "platform/SilentAbort.h"

#include <QCoreApplication>
#include <QTime>

#include <stdexcept>

// The requested type waits in pendingEmTyp_ until AfterCreate copies it into emTyp; the one-second
// poll timer stays stopped here, and its ticks run PollETR inside RunQuietly.
TEmitTreiber::TEmitTreiber(const TChipTreiberArgs& args, quint8 AemTyp)
    : TBaseChipTreiber(args), pendingEmTyp_(AemTyp)
{
    CSNAme = Translate(QStringLiteral("cs_Emit"));
    ETRTimer.setInterval(1000);
    ETRTimer.stop();
    connect(&ETRTimer, &QTimer::timeout, this, [this] { RunQuietly([this] { PollETR(); }); });
}

void TEmitTreiber::AfterCreate()
{
    // The base sequence has preset the port for type 0 already; the owner
    // presets it again before every start.
    IsRadioControl = false;
    IsReadingEmitagBAckup = false;
    UseETSTime1 = true;
    EmitagBackupEndCount = 0;
    emTyp = pendingEmTyp_;
    // No target code numbers are set at start; all three slots are -1.
    EmitZielCodeNr = {-1, -1, -1};
    // Hex dumps stay off only for emiTag, whose text frames Protokoll writes out itself in
    // readable form.
    DebugShowHex = (emTyp != EmitEmitag);
}

void TEmitTreiber::CreateLists()
{
    TBaseChipTreiber::CreateLists();
    // The list type decides where decoded data can go: the readers' dynamic_casts find a time list
    // only in timing mode and an Emit punch list otherwise.
    if (IsZeitnahme)
        PunchListe = std::make_unique<TTimeOnlineStempelList>();
    else
        PunchListe = std::make_unique<TEmitOnlineStempelList>();
}

void TEmitTreiber::SetLeseGeraet(quint8 AemTyp)
{
    emTyp = AemTyp;
    // Closing the port matters because PresetComPort takes its baud rate from emTyp.
    ClosePort();
    DebugShowHex = (emTyp != EmitEmitag);
}

void TEmitTreiber::PresetComPort()
{
    const qint32 baud = EmitBaudRate(emTyp);
    // Types with baud rate 0 (Online and unknown values) keep the port's current speed.
    if (ComPort && baud > 0)
        ComPort->SetBaudRate(baud);
}

void TEmitTreiber::PortClosing()
{
    ETRTimer.stop();
}

QString TEmitTreiber::GetDeviceTypeName()
{
    return EmitTypeName(emTyp, IsRadioControl);
}

// Reached from HandleEntry for types without their own case, such as ETR and RTR, and for Online
// outside punch receiving; it returns false and does nothing with them.
bool TEmitTreiber::HandleMessage(const QByteArray& message)
{
    Q_UNUSED(message);
    return false;
}

bool TEmitTreiber::CheckMessage(const QByteArray& message)
{
    return EmitCheckMessage(message, Rules());
}

bool TEmitTreiber::FixCmdListOverflow()
{
    return EmitFixCmdListOverflow(CmdLIste, Rules());
}

// ---------------------------------------------------------------- receiving

void TEmitTreiber::CutMessages()
{
    qsizetype consumed = 0;
    const QList<QByteArray> msgs = EmitCutMessages(TreiberPuffer.View(), consumed, Rules());
    // Complete messages join the command queue, and the buffer is compacted past the part
    // EmitCutMessages reports as consumed.
    CmdLIste.append(msgs);
    TreiberPuffer.CompactFrom(int(consumed) + 1);
}

void TEmitTreiber::ProcessReceivedBytes(bool AIsIntern, const QByteArray& data)
{
    if (data.isEmpty())
        return;
    ShowLED(ChipLSBusy);
    QByteArray bytes = data;
    // The XOR runs before buffering and logging, so both see the plain bytes.
    if (emTyp == Emit250Reader) {
        // The 250 reader scrambles every byte with this fixed value.
        for (char& c : bytes)
            c = char(quint8(c) ^ 0xDF);
    }
    // A full buffer first gives up its complete messages, then its oldest bytes.
    AppendToBuffer(bytes, [this] { CutMessages(); });
    Protokoll(true, AIsIntern, bytes);
    CutMessages();
    // Queued messages are handled only when the driver is idle; during an exchange they wait in
    // the queue.
    if (IsIdle()) {
        if (!CmdLIste.isEmpty())
            DoIdle();
        else
            ShowLED(ChipLSReady);
    }
}

void TEmitTreiber::PostRead()
{
    PostChipMessage(WM_CHIPREAD);
}

void TEmitTreiber::DoIdle()
{
    if (DebugShowCalc)
        WritetoProtokoll(QStringLiteral("+++ DoIdle Start"));
    const qsizetype before = CmdLIste.size();
    if (FixCmdListOverflow()) {
        WritetoProtokoll(QStringLiteral("*** DoIdle 0 Overflow fixed: %1->%2").arg(before).arg(CmdLIste.size()));
        // After an overflow fix, at most the first 102 remaining entries are logged.
        for (qsizetype i = 0; i < CmdLIste.size() && i <= 101; ++i)
            WritetoProtokoll(QStringLiteral("!!! %1 $").arg(i) + QString::fromLatin1(CmdLIste[i]));
    }
    try {
        while (!CmdLIste.isEmpty()) {
            const QByteArray entry = CmdLIste.first();
            // The entry is removed before it is handled, so one that throws is not met again on
            // the next idle pass.
            DeleteFirstCmd();
            QCoreApplication::processEvents();
            // The "#0" marker empties the whole queue and ends the pass.
            if (entry == "#0") {
                CmdLIste.clear();
                WritetoProtokoll(QStringLiteral("*** DoIdle #0 Overflow fixed"));
                break;
            }
            if (DebugShowCalc)
                WritetoProtokoll(QStringLiteral("+++ DoIdle Loop"));
            HandleEntry(entry);
        }
    } catch (...) {
        // The ready LED is restored before the exception leaves DoIdle.
        ShowLED(ChipLSReady);
        throw;
    }
    ShowLED(ChipLSReady);
}

void TEmitTreiber::HandleEntry(const QByteArray& entry)
{
    const bool ok = CheckMessage(entry);
    // Reads past the end give 0, so a short MTR entry matches neither kind and is reported as a
    // read error.
    auto byteAt = [&](int i) { return i < entry.size() ? quint8(entry[i]) : quint8(0); };
    switch (emTyp) {
    case Emit250Reader:
        if (!ok) {
            ReportError(ChipFehlerLesen, QByteArray());
        } else if (ReceivingPunches ? ReadOnlinePunch250(entry) : ReadECard250(entry)) {
            PostRead();
        }
        return;
    case EmitMTR:
        // Byte 4 holds the length and byte 5 the letter: 'M' with the card length is a card, 'S'
        // with the status length is a status, and anything else is a read error even when the
        // check passed.
        if (byteAt(4) == kMtrCardLength && byteAt(5) == 'M') {
            if (!ok)
                ReportError(ChipFehlerLesen, QByteArray());
            else if (ReadMTRCard(entry))
                PostRead();
        } else if (byteAt(4) == kMtrStatusLength && byteAt(5) == 'S') {
            if (!ok) {
                ReportError(ChipFehlerLesen, QByteArray());
            } else {
                ReadMTRStatus(entry);
                if (Debugging)
                    DumpMTRStatus();
            }
        } else {
            ReportError(ChipFehlerLesen, QByteArray());
        }
        return;
    case EmitOnline:
        if (ReceivingPunches) {
            if (!ok)
                ReportError(ChipFehlerLesen, QByteArray());
            else if (ReadOnlinePunch(entry))
                PostRead();
            return;
        }
        break;
    case EmitEmitag:
        try {
            if (IsEmitagCardMsg(entry)) {
                // A card frame cut short (the device started over, or the line
                // lost bytes) is a read error: its fields cannot be trusted.
                if (!ok) {
                    ReportError(ChipFehlerLesen, QByteArray());
                    return;
                }
                // Every card frame resets the backup end count; during a backup read, cards are
                // collected but not posted.
                const bool added = ReadEmitagCard(entry);
                EmitagBackupEndCount = 0;
                if (added && !IsReadingEmitagBAckup)
                    PostRead();
            } else if (IsEmitagStatusMsg(entry)) {
                if (IsReadingEmitagBAckup) {
                    ++EmitagBackupEndCount;
                    // With a limit of 1, the first status message after backup reading began ends
                    // it.
                    if (EmitagBackupEndCount >= 1)
                        IsReadingEmitagBAckup = false;
                }
            } else if (IsEmitagPunchMsg(entry) && ReceivingPunches) {
                if (ReadEmitagPunch(entry))
                    PostRead();
            } else if (IsEmitagTimeMsg(entry) && (ReceivingPunches || IsZeitnahme)) {
                if (ReadEmitagTime(entry))
                    PostRead();
            }
        } catch (const std::exception& e) {
            WritetoProtokoll(QStringLiteral("*** emiTag message not understood, queue dropped: ") + QString::fromUtf8(e.what()));
            // A decoder exception drops the rest of the queue as well as this entry.
            CmdLIste.clear();
        }
        return;
    default: break;
    }
    HandleMessage(entry);
}

// ---------------------------------------------------------------- readers

bool TEmitTreiber::AddCard(std::shared_ptr<TEmitControlCard> card)
{
    // A null card from a decoder adds nothing, and the caller then posts nothing.
    if (!card)
        return false;
    aktChipNr = card->ChipNr;
    if (Debugging)
        DumpCard(*card);
    ControlcardListe.append(std::move(card));
    return true;
}

bool TEmitTreiber::ReadECard250(const QByteArray& msg)
{
    return AddCard(DecodeECard250(msg, emTyp, emitdt::Now()));
}

bool TEmitTreiber::ReadMTRCard(const QByteArray& msg)
{
    return AddCard(DecodeMTRCard(msg, emTyp));
}

bool TEmitTreiber::ReadETRCard(const QByteArray& msg)
{
    return AddCard(DecodeETRCard(msg, emTyp));
}

bool TEmitTreiber::ReadEmitagCard(const QByteArray& msg)
{
    return AddCard(DecodeEmitagCard(msg, emTyp, emitdt::Now(), EmitZielCodeNr));
}

namespace {
bool addPunch(TBAseOnlineStempelList* list, const EmitPunch& p)
{
    // Only an Emit punch list takes punches; in timing mode the cast fails and the punch is
    // dropped with a false result.
    auto* emitList = dynamic_cast<TEmitOnlineStempelList*>(list);
    if (!emitList)
        return false;
    emitList->Add(p.opTyp, p.CodeNr, p.ChipNr, p.ProdWeek, p.ProdYear, p.Uhrzeit);
    return true;
}
} // namespace

bool TEmitTreiber::TakePunch(const EmitPunch& p, bool setsChipNr)
{
    if (!addPunch(PunchListe.get(), p))
        return false;
    if (setsChipNr)
        aktChipNr = p.ChipNr;
    if (Debugging)
        DumpOnlinePunch(PunchListe->GetLastItem());
    return true;
}

bool TEmitTreiber::ReadOnlinePunch250(const QByteArray& msg)
{
    const auto p = DecodeOnlinePunch250(msg, emitdt::Now());
    return p && TakePunch(*p, true);
}

bool TEmitTreiber::ReadOnlinePunch(const QByteArray& msg)
{
    const auto p = DecodeOnlinePunch(msg, emitdt::Now());
    return p && TakePunch(*p, true);
}

bool TEmitTreiber::ReadEmitagPunch(const QByteArray& msg)
{
    const auto p = DecodeEmitagPunch(msg, emitdt::Today());
    // emiTag punches leave the current chip number unchanged.
    return p && TakePunch(*p, false);
}

bool TEmitTreiber::ReadEmitagTime(const QByteArray& msg)
{
    const auto t = DecodeEmitagTime(msg, UseETSTime1);
    if (!t)
        return false;
    if (auto* timeList = dynamic_cast<TTimeOnlineStempelList*>(PunchListe.get())) {
        // In timing mode only the hundredths are kept, added with the fixed values 9, -1, -1.
        timeList->Add(9, -1, -1, t->Hundredths);
        if (Debugging)
            DumpTimePunch(PunchListe->GetLastItem());
        return true;
    }
    EmitPunch p;
    // Otherwise the time becomes a pseudo punch with operation type 255 and chip -1, with today's
    // date added to the time of day.
    p.opTyp = 255;
    p.CodeNr = quint16(t->CodeNr);
    p.ChipNr = -1;
    p.Uhrzeit = emitdt::Today() + t->TimeOfDay;
    if (!addPunch(PunchListe.get(), p))
        return false;
    if (Debugging)
        DumpOnlinePunch(PunchListe->GetLastItem());
    return true;
}

bool TEmitTreiber::ReadETRTime(const QByteArray& msg)
{
    // Only the timing list takes time records; elsewhere nobody reads them.
    auto* timeList = dynamic_cast<TTimeOnlineStempelList*>(PunchListe.get());
    if (!timeList)
        return false;
    timeList->Add(9, -1, -1, DecodeETRTime(msg));
    if (Debugging)
        DumpTimePunch(PunchListe->GetLastItem());
    return true;
}

void TEmitTreiber::ReadMTRStatus(const QByteArray& msg)
{
    // Resetting first means that a parse which throws leaves a default record, not the previous
    // status.
    MTRStatus = TMTRStatusRec{};
    MTRStatus = ParseMTRStatus(msg);
}

void TEmitTreiber::ReadEmitagStatus(const QByteArray& msg)
{
    EmitagStatus = TEmitagStatusRec{};
    EmitagStatus = ParseEmitagStatus(msg, emitdt::Today());
}

// ---------------------------------------------------------------- ETR / RTR

bool TEmitTreiber::PollCycle(bool atStart)
{
    // The guard's destructor sets the ready LED on every return path.
    struct LedAtEnd {
        TEmitTreiber* d;
        ~LedAtEnd() { d->ShowLED(ChipLSReady); }
    } ledAtEnd{this};

    // The timer is stopped so that no tick starts a second cycle; every exit restarts it except
    // the silent first poll of a start.
    ETRTimer.stop();
    SetIsIdle(false);
    QByteArray answer;
    SendAndWait(emitcmd::Poll(), answer);
    int repolls = 0;
    for (;;) {
        if (answer.isEmpty()) {
            // Returning false here leaves the timer stopped, so a failed start sends no further
            // polls.
            if (atStart)
                return false;
            CheckSilence(true);
            return true;
        }
        CheckSilence(false);
        // An answer starting with '-' ends the cycle with no acknowledge.
        if (answer[0] == '-') {
            ETRTimer.start();
            return true;
        }
        bool good = CheckMessage(answer);
        const char kind = answer[0];
        if (good && (kind == 'K' || kind == 'L') && answer.size() < kEtrLineMin)
            good = false; // too short to hold its card: a damaged record
        // A record that fails its check is polled for up to kEtrRepolls (3) more times, four polls
        // in all; the counter resets after each good record.
        if (!good && repolls < kEtrRepolls) {
            // The device keeps a record until it is acknowledged: ask again
            // rather than acknowledge one whose card we could not read.
            ++repolls;
            answer.clear();
            SendAndWait(emitcmd::Poll(), answer);
            continue;
        }
        if (!good)
            break;
        repolls = 0;
        // 'A' is a time, 'B'..'I' are acknowledged without action, and 'K'/'L' are cards; any
        // other letter takes the error path below.
        if (kind == 'A') {
            if (ReadETRTime(answer))
                PostRead();
        } else if (kind >= 'B' && kind <= 'I') {
            // accepted without action
        } else if (kind == 'K' || kind == 'L') {
            if (ReadETRCard(answer))
                PostRead();
        } else {
            break;
        }
        SetIsIdle(false);
        // Each handled record, including the 'B'..'I' ones, is acknowledged before the next poll.
        SendCommand(emitcmd::Acknowledge());
        // A fresh answer each time: after a silent poll the previous record
        // must not be taken a second time.
        answer.clear();
        SendAndWait(emitcmd::Poll(), answer);
    }
    // The record stays unreadable: drop it from the device, report it so the
    // runner reads again, and keep polling for the next cards.
    SendCommand(emitcmd::Acknowledge());
    ReportError(ChipFehlerLesen, QByteArray());
    ETRTimer.start();
    return true;
}

void TEmitTreiber::CheckSilence(bool silent)
{
    if (!silent) {
        etrSilenceReported_ = false;
        return;
    }
    // Once per silent spell; keep polling so the reader recovers by itself
    // when the device answers again.
    if (!etrSilenceReported_) {
        etrSilenceReported_ = true;
        // Reports not-ready once, until an answer clears etrSilenceReported_ again.
        ReportError(ChipFehlerNichtBereit, QByteArray());
    }
    ETRTimer.start();
}

// ---------------------------------------------------------------- protocol

void TEmitTreiber::Protokoll(bool EIngang, bool AIsIntern, const QByteArray& Zeile)
{
    TBaseChipTreiber::Protokoll(EIngang, AIsIntern, Zeile);
    // Only emiTag frames get the extra readable line, and only while debugging.
    if (emTyp != EmitEmitag || !Debugging)
        return;
    QByteArray s = Zeile;
    s.replace(QByteArray(1, emitenc::ETX), "<ETX>");
    s.replace(QByteArray(1, emitenc::TAB), "#");
    // CRLF is replaced before STX inserts its own line break, so those inserted breaks stay real
    // line breaks in the log.
    s.replace("\r\n", "<CRLF>");
    s.replace(QByteArray(1, emitenc::STX), "\r\n<STX>");
    // S marks sent data; RR and RE tell internal from external received data.
    const QString mark = !EIngang ? QStringLiteral(" S ") : (AIsIntern ? QStringLiteral(" RR ") : QStringLiteral(" RE "));
    WritetoProtokoll(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + mark + QString::fromLatin1(s));
}
