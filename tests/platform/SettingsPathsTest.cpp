// Where the settings folder is: option, environment, XDG folder; and the
// path helpers it relies on.
#include "platform/SettingsPaths.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for one test.
class EnvGuard {
public:
    // Records whether the variable was set as well as its value, because qgetenv alone cannot tell
    // an empty value from an unset variable; a null value pointer unsets it.
    EnvGuard(const char* name, const QByteArray* value) : name_(name)
    {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Restores the state seen at construction. Guards in one scope end in reverse order, so nested
    // guards of the same variable unwind back to the outer value.
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Both the separate and the = spelling are accepted; a missing value, anything after --, and the
// program name in the first element all give an empty string.
TEST(SettingsPathsTest, OptionIsFoundInBothSpellings)
{
    struct Case {
        QStringList args;
        QString dir;
    } cases[] = {
        {{"prog", "--settings-dir", "/tmp/a"}, "/tmp/a"},
        {{"prog", "--debug", "--settings-dir=/tmp/b"}, "/tmp/b"},
        {{"prog", "--settings-dir"}, ""},
        {{"prog", "--", "--settings-dir", "/tmp/c"}, ""},
        {{"--settings-dir=/tmp/d"}, ""}, // the program name is not an option
        {{"prog"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPaths::SettingsDirFromArguments(c.args), c.dir) << c.args.join(' ').toStdString();
}

TEST(SettingsPathsTest, OverrideThenEnvironmentThenConfigFolder)
{
    QTemporaryDir tmp;
    const QByteArray env = tmp.filePath("env").toLocal8Bit();
    const QByteArray xdg = tmp.filePath("xdg").toLocal8Bit();
    EnvGuard e(SettingsPaths::EnvironmentVariable, &env);
    EnvGuard x("XDG_CONFIG_HOME", &xdg);

    SettingsPaths::SetSettingsDirOverride(tmp.filePath("explicit"));
    EXPECT_EQ(SettingsPaths::SettingsDir("Varnel"), tmp.filePath("explicit") + "/");
    // With the override cleared, the environment variable comes next and is used as the folder
    // itself.
    SettingsPaths::SetSettingsDirOverride(QString());
    EXPECT_EQ(SettingsPaths::SettingsDir("Varnel"), QString::fromLocal8Bit(env) + "/");
    {
        EnvGuard none(SettingsPaths::EnvironmentVariable, nullptr);
        // Without the variable, the folder is XDG_CONFIG_HOME plus QuillmarkV12 and the
        // application name.
        EXPECT_EQ(SettingsPaths::SettingsDir("Varnel"), QString::fromLocal8Bit(xdg) + "/QuillmarkV12/Varnel/");
        const QByteArray relative = "relative/config";
        EnvGuard rel("XDG_CONFIG_HOME", &relative);
        // A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
        EXPECT_EQ(SettingsPaths::SettingsDir("Varnel"), QDir::homePath() + "/.config/QuillmarkV12/Varnel/");
    }
}

// A drive letter keeps its backslash, and a UNC server and share get a closing backslash where it
// is missing; a server without share, an empty path, or a rooted path without a drive gives an
// empty string.
TEST(SettingsPathsTest, DrivePartOfWindowsPaths)
{
    struct Case {
        QString path;
        QString drive;
    } cases[] = {
        {"C:\\Users\\anna\\AppData\\Roaming\\", "C:\\"},
        {"d:\\", "d:\\"},
        {"\\\\server\\share\\Users\\anna\\", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server", ""},
        {"", ""},
        {"\\Users\\anna", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPaths::DrivePart(c.path), c.drive) << c.path.toStdString();
}

// The dot in v1.2 belongs to a folder and is not taken as an extension; an empty extension strips
// the last one, so a.tar.gz gives a.tar.
TEST(SettingsPathsTest, ChangeFileExtReplacesOnlyTheLastExtension)
{
    struct Case {
        QString file;
        QString ext;
        QString result;
    } cases[] = {
        {"/usr/bin/varnel-station", ".ini", "/usr/bin/varnel-station.ini"},
        {"VarnelWin.exe", ".ini", "VarnelWin.ini"},
        {"/opt/v1.2/varnel-station", ".MLF", "/opt/v1.2/varnel-station.MLF"},
        {"a.tar.gz", "", "a.tar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeFileExt(c.file, c.ext), c.result) << c.file.toStdString();
}

} // namespace
