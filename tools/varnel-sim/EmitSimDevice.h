#pragma once
// An Emit device as the reader sees it on the line: answers the reader's
// commands and sends card messages when a card is put in. Bytes go out
// through the pacer, so the line runs at a real device's speed.

#include "SimPacer.h"
#include "chip/emit/EmitCardEncode.h"
#include "chip/emit/EmitTypes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct EmitSimOptions {
    int type = Emit250Reader; // 0 250 reader, 1 MTR4, 2 ETR, 3 RTR, 5 ECU/MTR5
    QByteArray kind = "ECU"; // kind text of the emiTag status
    qint32 code = 250;       // emiTag code number
    qint32 xMode = 7;        // emiTag X mode
    qint32 deviceId = 4711;  // MTR number / emiTag serial number
    bool silent = false;     // answer nothing
    int stationMs = 0;       // reaction time before each answer
    int garbage = 0;         // noise bytes before each card (250 reader, MTR, ECU)
};

class EmitSimDevice : public QObject {
    Q_OBJECT
public:
    using Printer = std::function<void(const QString&)>;

    EmitSimDevice(SimPacer& pacer, EmitSimOptions options, Printer print);

    // Bytes the reader wrote.
    void Receive(const QByteArray& bytes);
    // A card put into the device.
    void Insert(const EmitCardDesc& card);
    // ETR/RTR: a record line (body without check byte and CR) for the next polls.
    void QueueRecord(const QByteArray& body);
    // ETR/RTR: the next `count` records go out with a wrong check byte.
    void CorruptNextRecords(int count) { corruptNext_ = qMax(0, count); }
    // Bytes straight onto the line.
    void SendRaw(const QByteArray& bytes);
    EmitSimOptions& Options() { return o_; }

    // The device types the simulator plays.
    static bool KnownType(int type)
    {
        return type == Emit250Reader || type == EmitMTR || type == EmitETR || type == EmitRTR || type == EmitEmitag;
    }

signals:
    // The reader sent its first command: cards may come now.
    void ReaderReady();

private:
    void binaryCommands();
    void textCommands();
    void lineCommands();
    void textCommand(const QByteArray& line);
    void reply(const QByteArray& bytes);
    void noteReader();
    QByteArray mtrClock() const;
    QByteArray mtrStatus() const;
    QByteArray emitagStatus() const;
    QByteArray noise() const;
    void queue(QByteArray record);

    SimPacer& pacer_;
    EmitSimOptions o_;
    Printer print_;
    int corruptNext_ = 0;
    QByteArray input_;
    QList<QByteArray> stored_;   // MTR: card messages, package n at n-1; ECU: card frames
    QList<QByteArray> records_;  // ETR/RTR: records waiting for a poll
    qint64 clockOffsetSecs_ = 0; // MTR clock against the PC's
    bool readerSeen_ = false;
    QElapsedTimer started_;
};
