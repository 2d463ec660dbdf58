#pragma once
// Tells when serial devices come and go, by name (ttyUSB0, or the path of a
// port added by hand). System ports are watched through a udev monitor where
// udev is available; otherwise the port list is compared again whenever /dev
// changes. The added paths are compared when their folders change. Nothing
// is scanned while nothing changes, so an idle station stays asleep.

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;

class SerialDeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit SerialDeviceWatch(QObject* parent = nullptr);
    ~SerialDeviceWatch() override;

    using PortLister = std::function<QSet<QString>()>;
    // Lists system ports with `list` and watches `folder` for them in place of
    // /dev and the system's enumeration (never udev, which does not know the
    // folder); before Start. Lets a test stand a folder in for /dev.
    void SetSystemPorts(const QString& folder, PortLister list);

    // Begins watching; the devices present now count as present. Without
    // udev the ports are listed a moment later, so as not to hold up the
    // window; what came meanwhile is still reported as arrived.
    void Start();
    static constexpr int kBaselineDelayMs = 1000;
    bool UsesUdev() const { return udevMonitor_ != nullptr; }
    // Compares the device list with the last one now (also what a change
    // in a watched folder leads to).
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
    void folderChanged(const QString& folder);
    void rescan();
    void takeBaseline();
    void watchFolders();

    QString devFolder_;
    PortLister listSystem_;
    QFileSystemWatcher folders_;
    // Gathers the burst of changes one device brings into one comparison.
    QTimer settle_;
    bool systemDirty_ = false;
    bool baselinePending_ = false;
    QSet<QString> devAtStart_; // names in the device folder at Start
    QSet<QString> knownSystem_;
    QSet<QString> knownAdded_;
    void* udev_ = nullptr;
    void* udevMonitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
