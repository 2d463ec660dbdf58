// The real port's device list and device watch for ports added by path, and
// opening a port whose name carries the Windows prefix.

#include "platform/AddedPorts.h"
#include "platform/SerialComPort.h"
#include "support/PtyStation.h"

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
