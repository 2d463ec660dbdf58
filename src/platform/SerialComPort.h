#pragma once
// The real serial port, over QSerialPort. A device name that is a path
// (/dev/ttyUSB0, a simulator's pty link) is opened as that path.

#include "platform/ChipComPort.h"
#include "platform/SerialDeviceWatch.h"

#include <QSerialPort>

class QSerialPortInfo;

class SerialComPort : public ChipComPort {
    Q_OBJECT
public:
    explicit SerialComPort(QObject* parent = nullptr);
    ~SerialComPort() override;

    bool SetBaudRate(qint32 baud) override;
    bool Active() const override;
    bool Open() override;
    void Close() override;
    bool WriteByte(quint8 byte) override;
    bool Write(const QByteArray& bytes) override;
    bool ReadAvailable(QByteArray& out) override;
    bool WaitForBytes(int msecs) override;

    // System ports as QSerialPortInfo lists them, then the paths added by hand
    // that exist now.
    QList<TDeviceInfo> DeviceInfos() const override;
    static TDeviceInfo DeviceInfoOf(const QSerialPortInfo& p);

    // Starts reporting DeviceArrival and DeviceRemoval.
    void StartDeviceWatch();
    const SerialDeviceWatch& DeviceWatch() const { return watch_; }

    // Paths added by hand (virtual ports) appear in the device list.
    void AddManualDevice(const QString& path);
    QStringList ManualDevices() const { return manual_; }

private:
    void onError(QSerialPort::SerialPortError error);
    bool writeAll(const char* data, qint64 size);

    QSerialPort port_;
    SerialDeviceWatch watch_;
    QStringList manual_;
    bool lost_ = false;
    QByteArray leftover_; // read before the line went down, not yet taken
    bool watchStarted_ = false;
};
