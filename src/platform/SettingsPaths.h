#pragma once
// Where the program keeps its settings: one folder per application name,
// QuillmarkV12/<AppName>/, under the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config). On Windows it sits at the root of the
// drive that holds the user's roaming application data. The option
// --settings-dir DIR of every program, or the environment variable
// VARNEL_SETTINGS_DIR, puts it elsewhere (tests, portable installs).

#include <QString>
#include <QStringList>

class QCommandLineOption;

namespace SettingsPaths {

constexpr const char* OptionName = "settings-dir";
constexpr const char* EnvironmentVariable = "VARNEL_SETTINGS_DIR";
constexpr const char* CompanyFolder = "QuillmarkV12";

// The folder DIR of "--settings-dir DIR" or "--settings-dir=DIR" in args;
// empty when absent.
QString SettingsDirFromArguments(const QStringList& args);
// For programs that check their options with QCommandLineParser.
QCommandLineOption SettingsDirOption();

// An explicit folder that wins over arguments and environment; empty clears it.
void SetSettingsDirOverride(const QString& dir);

// The settings folder for appName, with a trailing '/'. Order: the explicit
// override, the program's --settings-dir, VARNEL_SETTINGS_DIR, the default.
QString SettingsDir(const QString& appName);

// The drive part of a Windows path ("C:\" or "\\server\share\"), with a
// trailing delimiter; empty when the path has none.
QString DrivePart(const QString& path);

} // namespace SettingsPaths

// The file name with its extension (from the last '.' of the last path step)
// replaced by ext, which includes its dot; ext is appended when there is none.
QString ChangeFileExt(const QString& fileName, const QString& ext);
// The path with exactly one trailing '/' (empty stays empty).
QString IncludeTrailingDelimiter(const QString& path);
