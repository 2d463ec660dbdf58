// The slide panels' keys: read and written only for visible panels.
#include "platform/IniFile.h"
#include "platform/SlidePanelSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// FakePanel counts as visible unless a test hides it. Its width of 111 and height of 222 differ
// from the default of 200, so a test can tell whether a read changed a size. Every SetOpened
// argument is kept in calls, so a test can check the order of calls as well as the final state.
struct FakePanel : ISlidePanelState {
    FakePanel(QString n, Edge e) : name(std::move(n)), edge(e) {}
    QString PanelName() const override { return name; }
    bool IsPanelVisible() const override { return visible; }
    Edge PanelEdge() const override { return edge; }
    int OpenedWidth() const override { return width; }
    void SetOpenedWidth(int w) override { width = w; }
    int OpenedHeight() const override { return height; }
    void SetOpenedHeight(int h) override { height = h; }
    bool IsOpened() const override { return opened; }
    void SetOpened(bool o) override
    {
        opened = o;
        // Appended in call order: {true, false} means the panel was first opened, then closed.
        calls << o;
    }

    QString name;
    Edge edge;
    bool visible = true;
    int width = 111;
    int height = 222;
    bool opened = false;
    QList<bool> calls;
};

class SlidePanelSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Members are built in the order they are declared, so tmp exists before its filePath is taken
    // here.
    QString ini = tmp.filePath("v.ini");
    FakePanel settings{"spAppSettings", ISlidePanelState::Edge::Right};
    FakePanel menu{"spMainMenu", ISlidePanelState::Edge::Left};
};

// The file is empty, so each panel falls back to 200 on the size of its own edge only: a left
// panel sets its width, a top panel sets its height. A read with no stored state makes no
// SetOpened call.
TEST_F(SlidePanelSettingsTest, VisiblePanelReadsTheSizeOfItsEdgeWithDefault200)
{
    FakePanel top{"spTop", ISlidePanelState::Edge::Top};
    const IniFile f(ini);
    ReadSlidePanel(menu, f);
    ReadSlidePanel(top, f);
    EXPECT_EQ(menu.width, 200);
    EXPECT_EQ(menu.height, 222); // a side panel keeps its height
    EXPECT_EQ(top.height, 200);
    EXPECT_EQ(top.width, 111);
    EXPECT_TRUE(menu.calls.isEmpty());
}

// The stored Opened=true is applied to the settings panel and then overridden with false. The main
// menu keeps the true it read.
TEST_F(SlidePanelSettingsTest, StartUpReadsBothAndLeavesTheSettingsPanelNotOpened)
{
    IniFile f(ini);
    f.WriteInteger("spAppSettings", "OW", 320);
    f.WriteBool("spAppSettings", "Opened", true);
    f.WriteInteger("spMainMenu", "OW", 280);
    f.WriteBool("spMainMenu", "Opened", true);
    ReadSlidePanels(settings, menu, ini);
    EXPECT_EQ(settings.width, 320);
    EXPECT_EQ(settings.calls, QList<bool>({true, false}));
    EXPECT_EQ(menu.width, 280);
    EXPECT_TRUE(menu.opened);
}

// Nothing is read into a hidden panel. The settings panel is still closed, and a write leaves
// hidden panels' sections as they were.
TEST_F(SlidePanelSettingsTest, HiddenPanelsAreNeitherReadNorWritten)
{
    IniFile f(ini);
    f.WriteInteger("spMainMenu", "OW", 280);
    menu.visible = false;
    settings.visible = false;
    ReadSlidePanels(settings, menu, ini);
    EXPECT_EQ(menu.width, 111);
    EXPECT_EQ(settings.calls, QList<bool>({false})); // still marked not opened

    ASSERT_TRUE(WriteSlidePanels(settings, menu, ini));
    EXPECT_FALSE(f.SectionExists("spAppSettings"));
    // The 280 written before survives the write, so writing a hidden panel does not clear its
    // section.
    EXPECT_EQ(f.ReadInteger("spMainMenu", "OW", 0), 280);
}

// OW and OH are both written whatever the edge. Opened is stored as the string "1".
TEST_F(SlidePanelSettingsTest, VisiblePanelWritesBothSizesAndItsState)
{
    settings.width = 330;
    settings.height = 700;
    settings.opened = true;
    menu.visible = false;
    ASSERT_TRUE(WriteSlidePanels(settings, menu, ini));
    const IniFile f(ini);
    EXPECT_EQ(f.ReadInteger("spAppSettings", "OW", 0), 330);
    EXPECT_EQ(f.ReadInteger("spAppSettings", "OH", 0), 700);
    EXPECT_EQ(f.ReadString("spAppSettings", "Opened", ""), "1");
    EXPECT_FALSE(f.SectionExists("spMainMenu"));
}

} // namespace
