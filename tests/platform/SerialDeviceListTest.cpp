// The real port's device list and device watch for ports added by path, and
// opening a port whose name carries the Windows prefix.

#include "platform/AddedPorts.h"
#include "platform/SerialComPort.h"
#include "support/PtyStation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SerialDeviceList, AddedPathListedWhileItExists)
{
    ClearAddedPortPaths();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sim"));
    AddPortPath(path);
    SerialComPort port;

    auto names = [&port] {
        QStringList n;
        for (const TDeviceInfo& d : port.DeviceInfos())
            n << d.DeviceName;
        return n;
    };
    EXPECT_FALSE(names().contains(path));

    SerialDeviceWatch watch;
    QStringList arrived, removed;
    QObject::connect(&watch, &SerialDeviceWatch::Arrived, [&](const QString& n) { arrived << n; });
    QObject::connect(&watch, &SerialDeviceWatch::Removed, [&](const QString& n) { removed << n; });
    watch.Start();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(names().contains(path));
    TDeviceInfo info;
    EXPECT_TRUE(port.FindDevice(path, info));
    EXPECT_EQ(info.PhysicalName, path);

    watch.Poll();
    EXPECT_EQ(arrived, QStringList{path});
    watch.Poll();
    EXPECT_EQ(arrived.size(), 1) << "no second arrival without a change";

    QFile::remove(path);
    watch.Poll();
    EXPECT_EQ(removed, QStringList{path});
    EXPECT_FALSE(names().contains(path));
    ClearAddedPortPaths();
}

// Runs the event loop until the list holds n names; the bound only keeps a
// broken watch from hanging the test.
bool waitForCount(const QStringList& list, int n)
{
    const QDeadlineTimer deadline(60000);
    while (list.size() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return list.size() >= n;
}

// Nobody calls Poll here: the watch hears of the change from the folder,
// also for a path that is a link to the device.
TEST(SerialDeviceList, WatchSeesAddedPathsComeAndGoByItself)
{
    for (const bool viaLink : {false, true}) {
        SCOPED_TRACE(viaLink ? "link" : "file");
        ClearAddedPortPaths();
        QTemporaryDir dir, devices;
        const QString device = devices.filePath(QStringLiteral("tty0"));
        const QString path = viaLink ? dir.filePath(QStringLiteral("sim")) : device;
        AddPortPath(path);
        if (viaLink) {
            ASSERT_TRUE(QFile::link(device, path));
        }

        SerialDeviceWatch watch;
        QStringList arrived, removed;
        QObject::connect(&watch, &SerialDeviceWatch::Arrived, [&](const QString& n) { arrived << n; });
        QObject::connect(&watch, &SerialDeviceWatch::Removed, [&](const QString& n) { removed << n; });
        watch.Start();

        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(waitForCount(arrived, 1));
        EXPECT_EQ(arrived, QStringList{path});

        ASSERT_TRUE(QFile::remove(device));
        ASSERT_TRUE(waitForCount(removed, 1));
        EXPECT_EQ(removed, QStringList{path});
        EXPECT_EQ(arrived.size(), 1);
    }
    ClearAddedPortPaths();
}

// A folder stands in for /dev (as on a system without a udev daemon): a node
// that appears or goes is reported from the folder's change alone, and the
// port list is not rebuilt while nothing changes (the old one-second rescan
// cost an idle station about 1 % CPU).
TEST(SerialDeviceList, DeviceFolderChangesAreHeardWithoutPolling)
{
    ClearAddedPortPaths();
    QTemporaryDir dev;
    int listings = 0;
    SerialDeviceWatch watch;
    watch.SetSystemPorts(dev.path(), [&] {
        ++listings;
        const QStringList names = QDir(dev.path()).entryList({QStringLiteral("tty*")}, QDir::Files | QDir::System);
        return QSet<QString>(names.begin(), names.end());
    });
    QStringList arrived, removed;
    QObject::connect(&watch, &SerialDeviceWatch::Arrived, [&](const QString& n) { arrived << n; });
    QObject::connect(&watch, &SerialDeviceWatch::Removed, [&](const QString& n) { removed << n; });
    ASSERT_TRUE(QFile(dev.filePath(QStringLiteral("ttyS0"))).open(QIODevice::WriteOnly));
    watch.Start();
    EXPECT_FALSE(watch.UsesUdev());
    // Plugged in before the ports were first listed: still an arrival.
    ASSERT_TRUE(QFile(dev.filePath(QStringLiteral("ttyACM0"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitForCount(arrived, 1));
    EXPECT_EQ(arrived, QStringList{QStringLiteral("ttyACM0")});
    arrived.clear();
    const int listed = listings;

    // Longer than any rescan period worth having; a poll would list again.
    const QDeadlineTimer idle(1500);
    while (!idle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(listings, listed) << "the port list was rebuilt with nothing changed";
    EXPECT_TRUE(arrived.isEmpty()) << "a node there from the start is no arrival";

    // Unrelated entries change the folder too but report nothing.
    ASSERT_TRUE(QFile(dev.filePath(QStringLiteral("null1"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(dev.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitForCount(arrived, 1));
    EXPECT_EQ(arrived, QStringList{QStringLiteral("ttyUSB0")});

    ASSERT_TRUE(QFile::remove(dev.filePath(QStringLiteral("ttyUSB0"))));
    ASSERT_TRUE(waitForCount(removed, 1));
    EXPECT_EQ(removed, QStringList{QStringLiteral("ttyUSB0")});
    EXPECT_EQ(arrived.size(), 1);
}

TEST(SerialDeviceList, OpensNameWithWindowsPrefix)
{
    PtyStation station;
    SerialComPort port;
    port.SetDeviceName(QStringLiteral("\\\\.\\") + station.DevicePath());
    ASSERT_TRUE(port.Open()) << port.ErrorString().toStdString();
    EXPECT_TRUE(port.Active());
    port.Close();
}

} // namespace
