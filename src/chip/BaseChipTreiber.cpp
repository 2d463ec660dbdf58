/*
 * Base chip driver: two-step construction, port name and baud rate kept in the INI file, opening
 * and closing the port with its LED, the receive path, the request/answer exchange, and error
 * texts and recovery. Unasked bytes reach ComPortRxChar only while FIsIdle is set and go through
 * ReadPort to the subclass's ProcessReceivedBytes, which fills CmdLIste. SendAndWait instead reads
 * the port itself and takes its answer out of CmdLIste. A failure that has already shown its
 * dialog or report is thrown as SilentAbort so that callers can unwind.
 */
#include "chip/BaseChipTreiber.h"

#include "chip/PortNames.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"
#include "platform/IniFile.h"
#include "platform/MessageDlg.h"
#include "platform/SilentAbort.h"

#include <QScopeGuard>
#include <QThread>

// Only stores the arguments; lists, INI values and the port preset need the subclass's virtuals
// and wait for FinishCreate.
TBaseChipTreiber::TBaseChipTreiber(const TChipTreiberArgs& args)
{
    OwnerForm = args.AOwnerForm;
    aktDevice.DeviceName.clear();
    aktDeviceName.clear();
    aktDeviceBR = -1;
    IsZeitnahme = args.AIsZeitnahme;
    IniDateiname = args.AIniDateiName;
    ChipSystem = args.AChipSystem;

    ComPort = args.AComport;
    // Without a port nothing is connected, and ReadPort, WriteEncoded and OpenPort treat the
    // missing port as nothing read or a failure.
    if (ComPort) {
        // Delivered on the UI thread; the connection ends with this object, so
        // the port never reaches a destroyed driver.
        connect(ComPort, &ChipComPort::RxChar, this, [this] { ComPortRxChar(); });
        connect(ComPort, &ChipComPort::PortLost, this, [this](const QString& r) { ComPortLost(r); });
    }
    ComPortLED = args.AComportLED;
    aktChipNr = -1;
    DebugShowHex = true;
    DebugShowCalc = true;
}

// ReadFromIni runs before PresetComPort, so the preset already finds the stored port in aktDevice
// and the baud rate in aktDeviceBR.
void TBaseChipTreiber::FinishCreate()
{
    CreateLists();
    ReceivingPunches = false;
    FIsIdle = false;
    IgnoreErrors = false;
    SendSingleBytes = false;
    IsChipsLesen = false;
    ShowProgress = true;
    TreiberPuffer.Counter = 0;
    KeepQuiet = false;
    LastErrorCode = 0;
    Debugging = false;
    ReadFromIni();
    PresetComPort();
    // Set after PresetComPort, so a subclass time-out set there is overwritten; AfterCreate is the
    // place for it.
    TImeOutSek = 2;
    CheckDebugMode();
    AfterCreate();
}

TBaseChipTreiber::~TBaseChipTreiber()
{
    if (ComPort)
        disconnect(ComPort, nullptr, this, nullptr);
    CmdLIste.clear();
    ControlcardListe.clear();
    PunchListe.reset();
    if (DebugFile.isOpen())
        DebugFile.close();
}

void TBaseChipTreiber::CreateLists()
{
    CmdLIste.clear();
    ControlcardListe.clear();
}

void TBaseChipTreiber::ClearBuffers()
{
    TreiberPuffer.Counter = 0;
    CmdLIste.clear();
    if (PunchListe)
        PunchListe->Clear();
    ControlcardListe.clear();
}

// The owner's chip name plus a suffix, e.g. owner "Main" gives "Main_TimeTaking" or
// "Main_ChipSystem"; without an owner only the suffix.
QString TBaseChipTreiber::IniSection() const
{
    const QString owner = OwnerForm ? OwnerForm->ChipOwnerName() : QString();
    return owner + (IsZeitnahme ? QStringLiteral("_TimeTaking") : QStringLiteral("_ChipSystem"));
}

void TBaseChipTreiber::ReadFromIni()
{
    IniFile ini(IniDateiname);
    aktDevice.DeviceName = ini.ReadString(IniSection(), QStringLiteral("Port"), QString());
    // -1 when the key is missing.
    aktDeviceBR = ini.ReadInteger(IniSection(), QStringLiteral("Baudrate"), -1);
}

void TBaseChipTreiber::WriteToIni()
{
    IniFile ini(IniDateiname);
    ini.WriteString(IniSection(), QStringLiteral("Port"), aktDevice.DeviceName);
    ini.WriteInteger(IniSection(), QStringLiteral("Baudrate"), aktDeviceBR);
}

// The port gets the stored device name with its prefix; ADeviceName is only the name shown in
// texts and the LED hint.
void TBaseChipTreiber::InitComPort(const QString& ADeviceName)
{
    if (aktDevice.DeviceName.isEmpty() || !ComPort)
        return;
    ComPort->SetDeviceName(AddDevicePrefix(aktDevice.DeviceName));
    aktDeviceName = ADeviceName;
}

// During an exchange FIsIdle is cleared and SendAndWait reads the port itself, so unasked bytes
// wait for it.
void TBaseChipTreiber::ComPortRxChar()
{
    if (!FIsIdle)
        return;
    RunQuietly([this] { ReadPort(false); });
}

void TBaseChipTreiber::ComPortLost(const QString& reason)
{
    // Reopened in the meantime, or an exchange noticed it already: nothing to do.
    if (!ComPort || ComPort->Active())
        return;
    if (Debugging)
        WritetoProtokoll(QStringLiteral("### port lost: ") + reason);
    // A busy exchange finds the port inactive itself: SendAndWait ends its wait and reopens on the
    // next attempt.
    if (!FIsIdle)
        return;
    RunQuietly([this] {
        FIsIdle = false;
        PortClosing();
        ShowLED(ChipLSClosed);
        ClearBuffers();
        ReportError(ChipFehlerNichtBereit, QByteArray());
    });
}

void TBaseChipTreiber::ReadPort(bool AIsIntern)
{
    if (!ComPort)
        return;
    QByteArray data;
    if (!ComPort->ReadAvailable(data))
        return; // a failed read drops its bytes and nothing else happens
    ProcessReceivedBytes(AIsIntern, data);
}

// Each round takes what is there, then waits up to quietMs for more; it ends on a quiet line, a
// failed read or after maxMs. With quietMs 50 and maxMs 500, bytes every 30 ms are read until 500
// ms have passed.
void TBaseChipTreiber::DiscardStaleInput(int quietMs, int maxMs)
{
    if (!ComPort || !ComPort->Active())
        return;
    const qint64 start = ComPort->LineClockMs();
    const auto elapsed = [&] { return ComPort->LineClockMs() - start; };
    QByteArray dropped;
    QByteArray data;
    while (elapsed() < maxMs) {
        if (!ComPort->ReadAvailable(data))
            break;
        dropped += data;
        // Near the deadline the wait shrinks to what is left of maxMs.
        const int wait = int(qMin<qint64>(quietMs, maxMs - elapsed()));
        if (wait <= 0 || !ComPort->WaitForBytes(wait))
            break;
    }
    if (!dropped.isEmpty()) {
        Protokoll(true, true, dropped);
        WritetoProtokoll(QStringLiteral("### %1 stale bytes dropped").arg(dropped.size()));
    }
}

void TBaseChipTreiber::DeleteFirstCmd()
{
    if (!CmdLIste.isEmpty())
        CmdLIste.removeFirst();
}

// Copies in chunks of the free room; cutMessages is only asked once the buffer is full.
void TBaseChipTreiber::AppendToBuffer(const QByteArray& data, const std::function<void()>& cutMessages)
{
    qsizetype i = 0;
    while (i < data.size()) {
        if (TreiberPuffer.Full()) {
            cutMessages();
            if (TreiberPuffer.Full()) {
                // One incomplete frame (or garbage) fills the whole buffer: make
                // room for the rest of this batch by dropping its oldest bytes.
                const int drop = int(qMin<qsizetype>(data.size() - i, TReadArray::Capacity));
                TreiberPuffer.CompactFrom(drop + 1);
                WritetoProtokoll(QStringLiteral("### receive buffer full: %1 bytes dropped").arg(drop));
            }
        }
        const int room = TreiberPuffer.Free();
        const qsizetype n = qMin<qsizetype>(room, data.size() - i);
        for (qsizetype k = 0; k < n; ++k)
            TreiberPuffer.Append(quint8(data[i + k]));
        i += n;
    }
}

bool TBaseChipTreiber::WriteEncoded(const QByteArray& encoded)
{
    if (!ComPort)
        return false;
    // Byte by byte stops at the first failed byte; bytes already written stay sent.
    if (SendSingleBytes) {
        for (char c : encoded)
            if (!ComPort->WriteByte(quint8(c)))
                return false;
        return true;
    }
    return ComPort->Write(encoded);
}

// Leaves the port closed, the lists empty and not-ready reported, then throws so the caller's
// exchange ends.
void TBaseChipTreiber::FailExchange(QByteArray& Answer)
{
    Answer.clear();
    ClosePort();
    ShowLED(ChipLSClosed);
    ClearBuffers();
    ReportError(ChipFehlerNichtBereit, QByteArray());
    throw SilentAbort();
}

// Up to three attempts, each opening the port if needed, writing and waiting up to TImeOutSek
// seconds. A single NAK byte counts as a refusal: close, pause 200 ms and retry. After three
// refusals Answer holds the NAK; after three time-outs Answer is as the caller left it.
void TBaseChipTreiber::SendAndWait(const QByteArray& Cmd, QByteArray& Answer)
{
    const QByteArray encoded = EncodeCommand(Cmd);
    bool gotNak = false;
    // A card put in while we wait is no answer: its event is kept for the
    // idle cycle, also across a reopen between attempts (which clears the
    // lists). What else came with the answer is dropped as before.
    QList<QByteArray> events;
    // The first message that is not a card event is the answer; events are collected; every other
    // message in CmdLIste is dropped.
    const auto takeAnswer = [&] {
        bool found = false;
        for (const QByteArray& m : std::as_const(CmdLIste)) {
            if (IsCardEvent(m)) {
                events << m;
            } else if (!found) {
                Answer = m;
                found = true;
            }
        }
        CmdLIste.clear();
        return found;
    };
    // Runs on every exit, including the throw from FailExchange, putting collected events ahead of
    // what CmdLIste holds then.
    const auto keepEvents = qScopeGuard([&] { CmdLIste = events + CmdLIste; });
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (Debugging) {
            Protokoll(false, true, encoded);
            if (attempt > 1)
                WritetoProtokoll(QStringLiteral("   ## %1. Attempt ##").arg(attempt));
        }
        gotNak = false;
        // OpenPort throws SilentAbort after its own dialog; that becomes the full failure path
        // here.
        try {
            if (!ComPort || !ComPort->Active())
                OpenPort();
        } catch (const SilentAbort&) {
            FailExchange(Answer);
        }
        if (!WriteEncoded(encoded))
            FailExchange(Answer);

        // Wait on the port itself, not in a spin: the answer is still taken as
        // soon as its last byte arrives, and the UI thread handles no window
        // messages meanwhile.
        const qint64 limit = qint64(TImeOutSek) * 1000;
        const qint64 start = ComPort->LineClockMs();
        const auto elapsed = [&] { return ComPort->LineClockMs() - start; };
        while (elapsed() < limit) {
            ReadPort(true);
            if (takeAnswer()) {
                // Only a lone NAK byte is a refusal; a longer message starting with it is an
                // answer.
                if (Answer.size() == 1 && quint8(Answer[0]) == NAK) {
                    gotNak = true;
                    break;
                }
                return;
            }
            if (!ComPort->Active())
                break; // the port failed under us; the next attempt reopens it
            qint64 remaining = limit - elapsed();
            // An answer that has begun to arrive cannot end before the rest has
            // crossed the line: sleep through that instead of waking per byte.
            const qint64 rest = AnswerRestMicros();
            if (rest > 0 && remaining > 0) {
                // Pause takes microseconds, so remaining milliseconds are scaled; e.g. rest 3000
                // µs with 1500 ms left sleeps 3 ms.
                ComPort->Pause(qMin(rest, remaining * 1000));
                remaining = limit - elapsed();
            }
            if (remaining > 0)
                ComPort->WaitForBytes(int(remaining));
        }
        // Closing after a time-out or NAK makes the next attempt reopen, and OpenPort clears the
        // buffers.
        if (ComPort->Active())
            ClosePort();
        if (gotNak && attempt < 3)
            ComPort->Pause(200 * 1000);
    }
}

// No answer is awaited; a failed open or write throws through FailExchange.
void TBaseChipTreiber::SendCommand(const QByteArray& Cmd)
{
    const QByteArray encoded = EncodeCommand(Cmd);
    if (Debugging)
        Protokoll(false, true, encoded);
    bool ok = true;
    try {
        if (!ComPort || !ComPort->Active())
            OpenPort();
        ok = WriteEncoded(encoded);
    } catch (const SilentAbort&) {
        ok = false;
    }
    if (!ok) {
        QByteArray unused;
        FailExchange(unused);
    }
}

// On success FIsIdle stays cleared; the caller decides when the driver listens again. On failure
// the device name is forgotten, the dialog shown and SilentAbort thrown.
void TBaseChipTreiber::OpenPort()
{
    LastErrorCode = 0;
    ClearBuffers();
    const bool ok = ComPort && (ComPort->Active() || ComPort->Open());
    if (ok) {
        FIsIdle = false;
        ShowLED(ChipLSReady);
        return;
    }
    FIsIdle = false;
    PortClosing();
    ShowLED(ChipLSClosed);
    aktDeviceName.clear();
    aktDevice.DeviceName.clear();
    const QString port = ComPort ? RemoveDevicePrefix(ComPort->DeviceName()) : QString();
    ShowErrorDlg(OwnerForm ? OwnerForm->ChipOwnerObject() : nullptr,
                 Translate(QStringLiteral("Geraet nicht bereit oder anderweitig belegt, Port:")) + QLatin1Char(' ')
                     + port);
    throw SilentAbort();
}

void TBaseChipTreiber::ClosePort()
{
    // Cleared first so a lost-port or RxChar signal during the close is ignored.
    FIsIdle = false;
    PortClosing();
    if (ComPort && ComPort->Active())
        ComPort->Close();
    // The port closes synchronously; the pause lets the device settle before a reopen.
    if (ComPort)
        ComPort->Pause(100 * 1000);
    else
        QThread::msleep(100);
    ShowLED(ChipLSClosed);
}

// A SilentAbort from InitStation is reported, recovered from and passed on. For ChipSystem 0 a
// false result with the not-ready code is reported here as well.
void TBaseChipTreiber::StartLeseStation()
{
    ShowLED(ChipLSBusy);
    LastErrorCode = 0;
    bool ok = false;
    try {
        ok = InitStation();
    } catch (const SilentAbort&) {
        ReportError(ChipFehlerNichtBereit, QByteArray());
        RecoverFromError(ChipFehlerNichtBereit);
        throw;
    }
    if (!ok && ChipSystem == 0 && LastErrorCode == ChipFehlerNichtBereit)
        ReportError(ChipFehlerNichtBereit, QByteArray());
}

void TBaseChipTreiber::ShowLED(TChipLEDSTatus AStatus)
{
    if (!ComPortLED)
        return;
    // States beyond ChipLSPoll are shown as ChipLSPoll.
    if (int(AStatus) > int(ChipLSPoll))
        AStatus = ChipLSPoll;
    ComPortLED->SetLedState(AStatus);
    QString hint;
    if (AStatus == ChipLSClosed) {
        hint = GetChipFehlerText(ChipFehlerNichtBereit, QByteArray());
    } else {
        // Falls back to CSNAme until InitComPort has set a display name.
        const QString device = aktDeviceName.isEmpty() ? CSNAme : aktDeviceName;
        hint = device + QStringLiteral(": ") + Translate(QStringLiteral("Bereit"));
    }
    hint += QStringLiteral("\r\n") + Translate(QStringLiteral("Hier klicken zum Neustart des Geraets!"));
    ComPortLED->SetLedHint(hint);
}

void TBaseChipTreiber::SetStatusbarLED(IChipLed* ALED)
{
    ComPortLED = ALED;
    if (!ALED)
        return;
    // Only the restart hint; ShowLED later replaces it with the device state.
    QString hint = Translate(QStringLiteral("Hier klicken zum Neustart des Geraets!"));
    if (IsZeitnahme)
        hint += QStringLiteral(" -") + Translate(QStringLiteral("Zeitnahme"));
    ALED->SetLedHint(hint);
}

// Unknown codes fall to the general text, e.g. 42 gives "<device>: Allgemeiner Fehler, Code: 42"
// before translation.
QString TBaseChipTreiber::GetChipFehlerText(quint8 FIndex, const QByteArray& Cmd) const
{
    const QString device = (aktDeviceName.isEmpty() ? CSNAme : aktDeviceName) + QStringLiteral(": ");
    switch (FIndex) {
    case ChipFehlerLesen: return device + Translate(QStringLiteral("Lesefehler"));
    case ChipFehlerKommunikation: return device + Translate(QStringLiteral("Kommunikationsfehler"));
    case ChipFehlerBefehlUnbekannt:
        return device + Translate(QStringLiteral("Befehl unbekannt: ")) + QString::fromLatin1(Cmd);
    case ChipFehlerNichtBereit: return device + Translate(QStringLiteral("nicht bereit"));
    default:
        return device + Translate(QStringLiteral("Allgemeiner Fehler, Code:")) + QLatin1Char(' ')
               + QString::number(FIndex);
    }
}

void TBaseChipTreiber::PostChipMessage(int msg)
{
    ::PostChipMessage(OwnerForm, msg, GetMsgParam(), 0);
}

void TBaseChipTreiber::SendChipMessage(int msg)
{
    ::SendChipMessage(OwnerForm, msg, GetMsgParam(), 0);
}

// IgnoreErrors drops the error entirely, LastErrorCode included. KeepQuiet hands it to the owner
// without a dialog or recovery; otherwise a dialog is shown, then recovery.
void TBaseChipTreiber::ReportError(quint8 FIndex, const QByteArray& Cmd)
{
    if (IgnoreErrors)
        return;
    const QString text = GetChipFehlerText(FIndex, Cmd);
    if (Debugging)
        WritetoProtokoll(Translate(QStringLiteral("*** Fehler: ")) + text);
    LastErrorCode = FIndex;
    if (KeepQuiet) {
        ::PostChipError(OwnerForm, GetMsgParam(), TChipErrorReport{FIndex, text});
        return;
    }
    ShowErrorDlg(OwnerForm ? OwnerForm->ChipOwnerObject() : nullptr, text);
    RecoverFromError(FIndex);
}

void TBaseChipTreiber::RecoverFromError(quint8 FIndex)
{
    ShowLED(ChipLSClosed);
    // Not-ready closes the port; any other code resets the chip system through the subclass.
    if (FIndex == ChipFehlerNichtBereit) {
        ClosePort();
        ShowLED(ChipLSClosed);
    } else {
        ResetChipSystem();
    }
}
