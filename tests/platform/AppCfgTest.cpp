// The configuration object: folders, INI file name, section General, help file.
#include "platform/AppCfg.h"
#include "platform/IniFile.h"
#include "platform/SettingsPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder and points the settings folder into it, so every
// expected path below is built from tmp.
class AppCfgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application name is set before any configuration is created; the XDG test expects it
        // as the last folder of the settings path.
        SetAppName("Varnel");
        SettingsPaths::SetSettingsDirOverride(tmp.filePath("settings"));
    }
    // An empty string clears the override, so later tests do not inherit a folder that tmp
    // deletes.
    void TearDown() override { SettingsPaths::SetSettingsDirOverride(QString()); }

    QTemporaryDir tmp;
    // Initialised after tmp because it is declared after it, so filePath already has the temporary
    // folder to build on.
    QString program = tmp.filePath("bin/varnel-station");
    // The trailing slash matches the form expected of AppSettingsVerz.
    QString settings = tmp.filePath("settings") + "/";
};

TEST_F(AppCfgTest, FirstStartCreatesTheFoldersAndUsesTheDefaults)
{
    auto cfg = TUWPAppCfg::Create<TVNWindowsAppCfg>(program);
    EXPECT_EQ(cfg->AppInstallVerz, tmp.filePath("bin") + "/");
    EXPECT_EQ(cfg->AppSettingsVerz, settings);
    EXPECT_TRUE(QDir(settings + "Cfg").exists());
    // The INI file takes the program's base name: varnel-station gives Cfg/varnel-station.ini
    // inside the settings folder.
    EXPECT_EQ(cfg->GetIniDateiName(), settings + "Cfg/varnel-station.ini");
    EXPECT_EQ(cfg->GetAppSettingsSubVerz("Logs"), settings + "Logs/");
    EXPECT_EQ(cfg->Sprache, 3);
    EXPECT_FALSE(cfg->UseWindowsFont);
    EXPECT_FALSE(cfg->AppIsAddon);
    EXPECT_FALSE(cfg->VerzRegKeyFound);
    // The file itself appears with the first write.
    EXPECT_FALSE(QFile::exists(cfg->GetIniDateiName()));
    EXPECT_TRUE(cfg->WriteAppCfg());
    EXPECT_TRUE(QFile::exists(cfg->GetIniDateiName()));
}

TEST_F(AppCfgTest, GeneralSectionIsReadAtCreationAndWrittenBack)
{
    // The file is written before Create, so these values can only reach cfg through the read done
    // at creation.
    QDir().mkpath(settings + "Cfg");
    IniFile(settings + "Cfg/varnel-station.ini").WriteInteger("General", "Language", 5);
    IniFile(settings + "Cfg/varnel-station.ini").WriteBool("General", "UseWindowsFont", true);
    auto cfg = TUWPAppCfg::Create<TVNWindowsAppCfg>(program);
    EXPECT_EQ(cfg->Sprache, 5);
    EXPECT_TRUE(cfg->UseWindowsFont);

    cfg->Sprache = 2;
    cfg->UseWindowsFont = false;
    ASSERT_TRUE(cfg->WriteAppCfg());
    const IniFile ini(cfg->GetIniDateiName());
    // ReadString sees the raw text: the number as written and the Boolean as 0.
    EXPECT_EQ(ini.ReadString("General", "Language", ""), "2");
    EXPECT_EQ(ini.ReadString("General", "UseWindowsFont", ""), "0");

    IniFile(cfg->GetIniDateiName()).WriteInteger("General", "Language", 4);
    // ReadAppCfg reads the file again on request and picks up the change made behind cfg's back.
    cfg->ReadAppCfg();
    EXPECT_EQ(cfg->Sprache, 4);
}

TEST_F(AppCfgTest, SettingsFolderFollowsTheApplicationName)
{
    // The override and the environment variable both come before XDG_CONFIG_HOME, so both are
    // removed for this test.
    SettingsPaths::SetSettingsDirOverride(QString());
    const QByteArray xdg = tmp.filePath("xdg").toLocal8Bit();
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldEnv = qgetenv(SettingsPaths::EnvironmentVariable);
    qputenv("XDG_CONFIG_HOME", xdg);
    qunsetenv(SettingsPaths::EnvironmentVariable);
    auto cfg = TUWPAppCfg::Create<TVNWindowsAppCfg>(program);
    EXPECT_EQ(cfg->AppSettingsVerz, tmp.filePath("xdg") + "/QuillmarkV12/Varnel/");
    EXPECT_TRUE(QDir(cfg->AppSettingsVerz + "Cfg").exists());
    qputenv("XDG_CONFIG_HOME", old);
    if (!oldEnv.isEmpty())
        qputenv(SettingsPaths::EnvironmentVariable, oldEnv);
}

TEST_F(AppCfgTest, HelpFileCarriesTheLanguageNumberLessOne)
{
    auto cfg = TUWPAppCfg::Create<TVNWindowsAppCfg>(tmp.filePath("VarnelWin.exe"));
    // The help file sits beside the program and carries the language number less one: 3 gives
    // VarnelWin2.CHM.
    EXPECT_EQ(cfg->HelpFileName(3), tmp.filePath("VarnelWin2.CHM"));

    // 5 less one gives VarnelWin4.CHM, which is not in tmp yet.
    cfg->Sprache = 5;
    EXPECT_FALSE(cfg->AssignHelpFile()); // no file for language 5: language 3's name
    EXPECT_EQ(ApplicationHelpFile(), tmp.filePath("VarnelWin2.CHM"));

    // An empty file is enough for AssignHelpFile to accept it.
    QFile(tmp.filePath("VarnelWin4.CHM")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(cfg->AssignHelpFile());
    EXPECT_EQ(ApplicationHelpFile(), tmp.filePath("VarnelWin4.CHM"));
}

} // namespace
