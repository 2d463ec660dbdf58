// Window placement: stored values, and windows brought back from monitors
// that are no longer attached.
#include "platform/FormPlacement.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Lets googletest print a QRect in a failed comparison as x,y widthxheight instead of raw bytes.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// A window with the designed size 557 x 848 and a configurable set of screens.
struct FakeWindow : IPlacementWindow {
    // The name is also the INI section that store() writes and ReadFormPlacement reads.
    QString PlacementName() const override { return "VNWindowsMainForm"; }
    QRect PlacementBounds() const override { return bounds; }
    void SetPlacementBounds(const QRect& b) override { bounds = b; }
    // Counts ShowNormal calls; reading a placement is expected to call it exactly once.
    void ShowNormal() override { ++normalised; }
    QList<TMonitorGeometry> Monitors() const override { return monitors; }

    // Starts at the designed size, which is what a stored zero width and height fall back to.
    QRect bounds{0, 0, 557, 848};
    QList<TMonitorGeometry> monitors;
    int normalised = 0;
};

// 1920 x 1080 with a 40 px task bar at the bottom.
const TMonitorGeometry Primary{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
// 1280 x 1024 to the right of it.
const TMonitorGeometry Secondary{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)};

class FormPlacementTest : public ::testing::Test {
protected:
    // Writes the four keys ReadFormPlacement reads, replacing those of the previous case.
    void store(int left, int top, int width, int height)
    {
        IniFile f(ini);
        f.WriteInteger("VNWindowsMainForm", "Left", left);
        f.WriteInteger("VNWindowsMainForm", "Top", top);
        f.WriteInteger("VNWindowsMainForm", "Width", width);
        f.WriteInteger("VNWindowsMainForm", "Height", height);
    }
    QTemporaryDir tmp;
    QString ini = tmp.filePath("v.ini");
    FakeWindow window;
};

TEST_F(FormPlacementTest, NoStoredPlacementGivesTheTopLeftCornerAndTheDesignedSize)
{
    window.monitors = {Primary};
    // The window starts away from the corner so the move to 0,0 shows in the result.
    window.bounds = QRect(300, 200, 557, 848);
    ReadFormPlacement(window, ini);
    EXPECT_EQ(window.bounds, QRect(0, 0, 557, 848));
    EXPECT_EQ(window.normalised, 1);
}

TEST_F(FormPlacementTest, StoredPlacementIsCheckedAgainstTheAttachedMonitors)
{
    // Worked numbers, with the primary work area 1920 x 1040: a window 600 wide at x 1800 shows
    // 120 px, exactly a fifth, and stays; at x 1830 only 90 px show, so x becomes 10 while y is
    // kept. At y -800 only 100 of 900 px show, under a fifth (180), so y becomes 10. An oversized
    // window is cut to the work area less 10 px on each side, 1900 x 1020.
    struct Case {
        const char* what;
        QList<TMonitorGeometry> monitors;
        QRect stored;
        QRect placed;
    } cases[] = {
        {"on the primary", {Primary}, {100, 50, 600, 900}, {100, 50, 600, 900}},
        {"on the secondary", {Primary, Secondary}, {2000, 20, 600, 900}, {2000, 20, 600, 900}},
        // Nothing of the window on any monitor: both rules apply.
        {"secondary unplugged", {Primary}, {2000, 20, 600, 900}, {10, 10, 600, 900}},
        {"a fifth still visible", {Primary}, {1800, 20, 600, 900}, {1800, 20, 600, 900}},
        {"less than a fifth visible", {Primary}, {1830, 20, 600, 900}, {10, 20, 600, 900}},
        {"far below", {Primary}, {100, 3000, 600, 900}, {10, 10, 600, 900}},
        {"mostly above", {Primary}, {100, -800, 600, 900}, {100, 10, 600, 900}},
        {"too wide and too tall for the work area", {Primary}, {5000, 5000, 2500, 1200}, {10, 10, 1900, 1020}},
        {"zero width and height keep the designed size", {Primary}, {40, 30, 0, 0}, {40, 30, 557, 848}},
    };
    for (const Case& c : cases) {
        window.monitors = c.monitors;
        // Each case starts from the designed bounds so no result carries into the next.
        window.bounds = QRect(0, 0, 557, 848);
        store(c.stored.x(), c.stored.y(), c.stored.width(), c.stored.height());
        ReadFormPlacement(window, ini);
        EXPECT_EQ(window.bounds, c.placed) << c.what;
    }
}

TEST_F(FormPlacementTest, WritesTheBoundsAsTheyAre)
{
    window.bounds = QRect(-5, 12, 640, 480);
    ASSERT_TRUE(WriteFormPlacement(window, ini));
    const IniFile f(ini);
    // The lower-case section name still finds the key, and the negative Left is stored unchanged.
    EXPECT_EQ(f.ReadInteger("vnwindowsmainform", "Left", 0), -5);
    EXPECT_EQ(f.ReadInteger("VNWindowsMainForm", "Top", 0), 12);
    EXPECT_EQ(f.ReadInteger("VNWindowsMainForm", "Width", 0), 640);
    EXPECT_EQ(f.ReadInteger("VNWindowsMainForm", "Height", 0), 480);
}

TEST(MonitorOfTest, OverlapFirstThenNearest)
{
    const QList<TMonitorGeometry> both{Primary, Secondary};
    // The rect has 120 px on the primary and 480 on the secondary.
    EXPECT_EQ(MonitorOf(QRect(1800, 0, 600, 600), both), &both[1]); // more on the secondary
    // It overlaps neither monitor, and the nearer one, the primary, is chosen.
    EXPECT_EQ(MonitorOf(QRect(-900, 0, 600, 600), both), &both[0]);
    // Also outside both; the secondary, ending at x 3200, is nearer.
    EXPECT_EQ(MonitorOf(QRect(4000, 0, 100, 100), both), &both[1]);
    EXPECT_EQ(MonitorOf(QRect(0, 0, 10, 10), {}), nullptr);
}

} // namespace
