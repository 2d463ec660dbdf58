/*
 * Connects the SPORTident station to the base chip driver. Received bytes go into TreiberPuffer,
 * si::SplitBuffer moves whole messages into CmdLIste, and while the driver is idle DoIdle works
 * through that queue. Card-detection messages set aktChipNr and aktSIKartenVersion through
 * DetectCardLegacy or DetectCardExt. SetTransponderInField(true) then starts the read-out that
 * fits the station protocol and the card family. CRC, encoding and message checks are left to the
 * si helpers, and ResetChipSystem reopens the port under a guard that clears the card state.
 */
#include "chip/si/SiTreiber.h"

#include "chip/ByteOrder.h"
#include "chip/si/SiOnlineStempel.h"
#include "chip/si/SiCommands.h"
#include "chip/si/SiDecode.h"
#include "chip/si/SiFrame.h"
#include "i18n/Translate.h"
#include "platform/ChipComPort.h"
#include "platform/SilentAbort.h"

TSITreiber::TSITreiber(const TChipTreiberArgs& args) : TBaseChipTreiber(args)
{
    CSNAme = Translate(QStringLiteral("cs_SPORTIdent"));
}

TSITreiber::~TSITreiber()
{
    SICard6TempList.clear();
}

void TSITreiber::AfterCreate()
{
    CSNAme = Translate(QStringLiteral("cs_SPORTIdent"));
}

void TSITreiber::CreateLists()
{
    TBaseChipTreiber::CreateLists();
    SICard6TempList.clear();
    // This runs after the base lists are created, so whatever PunchListe held is replaced by the
    // SPORTident punch list.
    PunchListe = std::make_unique<TSIOnlineStempelList>();
}

void TSITreiber::PresetComPort()
{
    if (!ComPort)
        return;
    // The frame is 8N1, so each byte takes ten bit times on the line; AnswerRestMicros relies on
    // that count.
    ComPort->SetBaudRate(38400);
    ComPort->SetDataBits(8);
    ComPort->SetParity(ChipComPort::NoParity);
    ComPort->SetStopBits(1);
}

QByteArray TSITreiber::EncodeCommand(const QByteArray& Cmd)
{
    return si::EncodeCommand(Cmd);
}

QByteArray TSITreiber::CalcCRC(const QByteArray& data)
{
    return si::CalcCRC(data);
}

bool TSITreiber::CheckCRC(const QByteArray& reply)
{
    return si::CheckCRC(reply);
}

bool TSITreiber::CheckMessage(const QByteArray& message)
{
    return si::CheckMessage(message);
}

bool TSITreiber::CheckMSModeAnswer(const QByteArray& command, const QByteArray& reply)
{
    return si::CheckMSModeAnswer(command, reply);
}

QByteArray TSITreiber::ExtractMessage(int& position) const
{
    // The legacy flag is derived here in the same way as in ProcessReceivedBytes, so extraction
    // and splitting judge frames alike.
    return si::ExtractMessage(TreiberPuffer, position, IsIdle() && !IsExtended);
}

void TSITreiber::ProcessReceivedBytes(bool AIsIntern, const QByteArray& data)
{
    if (data.isEmpty())
        return;
    // A station in the legacy protocol sends no extended frame on its own:
    // while idle, one that has not ended gives way to a legacy frame after it.
    const bool legacyStation = IsIdle() && !IsExtended;
    AppendToBuffer(data, [this, legacyStation] { si::SplitBuffer(TreiberPuffer, CmdLIste, legacyStation); });
    Protokoll(true, AIsIntern, data);
    // Splitting again after logging moves each complete frame into CmdLIste, so only an incomplete
    // tail stays in TreiberPuffer.
    si::SplitBuffer(TreiberPuffer, CmdLIste, legacyStation);
    // During an exchange the driver is not idle, and messages wait in CmdLIste until it is.
    if (IsIdle() && !CmdLIste.isEmpty())
        DoIdle();
}

bool TSITreiber::IsCardEvent(const QByteArray& message) const
{
    // A message that is not a detection is never a card event.
    if (message.isEmpty() || !si::IsDetection(quint8(message[0])))
        return false;
    // 'F' 'O' is a card taken out: the exchange has failed, let it say so now.
    return quint8(message[0]) != si::MsgCardLegacy || message.size() < 2 || message[1] != 'O';
}

qint64 TSITreiber::AnswerRestMicros() const
{
    // After splitting, an incomplete frame sits at the front of the buffer.
    // Only extended frames tell their length; legacy ones carry DLEs.
    const TReadArray& b = TreiberPuffer;
    // The wait estimate is 0 when there is no usable length byte, when the frame is a legacy (DLE)
    // one, or when no baud rate is known.
    if (b.Counter < 3 || b.At(1) != si::STX || si::UsesDle(b.At(2)) || !ComPort || ComPort->BaudRate() <= 0)
        return 0;
    // For example, a length byte of 9 gives 1 + 13 + 1 = 15 bytes; with 5 buffered, 10 are
    // missing, and at 38400 baud the wait is 9 * 10 * 1000000 / 38400 = 2343 µs.
    const int total = 1 + (b.At(3) + 4) + 1; // STX, code .. CRC, ETX
    const int missing = total - b.Counter;
    if (missing <= 1)
        return 0;
    // Wake one byte early so the last byte is taken the moment it is there.
    return qint64(missing - 1) * 10 * 1000000 / ComPort->BaudRate();
}

void TSITreiber::DoIdle()
{
    // A read-out leaves a card event that came meanwhile in CmdLIste: its
    // turn comes right after.
    do {
        DoIdleOnce();
    } while (IsIdle() && !CmdLIste.isEmpty());
}

void TSITreiber::DoIdleOnce()
{
    bool card = false;
    // The whole queue is drained in one pass, and `card` reflects the last card-in message, so at
    // most one read-out starts, and only after the loop.
    while (!CmdLIste.isEmpty()) {
        QByteArray m = CmdLIste.takeFirst();
        const quint8 code = quint8(m[0]);
        // A one-byte detection message gets a blank appended, so m[1] can be read below without
        // going past the end.
        if (si::IsDetection(code) && m.size() < 2)
            m.append(' ');
        if (code == si::MsgCardLegacy) {
            if (m[1] == 'I') {
                // A legacy 'F' 'I' carries no number, so the chip stays unknown (-1) and is read
                // as version 5 through ReadControlcard.
                aktChipNr = -1;
                aktSIKartenVersion = 5;
                card = true;
            } else if (m[1] == 'O') {
                SetTransponderInField(false);
            } else {
                ReportError(ChipFehlerBefehlUnbekannt, m);
            }
        } else if (code == si::MsgSI6InLegacy) {
            card = DetectCardLegacy(m);
            if (!card)
                ReportError(ChipFehlerLesen, QByteArray());
        } else if (code == si::MsgSI5In || code == si::MsgSI6In || code == si::MsgSI8In) {
            card = DetectCardExt(m);
            if (!card)
                ReportError(ChipFehlerLesen, QByteArray());
        } else {
            // Every other message code goes to HandleMessage.
            HandleMessage(m);
        }
    }
    if (card)
        SetTransponderInField(true);
}

bool TSITreiber::DetectCardLegacy(const QByteArray& m)
{
    if (m.size() >= 8) {
        // The card number comes from bytes 4 to 7 for family 6; a result below 1 counts as no
        // card.
        const qint32 nr = si::CardNumber(quint8(m[4]), quint8(m[5]), quint8(m[6]), quint8(m[7]), 6);
        if (nr >= 1) {
            aktChipNr = nr;
            aktSIKartenVersion = 6;
            return true;
        }
    }
    aktChipNr = -1;
    aktSIKartenVersion = 0;
    return false;
}

bool TSITreiber::DetectCardExt(const QByteArray& m)
{
    // An extended message must have at least 8 bytes and a valid CRC before any of its fields is
    // trusted.
    if (m.size() >= 8 && si::CheckCRC(m)) {
        const auto b = [&](int i) { return quint8(m[i]); };
        switch (b(0)) {
        case si::MsgSI5In:
            aktSIKartenVersion = 5;
            // The SI5 number uses bytes 5 to 7, with the top byte passed as 0.
            aktChipNr = si::CardNumber(0, b(5), b(6), b(7), 5);
            return true;
        case si::MsgSI6In:
            aktSIKartenVersion = 6;
            aktChipNr = qint32(bytes::readU32be(m, 4));
            return true;
        case si::MsgSI8In: {
            // Byte 4 is a card type; an unknown type maps to 0 and ends in the failure path below.
            // The number is the big-endian 24-bit value of bytes 5 to 7.
            const quint8 v = si::CardTypeToVersion(b(4));
            if (v == 0)
                break;
            aktSIKartenVersion = v;
            aktChipNr = qint32(bytes::readU24be(m, 5));
            return true;
        }
        default: break;
        }
    }
    // Each failing path leaves the same state as a card taken out: chip -1, version 0.
    aktChipNr = -1;
    aktSIKartenVersion = 0;
    return false;
}

void TSITreiber::SetTransponderInField(bool value)
{
    FTransponderInField = value;
    // Setting the flag to true starts the automatic read-out at once; setting it to false forgets
    // the card's identity.
    if (value) {
        ReadCardAuto();
    } else {
        aktChipNr = -1;
        aktSIKartenVersion = 0;
    }
}

void TSITreiber::ReadCardAuto()
{
    if (!ReadAuto)
        return;
    // An extended station reads every family through one routine. In the legacy protocol only
    // versions 5 and 6 are readable, and any other version is reported as a read error.
    if (IsExtended)
        ReadControlcardExt();
    else if (aktSIKartenVersion == 5)
        ReadControlcard();
    else if (aktSIKartenVersion == 6)
        ReadControlcard6();
    else
        ReportError(ChipFehlerLesen, QByteArray());
}

void TSITreiber::SetSignal(bool TurnOn)
{
    // A NAK is sent whenever the signal is turned off. An ACK is sent only while a card is in the
    // field; otherwise nothing is sent.
    if (!TurnOn)
        SendCommand(QByteArray(1, char(si::NAK)));
    else if (FTransponderInField)
        SendCommand(QByteArray(1, char(si::ACK)));
}

void TSITreiber::ResetChipSystem()
{
    FTransponderInField = false;
    ClearBuffers();
    // A port that does not open again still leaves a driver without a card.
    TExchangeGuard guard(*this, 5, [this] {
        ClearBuffers();
        aktChipNr = -1;
        aktSIKartenVersion = 0;
        ShowProgress = true;
    });
    // Only an active port is closed before the port is opened again.
    if (ComPort && ComPort->Active())
        ClosePort();
    OpenPort();
}

void TSITreiber::TestProc()
{
    // Going busy and then idle leaves the driver idle, whatever state it was in before.
    SetIsIdle(false);
    SetIsIdle(true);
}

QByteArray TSITreiber::Exchange(const QByteArray& cmd)
{
    QByteArray reply;
    // The result of SendAndWait is not passed on; callers see only the reply bytes.
    SendAndWait(cmd, reply);
    return reply;
}
