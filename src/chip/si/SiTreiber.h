#pragma once
// The SPORTident driver: finds and configures the read-out station, reacts to
// the messages it sends on its own (card in the field, punch records), reads
// every card family in both station protocols and queues the cards.

#include "chip/BaseChipTreiber.h"
#include "chip/si/SiControlCard.h"
#include "chip/si/SiCardDecode.h"
#include "chip/si/SiPostenDaten.h"

class TSIOnlineStempelList;
class TBaseOnlineStempel;

#include <QByteArray>
#include <QList>

class TSITreiber : public TBaseChipTreiber {
public:
    ~TSITreiber() override;

    // --- base slots ---
    bool InitStation() override;
    void DoIdle() override;
    bool HandleMessage(const QByteArray& message) override;
    void CreateLists() override;
    bool CheckMessage(const QByteArray& message) override;
    QByteArray EncodeCommand(const QByteArray& Cmd) override;
    void ProcessReceivedBytes(bool AIsIntern, const QByteArray& data) override;
    void PresetComPort() override;
    void ResetChipSystem() override;
    void SetSignal(bool TurnOn) override;
    qint64 AnswerRestMicros() const override;
    bool IsCardEvent(const QByteArray& message) const override;
    virtual bool CheckMSModeAnswer(const QByteArray& command, const QByteArray& reply);

    // --- frame layer ---
    static QByteArray CalcCRC(const QByteArray& data);
    static bool CheckCRC(const QByteArray& reply);
    // Cuts the next message from TreiberPuffer at the 1-based position.
    QByteArray ExtractMessage(int& position) const;

    // --- station ---
    bool GetProtocolCfgExt();
    void CheckAutosend();
    bool ReadPostenDaten(TPostenDaten& Postendaten);
    void DecodePostenDaten(TPostenDaten& Postendaten);
    void WriteMSMode(char AMSMode);
    void SetMSModeExt(char AMSMode);
    void SetMSModeLegacy(char AMSMode);
    bool DetectCardLegacy(const QByteArray& m);
    bool DetectCardExt(const QByteArray& m);
    void SetTransponderInField(bool value);
    bool TransponderInField() const { return FTransponderInField; }
    void ReadCardAuto();
    QString GetHWFunction(char AProgMSMode, const TPostenDaten& Postendaten) const;
    QString GetHWName(const TPostenDaten& Postendaten) const;
    void TestProc();

    // --- read-out ---
    void ReadControlcard();
    void ReadControlcard6();
    void ReadControlcardExt();
    bool ReadControlCard5Ext(TSIControlCard& AControlCard);
    bool ReadControlCard6Ext(TSIControlCard& AControlCard);
    bool ReadControlCard8Ext(TSIControlCard& AControlCard);
    bool ReadControlCard10Ext(TSIControlCard& AControlCard);
    bool IsSIACCard() const;

    // --- station management ---
    // ATime: date-time (days since 1899-12-30); negative means now.
    void SetTime(double ATime, char ProgMSMode, bool IsBS7Posten);
    void Checktime(double& PostenUhrzeit, double& PCUhrzeit, char ProgMSMode, bool IsBS7Posten);
    void PostenSwitchBps();
    void PostenTurnOff();
    void PostenERaseBAckup(bool IsBS7Posten);

    // --- backup memory ---
    quint16 ReadBDataHighAdr();
    quint16 ReadBDataHighAdrExt();
    qint32 GetBDatamaxPunches();
    qint32 GetBDatamaxTimesExt();
    qint32 GetBDatamaxSICard();
    // Legacy reads walk down from the newest data; true once finished.
    bool ReadBDataPunches(quint16& StartAdr, TSIOnlineStempelList& AList);
    bool ReadBDataTimesExt(quint16& StartAdr, TSIOnlineStempelList& AList);
    bool ReadBDataSICard(quint16& StartAdr, QList<QByteArray>& Kartenliste);
    // Extended reads go up from StartAdr; true when the station had no more data.
    bool ReadBDataPunchesExt(qint32& StartAdr, qint32 EndeAdr, bool ExtendedFormat, TSIOnlineStempelList& AList);
    bool ReadBDataSICardExt(qint32& StartAdr, QList<QByteArray>& Kartenliste);
    // Card-data blocks of the backup into cards, appended to ControlcardListe.
    void ComputeBackupSICards(const QList<QByteArray>& Kartenliste);

    // --- protocol dumps ---
    void DumpCard(const TSIControlCard& card);
    void DumpPunch();
    void DumpPunch(const TBaseOnlineStempel& punch, qint32 waiting);

    // --- fields ---
    bool FTransponderInField = false;
    quint16 maxBDataAdr = 0, OrgBDataStartAdr = 0, maxBDataAdrExt = 0, OrgBDataStartAdrExt = 0;
    QList<QByteArray> SICard6TempList;
    bool IsBS7 = true;
    bool IsExtended = false;
    bool IsAutoSend = false;
    bool IsBSF192ExtMode = false;
    qint32 BSFVersion = 500;
    quint8 aktSIKartenVersion = 0;
    bool ReadSIACMsPunches = false;
    bool IsMaster = false;
    bool DoCRC = true;
    QByteArray SICard6BlockListe = QByteArrayLiteral("8");
    bool IsReadingSC6 = false;
    bool ReadAuto = true;

    explicit TSITreiber(const TChipTreiberArgs& args);

protected:
    void AfterCreate() override;

private:
    // One exchange: command out, reply in (IsIdle must be false).
    QByteArray Exchange(const QByteArray& cmd);
    // The same for the mode command at start: a reply that is a message the
    // station sends on its own (card in or out, a punch) is no answer; the
    // line is left to settle and the command is sent again.
    QByteArray ExchangeSkippingEvents(const QByteArray& cmd);
    bool ReadBlockExt(quint8 block, bool isSI6, QByteArray& payload);
    // A station management step: runs `step` busy with a timeout of
    // `timeoutS` seconds, idle with the normal one again afterwards, whatever
    // happened; a step that returns false is reported (code 1) and aborts.
    void RunManageStep(int timeoutS, const std::function<bool()>& step);
    // Sends a mode command and checks its answer; on success the station talks
    // the extended (`bs7`) or the legacy protocol, otherwise code 4 and abort.
    void SendMSMode(const QByteArray& cmd, const std::function<bool(const QByteArray& reply)>& answered, bool bs7);
    // Before the first command of a read-out: drops what is waiting that is
    // no card event; false when a card event is waiting (this read-out is stale).
    bool DrainBeforeReadout();
    // Common frame of the three read-outs around the family read.
    void RunReadout(bool setsReadingFlag, bool ledOnlyOnSuccess, const std::function<void(TSIControlCard&)>& read);
    si::DecodeContext Context() const;
    // One pass of the idle cycle over CmdLIste.
    void DoIdleOnce();

    // One legacy backup block ('t' or 'z'), five tries of exchange and test.
    bool ReadLegacyBackupBlock(quint8 code, quint16& StartAdr, quint16& org, quint16 max, TSIOnlineStempelList& AList);
    // A backup command with five tries; false when all failed.
    bool BackupExchange(const QByteArray& cmd, const std::function<bool(const QByteArray&)>& test);
    [[noreturn]] void FailBackup();
    qint32 BackupCapacity(quint16& maxAdr, int recordSize);

    void AddPunch3(const QByteArray& m);
    void AddPunchST(const QByteArray& m);
    void AddPunchD3(const QByteArray& m);
};
