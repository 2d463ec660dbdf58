// The real port's device list and device watch for ports added by path, and
// opening a port whose name carries the Windows prefix.

#include "platform/AddedPorts.h"
#include "platform/SerialComPort.h"
#include "support/PtyStation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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
