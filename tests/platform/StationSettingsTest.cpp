// Section Settings: station name, password, chip system, Emit reader type.
#include "platform/IniFile.h"
#include "platform/StationSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StationSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // The file lies in a Cfg subfolder that the fresh temporary folder does not have.
    QString ini = tmp.filePath("Cfg/varnel-station.ini");
};

TEST_F(StationSettingsTest, NoFileGivesAnEmptySportidentStation)
{
    const TStationSettings s = ReadStationSettings(ini);
    EXPECT_EQ(s.Name, "");
    EXPECT_EQ(s.Password, "");
    // The default ChipSystem is 1, which counts as not Emit.
    EXPECT_EQ(s.ChipSystem, 1);
    EXPECT_FALSE(s.IsEmit());
    EXPECT_EQ(s.EmTyp, 0);
}

TEST_F(StationSettingsTest, StoredValuesAreInterpretedAsTheWindowUsesThem)
{
    // Each case stores two raw strings and checks how they read back. For example, EmitType "261"
    // is 256 + 5, so masking to the low 8 bits gives EmTyp 5. Only ChipSystem "0" means Emit.
    struct Case {
        const char* chipSystem;
        const char* emitType;
        bool isEmit;
        int emTyp;
    } cases[] = {
        {"0", "3", true, 3},
        {"1", "0", false, 0},
        {"2", "5", false, 5},     // any value other than 0 is SPORTident
        {"-1", "261", false, 5},  // only the low 8 bits of the type count
        {"x", "y", false, 0},     // unreadable: defaults
    };
    for (const Case& c : cases) {
        // Each case overwrites both keys, so one case does not carry into the next.
        IniFile f(ini);
        f.WriteString("Settings", "ChipSystem", c.chipSystem);
        f.WriteString("Settings", "EmitType", c.emitType);
        const TStationSettings s = ReadStationSettings(ini);
        EXPECT_EQ(s.IsEmit(), c.isEmit) << c.chipSystem;
        EXPECT_EQ(s.EmTyp, c.emTyp) << c.emitType;
    }
}

TEST_F(StationSettingsTest, NameAndPasswordAreStoredOnlyTogether)
{
    // A name without a password, or a password without a name, is refused, and no Settings section
    // is created.
    EXPECT_FALSE(WriteNetworkSettings(ini, "Ziel", ""));
    EXPECT_FALSE(WriteNetworkSettings(ini, "", "geheim"));
    EXPECT_FALSE(IniFile(ini).SectionExists("Settings"));

    ASSERT_TRUE(WriteNetworkSettings(ini, "Ziel 1", "geheim"));
    ASSERT_TRUE(WriteChipSystem(ini, 0));
    ASSERT_TRUE(WriteEmitType(ini, 5));
    const TStationSettings s = ReadStationSettings(ini);
    EXPECT_EQ(s.Name, "Ziel 1");
    EXPECT_EQ(s.Password, "geheim");
    EXPECT_TRUE(s.IsEmit());
    EXPECT_EQ(s.EmTyp, 5);
}

} // namespace
