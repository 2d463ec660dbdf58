#pragma once
// The base of both chip drivers: the port, the receive buffer and the lists
// through which messages, cards and online punches flow, the request/answer
// exchange with three attempts, error codes and their texts, messages to the
// owner window, the port LED and the protocol log.
//
// All of it runs on the UI thread. Create drivers with Create<T>(...): the
// subclass's CreateLists and PresetComPort must run during construction, which
// C++ constructors cannot dispatch to, so construction ends in a second step.

#include "chip/ChipFehler.h"
#include "chip/ChipLed.h"
#include "chip/ChipOwner.h"
#include "chip/ControlCard.h"
#include "chip/OnlineStempel.h"
#include "chip/ReadArray.h"
#include "platform/DeviceInfo.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ChipComPort;

struct TChipTreiberArgs {
    IChipOwner* AOwnerForm = nullptr;
    QString AIniDateiName;
    ChipComPort* AComport = nullptr;
    IChipLed* AComportLED = nullptr;
    qint32 AChipSystem = 1; // 0 = Emit, 1 = SPORTident
    bool AIsZeitnahme = false;
};

class TBaseChipTreiber : public QObject {
public:
    // The debug key that CHIPDEB.CFG must hold in its first line.
    static const QString DebugKey;
    static constexpr const char* DebugKeyFileName = "CHIPDEB.CFG";
    static constexpr quint8 NAK = 0x15;

    template <class T, class... Args>
    static std::unique_ptr<T> Create(Args&&... args)
    {
        std::unique_ptr<T> d(new T(std::forward<Args>(args)...));
        d->FinishCreate();
        return d;
    }

    ~TBaseChipTreiber() override;

    // --- virtual operations, in the order the drivers fill them in ---
    virtual bool InitStation() = 0;
    virtual void DoIdle() = 0;
    virtual bool HandleMessage(const QByteArray& message) = 0;
    void ClearBuffers();
    virtual void CreateLists();
    virtual bool CheckMessage(const QByteArray& message) = 0;
    virtual QString GetDeviceTypeName() { return {}; }
    virtual QByteArray EncodeCommand(const QByteArray& Cmd) { return Cmd; }
    void SendCommand(const QByteArray& Cmd);
    virtual void PortClosing() {}
    virtual void ProcessReceivedBytes(bool AIsIntern, const QByteArray& data) = 0;
    virtual void PresetComPort() = 0;
    virtual void ResetChipSystem() = 0;
    virtual void Protokoll(bool EIngang, bool AIsIntern, const QByteArray& Zeile);
    virtual void SetSignal(bool TurnOn) { Q_UNUSED(TurnOn); }
    // Microseconds the rest of a partly received answer still needs on the
    // line, at the port's baud rate; 0 when unknown. SendAndWait sleeps that
    // long rather than waking for every byte.
    virtual qint64 AnswerRestMicros() const { return 0; }
    // A message the station sends on its own when a card is put in: never
    // the answer to a command, and kept for the idle cycle.
    virtual bool IsCardEvent(const QByteArray& message) const
    {
        Q_UNUSED(message);
        return false;
    }

    // --- operations ---
    void ReadFromIni();
    void WriteToIni();
    void InitComPort(const QString& ADeviceName);
    void OpenPort();
    void ClosePort();
    void StartLeseStation();
    void ShowLED(TChipLEDSTatus AStatus);
    void SetStatusbarLED(IChipLed* ALED);
    void ResetLED() { ComPortLED = nullptr; }
    // FIndex: a TChipFehlerCode, or any other number for a general error.
    QString GetChipFehlerText(quint8 FIndex, const QByteArray& Cmd) const;
    quint16 GetMsgParam() const { return IsZeitnahme ? 1 : 0; }
    // Request with answer; the caller must have cleared IsIdle.
    void SendAndWait(const QByteArray& Cmd, QByteArray& Answer);
    void ReadPort(bool AIsIntern);
    // Reads and drops what the station sent before we asked: waits until the
    // line has been quiet for quietMs (at most maxMs), logging what it drops.
    void DiscardStaleInput(int quietMs, int maxMs);
    void DeleteFirstCmd();
    void ReportError(quint8 FIndex, const QByteArray& Cmd);
    void RecoverFromError(quint8 FIndex);

    // Protocol log.
    void CheckDebugMode();
    void WritetoProtokoll(const QString& ProtZeile);
    void OpenDebugFile() {}
    void CloseDebugFile();

    bool IsIdle() const { return FIsIdle; }
    void SetIsIdle(bool value) { FIsIdle = value; }

    // Device chooser: fills AItems (emptied by the caller) with the ports that
    // suit the chip system and returns the line to select (-1: none).
    int UpdateDeviceList(QStringList& AItems);
    // Makes a line of the list the current device; another port closes the port.
    void UpdateaktDevice(const QStringList& AItems, int AItemIndex);
    // Debug listing of everything known about each port.
    void ShowDeviceInfo();

    // Settings section of the driver's keys in the INI file.
    QString IniSection() const;

    // --- fields ---
    IChipOwner* OwnerForm = nullptr;
    QString CSNAme;
    TReadArray TreiberPuffer;
    bool SendSingleBytes = false;
    bool IsZeitnahme = false;
    bool IgnoreErrors = false;
    quint16 TImeOutSek = 2;
    bool DebugShowCalc = true;
    bool DebugShowHex = true;
    TDeviceInfo aktDevice;
    IProtocolSink* fld_Trace = nullptr;
    ChipComPort* ComPort = nullptr;
    IChipLed* ComPortLED = nullptr;
    qint32 ChipSystem = 1;
    QString aktDeviceName;
    qint32 aktDeviceBR = -1;
    bool Debugging = false;
    qint32 aktChipNr = -1;
    bool IsChipsLesen = false;
    bool ShowProgress = true;
    bool ReceivingPunches = false;
    qint32 LastErrorCode = 0;
    QList<QByteArray> CmdLIste;
    QList<std::shared_ptr<TBaseControlCard>> ControlcardListe;
    std::unique_ptr<TBAseOnlineStempelList> PunchListe;
    bool KeepQuiet = false;
    bool SaveDebugFile = false;
    QFile DebugFile;
    QString IniDateiname;

protected:
    explicit TBaseChipTreiber(const TChipTreiberArgs& args);

    // The rest of construction, once the subclass exists.
    void FinishCreate();
    // Runs after the base construction sequence; subclasses set their own
    // defaults here where the order matters.
    virtual void AfterCreate() {}

    // Appends received bytes to TreiberPuffer. When the buffer is full,
    // cutMessages is asked to move whole messages out first; if that frees
    // nothing, the oldest bytes (an incomplete frame or garbage) are dropped
    // and the protocol says so. Nothing is ever stored past the buffer.
    void AppendToBuffer(const QByteArray& data, const std::function<void()>& cutMessages);

    // Writes encoded bytes as one block or byte by byte; false on failure.
    bool WriteEncoded(const QByteArray& encoded);

    void PostChipMessage(int msg);
    void SendChipMessage(int msg);

    // Port failed while open (far side gone): closed already by the port.
    void ComPortLost(const QString& reason);

private:
    // The chooser line of a port; empty when the chip system does not list it.
    QString DeviceListLine(const TDeviceInfo& d);
    void ComPortRxChar();
    // Step 4 of the exchange: a port that failed under us.
    [[noreturn]] void FailExchange(QByteArray& Answer);

    bool FIsIdle = false;
};

// Ends an exclusive exchange however its scope is left, by return or by
// exception: the driver is idle again, so it hears what the station sends by
// itself, and the time-out (where one is given) is back at its normal value.
// `also` runs first, for what else the exchange had changed.
// Restore() does all that at once, for the paths that must report an error
// with the driver idle already; the scope's end then leaves the driver alone.
// Dismiss() keeps the driver busy for a caller that continues the exchange.
class TExchangeGuard {
public:
    static constexpr int KeepTimeout = -1;

    explicit TExchangeGuard(TBaseChipTreiber& driver, int timeoutSek = KeepTimeout,
                            std::function<void()> also = {})
        : d_(driver), timeoutSek_(timeoutSek), also_(std::move(also))
    {
    }
    ~TExchangeGuard()
    {
        if (armed_)
            Restore();
    }
    TExchangeGuard(const TExchangeGuard&) = delete;
    TExchangeGuard& operator=(const TExchangeGuard&) = delete;

    void Restore()
    {
        armed_ = false;
        if (also_)
            also_();
        if (timeoutSek_ != KeepTimeout)
            d_.TImeOutSek = quint16(timeoutSek_);
        d_.SetIsIdle(true);
    }
    void Dismiss() { armed_ = false; }

private:
    TBaseChipTreiber& d_;
    int timeoutSek_;
    std::function<void()> also_;
    bool armed_ = true;
};
