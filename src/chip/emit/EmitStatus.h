#pragma once
// Status messages of MTR and ECU/ETS devices and the records they fill.

#include <QByteArray>
#include <QByteArrayView>

#include <array>

struct TMTRStatusRec {
    qint32 MTRId = 0;
    double CurrentTime = 0.0;
    quint8 BatteryStatus = 0;
    qint32 RecentPackage = 0;
    qint32 OldestPackage = 0;
    qint32 CurrentSessionStart = 0;
    std::array<qint32, 7> PrevSessionStart{};
};

struct TEmitagStatusRec {
    QByteArray EmitagTyp = "Unknown";
    QByteArray SWVersion = "0.0";
    double CurrentDate = 0.0;
    double CurrentTime = 0.0;
    qint32 CodeNr = -1;
    qint32 EmitagId = 0;
    QByteArray Incidents = "0-0";
    qint32 Incid1 = 1;
    qint32 IncidN = 1;
    qint32 BatteryVolt = -1;
    qint32 BatteryPercent = -1;
    bool Loop1OK = false;
    bool Loop2OK = false;
    bool RadioOK = false;
    bool GprsOK = false;
    qint32 XMode = 7;
};

// Both throw std::runtime_error on an empty message. The emiTag status gets
// today's date when its frame carries none; CurrentTime ends up holding date
// and time.
TMTRStatusRec ParseMTRStatus(QByteArrayView msg);
TEmitagStatusRec ParseEmitagStatus(const QByteArray& frame, double today);

// The device kind tests of an ECU/ETS status.
bool EmitagIsECU(const TEmitagStatusRec& s);
bool EmitagIsETS(const TEmitagStatusRec& s);
