#pragma once
// The station end of a pseudo-terminal: the device side is what the program
// under test opens as its serial port, reachable under a symlink. Closing it
// removes the link and hangs up the line, which is how an unplugged station
// looks to the reader.

#include <QObject>
#include <QString>

#include <chrono>

class QSocketNotifier;

class SimPty : public QObject {
    Q_OBJECT
public:
    explicit SimPty(QObject* parent = nullptr);
    ~SimPty() override;

    // Opens the pair in raw mode and links linkPath to the device side. The
    // path must not exist. False with Error() set.
    bool Open(const QString& linkPath);
    // Waits until the reader has taken every byte written to the line (or the
    // time is up; false then). Closing before would drop them.
    bool Drain(std::chrono::milliseconds timeout);
    // Removes the link (if it is still the one made here) and hangs up.
    void Close();

    int MasterFd() const { return master_; }
    // The line speed both ends see (the device side's settings); 0 unknown.
    int LineBaud() const;
    bool SetLineBaud(int baud);
    QString DevicePath() const { return devicePath_; }
    QString LinkPath() const { return linkPath_; }
    QString Error() const { return error_; }

signals:
    // Bytes the reader wrote, as they arrived.
    void Received(const QByteArray& bytes);

private:
    void onReadable();

    int master_ = -1;
    int slaveKeep_ = -1; // keeps the line up while the reader closes and reopens
    QString devicePath_;
    QString linkPath_;
    QString error_;
    QSocketNotifier* notifier_ = nullptr;
};
