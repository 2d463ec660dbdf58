#pragma once
// The chip driver for Emit devices: 250 reader, MTR, ETR/RTR and the emiTag
// devices (ECU, MTR5, ETS, ECB). Framing and decoding live in the pure
// EmitFrame / EmitCardDecode / EmitPunchDecode / EmitStatus units; this class
// ties them to the port, the idle cycle and the owner window.

#include "chip/BaseChipTreiber.h"
#include "chip/emit/EmitCardDecode.h"
#include "chip/emit/EmitControlCard.h"
#include "chip/emit/EmitFrame.h"
#include "chip/emit/EmitStatus.h"
#include "chip/emit/EmitTypes.h"

#include <QTimer>

struct EmitPunch;

class TEmitTreiber : public TBaseChipTreiber {
public:
    // Create<TEmitTreiber>(args, AemTyp).
    TEmitTreiber(const TChipTreiberArgs& args, quint8 AemTyp);

    // --- overrides of the base ---
    bool InitStation() override;
    void DoIdle() override;
    bool HandleMessage(const QByteArray& message) override;
    void CreateLists() override;
    bool CheckMessage(const QByteArray& message) override;
    QString GetDeviceTypeName() override;
    void PortClosing() override;
    void ProcessReceivedBytes(bool AIsIntern, const QByteArray& data) override;
    void PresetComPort() override;
    void ResetChipSystem() override;
    void Protokoll(bool EIngang, bool AIsIntern, const QByteArray& Zeile) override;

    void SetLeseGeraet(quint8 AemTyp);
    bool FixCmdListOverflow();
    // ETR/RTR poll cycle; the poll timer's handler.
    void PollETR() { PollCycle(false); }

    // Readers; each returns whether it added a card or punch.
    bool ReadECard250(const QByteArray& msg);
    bool ReadOnlinePunch250(const QByteArray& msg);
    bool ReadOnlinePunch(const QByteArray& msg);
    bool ReadMTRCard(const QByteArray& msg);
    bool ReadEmitagCard(const QByteArray& msg);
    bool ReadEmitagPunch(const QByteArray& msg);
    bool ReadEmitagTime(const QByteArray& msg);
    bool ReadETRTime(const QByteArray& msg);
    bool ReadETRCard(const QByteArray& msg);
    void ReadMTRStatus(const QByteArray& msg);
    void ReadEmitagStatus(const QByteArray& msg);

    // Device kind of an ECU/ETS status.
    bool EmitagIsECU() const { return ::EmitagIsECU(EmitagStatus); }
    bool EmitagIsETS() const { return ::EmitagIsETS(EmitagStatus); }
    bool EmitagCheckDeviceTyp() const;

    // Device management (not used by the station itself).
    void CheckMTRtime(double& MTRUhrzeit, double& PCUhrzeit);
    bool SetMTRClock();
    bool ClearMTRBAckup();
    bool ClearEmitagBAckup();
    bool ReadEmitagBAckup();
    void ReadMTRBAckup();
    bool SetEmitagCodeNr(qint32 ACodeNr);
    bool SetEmitagXMode(qint32 AXMode);

    // Protocol dumps.
    void DumpCard(const TEmitControlCard& card);
    void DumpOnlinePunch(const TOnlineItemPtr& item);
    void DumpTimePunch(const TOnlineItemPtr& item);
    void DumpMTRStatus();
    void DumpEmitagStatus();

    // A status reply that may be trusted.
    bool IsGoodMTRStatus(const QByteArray& answer);
    bool IsGoodEmitagStatus(const QByteArray& answer);

    // --- fields ---
    qint32 EmitagBackupEndCount = 0;
    quint8 emTyp = Emit250Reader;
    bool IsRadioControl = false;
    QTimer ETRTimer;
    TMTRStatusRec MTRStatus;
    bool UseETSTime1 = true;
    bool IsReadingEmitagBAckup = false;
    TEmitagStatusRec EmitagStatus;
    EmitZielCodes EmitZielCodeNr{-1, -1, -1}; // entries 1..3 at [0..2]

    // A record that fails its check is asked for again this many times
    // before it is reported as a read error.
    static constexpr int kEtrRepolls = 3;
    // Backup reads stop after this long without a new card frame.
    static constexpr int kBackupIdleLimitSek = 20;

protected:
    void AfterCreate() override;

private:
    EmitFrameRules Rules() const { return {emTyp, ReceivingPunches}; }
    void CutMessages();
    void PostRead();
    void HandleEntry(const QByteArray& entry);
    bool AddCard(std::shared_ptr<TEmitControlCard> card);
    // Adds a decoded online punch to the list; `setsChipNr` makes its card
    // the current one. False when the list takes no Emit punches.
    bool TakePunch(const EmitPunch& p, bool setsChipNr);
    // Runs an exclusive management exchange with its clean-up.
    template <class F>
    auto Exclusive(quint16 timeoutSek, bool clearAtEnd, F&& body);
    // The poll cycle; false when the first poll of a start got no answer at
    // all, which fails the start with no report and no further polls.
    bool PollCycle(bool atStart);
    void CheckSilence(bool timedOut);

    // The device-specific part of InitStation; false when the device is not
    // usable.
    bool StartDevice();
    bool StartEmitag();
    // Runs one exchange of the start; false when it aborted.
    bool StartStep(const std::function<void()>& exchange);

    quint8 pendingEmTyp_ = 0;
    bool etrSilenceReported_ = false;
};
