#include "platform/SerialComPort.h"

#include "platform/AddedPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTimer>

namespace {
QSerialPort::Parity toQt(ChipComPort::Parity p)
{
    switch (p) {
    case ChipComPort::OddParity: return QSerialPort::OddParity;
    case ChipComPort::EvenParity: return QSerialPort::EvenParity;
    case ChipComPort::MarkParity: return QSerialPort::MarkParity;
    case ChipComPort::SpaceParity: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

// Writes must finish within this time or count as failed.
constexpr int kWriteTimeoutMs = 2000;
} // namespace

SerialComPort::SerialComPort(QObject* parent) : ChipComPort(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, [this] { emit RxChar(int(port_.bytesAvailable())); });
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(e); });
}

void SerialComPort::StartDeviceWatch()
{
    if (!watchStarted_) {
        connect(&watch_, &SerialDeviceWatch::Arrived, this, &ChipComPort::DeviceArrival);
        connect(&watch_, &SerialDeviceWatch::Removed, this, &ChipComPort::DeviceRemoval);
        watchStarted_ = true;
    }
    watch_.Start();
}

SerialComPort::~SerialComPort()
{
    port_.close();
}

bool SerialComPort::SetBaudRate(qint32 baud)
{
    ChipComPort::SetBaudRate(baud);
    return !port_.isOpen() || port_.setBaudRate(baud);
}

bool SerialComPort::Active() const
{
    return port_.isOpen();
}

bool SerialComPort::Open()
{
    if (port_.isOpen())
        return true;
    lost_ = false;
    leftover_.clear();
    // The driver writes high port numbers in the Windows form "\\.\COM10";
    // here the bare name or path is what opens.
    static const QString prefix = QStringLiteral("\\\\.\\");
    const QString bare = deviceName_.startsWith(prefix) ? deviceName_.mid(prefix.size()) : deviceName_;
    // A name with a slash is a path; QSerialPort would otherwise look it up under /dev.
    const QString name = bare.contains(QLatin1Char('/')) ? QFileInfo(bare).canonicalFilePath() : bare;
    if (name.isEmpty()) {
        errorString_ = QStringLiteral("no such device: %1").arg(deviceName_);
        return false;
    }
    port_.setPortName(name);
    port_.setBaudRate(baudRate_);
    port_.setDataBits(QSerialPort::DataBits(dataBits_));
    port_.setParity(toQt(parity_));
    port_.setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        errorString_ = port_.errorString();
        return false;
    }
    // DTR and RTS control stay off, as the stations expect.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    return true;
}

void SerialComPort::Close()
{
    leftover_.clear();
    if (port_.isOpen())
        port_.close();
}

bool SerialComPort::writeAll(const char* data, qint64 size)
{
    if (!port_.isOpen()) {
        errorString_ = QStringLiteral("port not open");
        return false;
    }
    if (port_.write(data, size) != size) {
        errorString_ = port_.errorString();
        return false;
    }
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(kWriteTimeoutMs)) {
            errorString_ = port_.errorString();
            return false;
        }
    }
    return port_.isOpen();
}

bool SerialComPort::WriteByte(quint8 byte)
{
    const char c = char(byte);
    return writeAll(&c, 1);
}

bool SerialComPort::Write(const QByteArray& bytes)
{
    return writeAll(bytes.constData(), bytes.size());
}

bool SerialComPort::ReadAvailable(QByteArray& out)
{
    out.clear();
    if (!leftover_.isEmpty()) {
        out.swap(leftover_);
        return true;
    }
    if (!port_.isOpen())
        return false;
    out = port_.readAll();
    return true;
}

bool SerialComPort::WaitForBytes(int msecs)
{
    if (!leftover_.isEmpty())
        return true;
    if (!port_.isOpen())
        return false;
    if (port_.bytesAvailable() > 0)
        return true;
    if (msecs <= 0)
        return false;
    return port_.waitForReadyRead(msecs);
}

void SerialComPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (!port_.isOpen() || lost_)
        return;
    // After the far side of a pty or an adapter goes away, the port would report
    // this error again and again at full CPU: close it on the first one.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError
        || error == QSerialPort::WriteError || error == QSerialPort::PermissionError) {
        lost_ = true;
        errorString_ = port_.errorString();
        // What the device sent before it went away (the last card, often) is
        // still delivered, before the loss is reported.
        leftover_ = port_.readAll();
        port_.close();
        const QString reason = errorString_;
        QTimer::singleShot(0, this, [this, reason] {
            if (!leftover_.isEmpty())
                emit RxChar(int(leftover_.size()));
            emit PortLost(reason);
        });
    }
}

namespace {
// Name of the kernel driver that runs a tty, the counterpart of a Windows service.
QString kernelDriverOf(const QString& portName)
{
    const QFileInfo link(QStringLiteral("/sys/class/tty/%1/device/driver").arg(portName));
    return link.isSymLink() ? QFileInfo(link.symLinkTarget()).fileName() : QString();
}
} // namespace

TDeviceInfo SerialComPort::DeviceInfoOf(const QSerialPortInfo& p)
{
    TDeviceInfo d;
    d.DeviceName = p.portName();
    d.PhysicalName = p.systemLocation();
    d.Description = p.description();
    d.Manufacturer = p.manufacturer();
    if (p.hasVendorIdentifier() && p.hasProductIdentifier()) {
        const QString ids = QStringLiteral("VID_%1&PID_%2")
                                .arg(p.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                .arg(p.productIdentifier(), 4, 16, QLatin1Char('0'))
                                .toUpper();
        d.Instance = QStringLiteral("USB\\") + ids + QLatin1Char('\\') + p.serialNumber();
        d.EnumeratorName = QStringLiteral("USB");
    }
    d.Service = kernelDriverOf(p.portName());
    return d;
}

QList<TDeviceInfo> SerialComPort::DeviceInfos() const
{
    QList<TDeviceInfo> list;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        list << DeviceInfoOf(p);
    QStringList manual = AddedPortPaths();
    for (const QString& m : manual_)
        if (!manual.contains(m))
            manual << m;
    for (const QString& path : manual) {
        // A path that is gone (simulator ended) is no longer a device.
        if (!QFileInfo::exists(path))
            continue;
        TDeviceInfo d;
        d.DeviceName = path;
        d.PhysicalName = path;
        list << d;
    }
    return list;
}

void SerialComPort::AddManualDevice(const QString& path)
{
    if (!manual_.contains(path))
        manual_ << path;
}
