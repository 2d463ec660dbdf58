#include "platform/SerialDeviceWatch.h"

#include "platform/AddedPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#ifdef VARNEL_HAVE_UDEV
#include <libudev.h>
#endif

SerialDeviceWatch::SerialDeviceWatch(QObject* parent) : QObject(parent), devFolder_(QStringLiteral("/dev"))
{
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &SerialDeviceWatch::rescan);
    connect(&folders_, &QFileSystemWatcher::directoryChanged, this, &SerialDeviceWatch::folderChanged);
}

SerialDeviceWatch::~SerialDeviceWatch()
{
    delete notifier_;
#ifdef VARNEL_HAVE_UDEV
    if (udevMonitor_)
        udev_monitor_unref(static_cast<udev_monitor*>(udevMonitor_));
    if (udev_)
        udev_unref(static_cast<udev*>(udev_));
#endif
}

void SerialDeviceWatch::SetSystemPorts(const QString& folder, PortLister list)
{
    devFolder_ = folder;
    listSystem_ = std::move(list);
}

void SerialDeviceWatch::Start()
{
    knownAdded_ = addedPorts();
    if (!udevMonitor_ && (listSystem_ || !startUdev())) {
        // Listing the ports walks every tty (thousands of system calls
        // without udev): done a moment later, off the start-up path. The
        // names in /dev now (one directory read) tell what was there.
        const QStringList names = QDir(devFolder_).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        devAtStart_ = QSet<QString>(names.begin(), names.end());
        baselinePending_ = true;
        QTimer::singleShot(kBaselineDelayMs, this, &SerialDeviceWatch::takeBaseline);
    }
    watchFolders();
}

void SerialDeviceWatch::takeBaseline()
{
    if (!baselinePending_)
        return;
    baselinePending_ = false;
    // A port whose node came after the start is an arrival. (One that went
    // meanwhile is not reported; its open port fails by itself.)
    const QSet<QString> now = systemPorts();
    knownSystem_ = now & devAtStart_;
    devAtStart_.clear();
    compare(knownSystem_, now);
}

void SerialDeviceWatch::watchFolders()
{
    // /dev for the system ports when udev does not tell; for each added path
    // its folder, and the folder of what a link points to (a pty behind a
    // symbolic link goes away in /dev/pts, not beside the link).
    QStringList wanted;
    if (!udevMonitor_)
        wanted << devFolder_;
    for (const QString& path : AddedPortPaths()) {
        const QFileInfo info(path);
        wanted << info.absolutePath();
        for (const QString& target : {info.symLinkTarget(), info.canonicalFilePath()})
            if (!target.isEmpty())
                wanted << QFileInfo(target).absolutePath();
    }
    wanted.removeDuplicates();
    QStringList missing;
    for (const QString& folder : wanted)
        if (!folders_.directories().contains(folder) && QFileInfo(folder).isDir())
            missing << folder;
    if (!missing.isEmpty())
        folders_.addPaths(missing);
}

void SerialDeviceWatch::folderChanged(const QString& folder)
{
    if (folder == devFolder_)
        systemDirty_ = true;
    settle_.start();
}

void SerialDeviceWatch::rescan()
{
    takeBaseline();
    if (systemDirty_ && !udevMonitor_)
        compare(knownSystem_, systemPorts());
    systemDirty_ = false;
    compare(knownAdded_, addedPorts());
    // An added path may now point somewhere new.
    watchFolders();
}

QSet<QString> SerialDeviceWatch::systemPorts() const
{
    if (listSystem_)
        return listSystem_();
    QSet<QString> names;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        names.insert(p.portName());
    return names;
}

QSet<QString> SerialDeviceWatch::addedPorts() const
{
    QSet<QString> names;
    for (const QString& path : AddedPortPaths())
        if (QFileInfo::exists(path))
            names.insert(path);
    return names;
}

void SerialDeviceWatch::compare(QSet<QString>& known, const QSet<QString>& now)
{
    const QSet<QString> gone = known - now;
    const QSet<QString> come = now - known;
    known = now;
    for (const QString& n : gone)
        emit Removed(n);
    for (const QString& n : come)
        emit Arrived(n);
}

void SerialDeviceWatch::Poll()
{
    takeBaseline();
    if (!udevMonitor_)
        compare(knownSystem_, systemPorts());
    compare(knownAdded_, addedPorts());
}

bool SerialDeviceWatch::startUdev()
{
#ifdef VARNEL_HAVE_UDEV
    // Without a running udev daemon (containers, minimal systems) no events
    // would ever come: compare the list instead.
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control")))
        return false;
    udev* u = udev_new();
    if (!u)
        return false;
    udev_monitor* mon = udev_monitor_new_from_netlink(u, "udev");
    if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(mon) < 0) {
        if (mon)
            udev_monitor_unref(mon);
        udev_unref(u);
        return false;
    }
    const int fd = udev_monitor_get_fd(mon);
    if (fd < 0) {
        udev_monitor_unref(mon);
        udev_unref(u);
        return false;
    }
    udev_ = u;
    udevMonitor_ = mon;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readUdev(); });
    return true;
#else
    return false;
#endif
}

void SerialDeviceWatch::readUdev()
{
#ifdef VARNEL_HAVE_UDEV
    // One event per readable notification; a device that cannot be read
    // (buffer overrun) is simply skipped.
    udev_device* dev = udev_monitor_receive_device(static_cast<udev_monitor*>(udevMonitor_));
    if (!dev)
        return;
    const QString action = QString::fromLatin1(udev_device_get_action(dev));
    const char* sys = udev_device_get_sysname(dev);
    const QString name = sys ? QString::fromLocal8Bit(sys) : QString();
    udev_device_unref(dev);
    if (name.isEmpty())
        return;
    if (action == QLatin1String("add"))
        emit Arrived(name);
    else if (action == QLatin1String("remove"))
        emit Removed(name);
#endif
}
