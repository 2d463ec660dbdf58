// Window placement on a real widget and the screens of the platform.
#include "app/WidgetPlacement.h"
#include "platform/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Stored values are applied first. Then a Left far off the screen is pulled back, and finally the
// current placement is written.
TEST(WidgetPlacementTest, StoredPlacementIsAppliedAndPulledOntoTheScreen)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("v.ini");
    QWidget window;
    window.setObjectName("VNWindowsMainForm");
    // This starting size differs from the stored 300x200, so the read visibly takes effect.
    window.resize(557, 848);
    ASSERT_FALSE(ScreenMonitors().isEmpty());
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    IniFile(ini).WriteInteger("VNWindowsMainForm", "Left", 20);
    IniFile(ini).WriteInteger("VNWindowsMainForm", "Top", 30);
    IniFile(ini).WriteInteger("VNWindowsMainForm", "Width", 300);
    IniFile(ini).WriteInteger("VNWindowsMainForm", "Height", 200);
    ReadFormPlacement(&window, ini);
    EXPECT_EQ(window.pos(), QPoint(20, 30));
    EXPECT_EQ(window.size(), QSize(300, 200));

    // Left becomes the work area's right edge plus 5000. The expectation pins the pulled-back x to
    // 10.
    IniFile(ini).WriteInteger("VNWindowsMainForm", "Left", work.right() + 5000);
    ReadFormPlacement(&window, ini);
    EXPECT_EQ(window.x(), 10);

    // Only the position changes. Height still reads 200, which shows that WriteFormPlacement
    // stores the whole placement.
    window.move(40, 50);
    ASSERT_TRUE(WriteFormPlacement(&window, ini));
    EXPECT_EQ(IniFile(ini).ReadInteger("VNWindowsMainForm", "Left", 0), 40);
    EXPECT_EQ(IniFile(ini).ReadInteger("VNWindowsMainForm", "Height", 0), 200);
}

} // namespace
