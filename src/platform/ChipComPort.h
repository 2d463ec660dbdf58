#pragma once
// The serial port as the chip drivers need it: settings, open/close, writes,
// non-blocking reads, a received-characters event on the UI thread, a blocking
// wait for the request/answer exchange, and the list of serial devices.
// SerialComPort is the real one; tests script their own.

#include "platform/DeviceInfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class ChipComPort : public QObject {
    Q_OBJECT
public:
    enum Parity { NoParity = 0, OddParity, EvenParity, MarkParity, SpaceParity };

    explicit ChipComPort(QObject* parent = nullptr) : QObject(parent) {}
    ~ChipComPort() override = default;

    QString DeviceName() const { return deviceName_; }
    void SetDeviceName(const QString& name) { deviceName_ = name; }
    qint32 BaudRate() const { return baudRate_; }
    // Applies at once when the port is open; false when the system refused it.
    virtual bool SetBaudRate(qint32 baud);
    int DataBits() const { return dataBits_; }
    void SetDataBits(int bits) { dataBits_ = bits; }
    Parity ParityMode() const { return parity_; }
    void SetParity(Parity p) { parity_ = p; }
    int StopBits() const { return stopBits_; }
    void SetStopBits(int bits) { stopBits_ = bits; }

    virtual bool Active() const = 0;
    // False with ErrorString() set when the port could not be opened.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Each write either completes or returns false.
    virtual bool WriteByte(quint8 byte) = 0;
    virtual bool Write(const QByteArray& bytes) = 0;
    // All bytes waiting now, possibly none; false on a read failure.
    virtual bool ReadAvailable(QByteArray& out) = 0;
    // Blocks until bytes are waiting or msecs have passed; no events run
    // except the port's own. True when bytes are waiting.
    virtual bool WaitForBytes(int msecs) = 0;
    virtual QString ErrorString() const { return errorString_; }

    // The time the exchanges with the device run on: milliseconds on a
    // monotonic clock, and a pause on it. A port that plays the device itself
    // may keep its own time, so that its silences and pauses cost nothing.
    virtual qint64 LineClockMs() const;
    virtual void Pause(qint64 micros);

    // Serial devices present, in the order the system lists them.
    virtual QList<TDeviceInfo> DeviceInfos() const { return {}; }
    // Finds a device by port name, with or without the "\\.\" prefix.
    virtual bool FindDevice(const QString& name, TDeviceInfo& info) const;

signals:
    // Bytes arrived; delivered on the thread that owns the port (the UI thread).
    void RxChar(int count);
    // The open port failed (far side gone, adapter unplugged); it is closed already.
    void PortLost(const QString& reason);
    void DeviceArrival(const QString& deviceName);
    void DeviceRemoval(const QString& deviceName);

protected:
    QString errorString_;
    QString deviceName_ = QStringLiteral("COM1");
    qint32 baudRate_ = 9600;
    int dataBits_ = 8;
    Parity parity_ = NoParity;
    int stopBits_ = 1;
};
