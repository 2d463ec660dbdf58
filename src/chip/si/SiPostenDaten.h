#pragma once
// The station's own data (model, firmware, configuration, operating period)
// as the driver reads it, and the pure rules that decode it.

#include <QByteArray>
#include <QString>
#include <array>

struct TPostenwPeriod {
    bool IsValid = false;
    quint8 SC = 0;
    bool SCTraining = false;
    quint8 ModeId = 0;
    quint8 CodeNr = 0;
    bool SignalAkust = false;
    bool SignalOpt = false;
    bool CPCAutoSend = false;
    bool CPCPAssword = false;
    bool CPCExtendedProtocol = false;
    double Weckzeit = 0;
    double EndeZeit = 0;
};

struct TPostenDaten {
    std::array<QByteArray, 8> OrgDaten;
    TPostenwPeriod wPeriod;
    bool IsBS7Posten = false;
    char MSMode = 0;
    qint32 Boardnumber = 0;
    qint32 MCnumber = 0;
    QString SoftVersion;
    double ProdDate = 0;
    quint8 BattK1 = 0, BattK2 = 0, BattK3 = 0;
    quint16 BattRes = 0;
    quint32 MemoryStartAdr = 0, BattACT = 0, BattSTB = 0, BattPun = 0;
    quint8 StationStatus = 0, SCA = 0;
    QByteArray Password;
    quint32 BattKap = 0, BattVerbrauch = 0;
    double BattDatum = 0;
    bool TrModemitRTC = false;
    double UhrZeit = 0;
    bool DoEraseEEProm = false;
    quint8 Cfg1 = 0;
    bool CfgValid = false;
    bool ActiveOn = false, RSPower = false, ExtTimer = false, RFModule = false, RTClock = false;
    bool Is192ExtMode = false;
    quint8 Cfg0 = 0;
    quint8 BoardVersionAlt = 0;
    quint8 BMS = 0;
    quint16 HWCfg = 0;
    QByteArray ExtCfg;
    qint32 BAckupPointer = 0;
    bool IsBackupOverflow = false;
};

namespace si {

// What decoding the station data tells the driver.
struct StationFlags {
    qint32 BSFVersion = 500;
    bool IsBSF192ExtMode = false;
    bool IsExtended = false;
    bool IsAutoSend = false;
};

// Date of three bytes YY MM DD as days since 1899-12-30; 0 when all are 0.
double SiDate(quint8 yy, quint8 mm, quint8 dd);
// Time of day of three bytes T H L as a fraction of a day.
double SiTimeOfDay(quint8 t, quint8 h, quint8 l);
// Station time relative to a date, with its day offset.
double SiStationTime(quint8 t, quint8 h, quint8 l, double date, qint32 bsfVersion, bool weekdayAdjust);
quint8 MapModeId(quint8 id);

// Fills the record from its OrgDaten; bsfVersion is the driver's version,
// used for the time rules and replaced when block 0 carries one.
StationFlags DecodePostenDaten(TPostenDaten& d, qint32 bsfVersion);

QString HWFunctionText(char AProgMSMode, const TPostenDaten& d); // untranslated
QString HWNameText(const TPostenDaten& d);

} // namespace si
