#pragma once
// An in-memory serial port for failures a pty cannot show: open or write
// failing on demand, replies scripted per write, every write recorded.

#include "platform/ChipComPort.h"

#include <QList>
#include <functional>

class FakeComPort : public ChipComPort {
    Q_OBJECT
public:
    using Answerer = std::function<QByteArray(const QByteArray& written)>;

    bool Active() const override { return open_; }
    bool Open() override;
    void Close() override;
    bool WriteByte(quint8 byte) override;
    bool Write(const QByteArray& bytes) override;
    bool ReadAvailable(QByteArray& out) override;
    bool WaitForBytes(int msecs) override;
    QList<TDeviceInfo> DeviceInfos() const override { return devices; }

    // Bytes written to the port by its far side and not read yet.
    qsizetype Pending() const { return pending_.size(); }
    // Bytes that become readable; with notify, the received-characters event fires.
    void Feed(const QByteArray& bytes, bool notify = true);

    bool failOpen = false;
    bool failWrite = false;
    bool failRead = false;
    Answerer answer;               // reply to each write (block or byte)
    QByteArray afterNextRead;      // bytes that arrive just after the next read
    int readLimit = 0;             // most bytes one read returns (0: all); the rest is signalled again
    QList<QByteArray> written;     // every write as it was made
    int opens = 0;
    int closes = 0;
    QList<TDeviceInfo> devices;

private:
    bool open_ = false;
    QByteArray pending_;
};
