#pragma once
// Tells when serial devices come and go, by name (ttyUSB0, or the path of a
// port added by hand). System ports are watched through a udev monitor where
// udev is available, otherwise by comparing the port list every second; the
// added paths are always compared every second.

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QSocketNotifier;

class SerialDeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceWatch(QObject* parent = nullptr);
    ~SerialDeviceWatch() override;

    // Begins watching; the current devices count as present.
    void Start();
    bool UsesUdev() const { return udevMonitor_ != nullptr; }
    // Compares the device list with the last one now (also what the timer does).
    void Poll();

signals:
    void Arrived(const QString& name);
    void Removed(const QString& name);

private:
    QSet<QString> systemPorts() const;
    QSet<QString> addedPorts() const;
    void compare(QSet<QString>& known, const QSet<QString>& now);
    bool startUdev();
    void readUdev();

    QTimer timer_;
    QSet<QString> knownSystem_;
    QSet<QString> knownAdded_;
    void* udev_ = nullptr;
    void* udevMonitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
