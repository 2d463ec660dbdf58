#pragma once
// Single punches and time records of Emit devices (punch-reception and
// timing mode). Pure functions; nullopt when the message yields nothing.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

struct EmitPunch {
    quint16 opTyp = 0;
    quint16 CodeNr = 0;
    qint32 ChipNr = -1;
    quint8 ProdWeek = 100;
    qint32 ProdYear = 100;
    double Uhrzeit = 0.0;
};

struct EmitTimeRecord {
    qint32 CodeNr = -1;
    double TimeOfDay = 0.0;
    qint32 Hundredths = 0;
};

// 250 reader punch message: 2 sync bytes + 8.
std::optional<EmitPunch> DecodeOnlinePunch250(QByteArrayView m, double now);
// Online device frame: STX "N" card TAB letter code TAB ...
std::optional<EmitPunch> DecodeOnlinePunch(const QByteArray& frame, double now);
// ETS punch frame with "C", "E" and "N" fields.
std::optional<EmitPunch> DecodeEmitagPunch(const QByteArray& frame, double today);
// ETS time frame ("C" and "F" fields); useTime1 selects time source "1", else "0".
std::optional<EmitTimeRecord> DecodeEmitagTime(const QByteArray& frame, bool useTime1);
// ETR/RTR "A" line: the time in hundredths (360000001 when unreadable).
qint32 DecodeETRTime(const QByteArray& line);
