/*
 * Keeps the process-wide application and help-file names. TUWPAppCfg works out the install folder,
 * the settings folder with its Cfg subfolder, and the INI file named after the program.
 * AfterCreate fixes the program file first, because every path comes from it. It then creates the
 * folders and loads section General through the virtual LoadFromIni. ReadAppCfg and WriteAppCfg
 * each open their own IniFile on that name.
 */
#include "platform/AppCfg.h"

#include "platform/IniFile.h"
#include "platform/SettingsPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& appName()
{
    static QString name;
    return name;
}
QString& helpFile()
{
    static QString name;
    return name;
}
const QString GeneralSection = QStringLiteral("General");
} // namespace

void SetAppName(const QString& name)
{
    appName() = name;
}

QString AppName()
{
    return appName();
}

QString ApplicationHelpFile()
{
    return helpFile();
}

TUWPAppCfg::TUWPAppCfg() = default;
TUWPAppCfg::~TUWPAppCfg() = default;

// Create calls this after construction, so the virtual LoadFromIni reaches a derived class's
// override, which a call from the constructor would not.
void TUWPAppCfg::AfterCreate(const QString& programFile)
{
    programFile_ = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    // AppSettingsVerz must be set before CheckAppSettingsSubFolders, because GetAppSettingsSubVerz
    // builds on it.
    AppInstallVerz = GetAppVerz();
    AppSettingsVerz = GetAppSettingsVerz();
    // A folder that cannot be created is not reported here: reads then give
    // the defaults and the first write fails.
    QDir().mkpath(AppSettingsVerz);
    CheckAppSettingsSubFolders();
    AppIsAddon = false;
    ReadAppCfg();
}

QString TUWPAppCfg::GetAppVerz() const
{
    return IncludeTrailingDelimiter(QFileInfo(programFile_).absolutePath());
}

QString TUWPAppCfg::GetAppSettingsDefaultVerz() const
{
    return SettingsPaths::SettingsDir(AppName());
}

QString TUWPAppCfg::GetAppSettingsVerz() const
{
    return GetAppSettingsDefaultVerz();
}

QString TUWPAppCfg::GetAppSettingsSubVerz(const QString& ASubVerz) const
{
    return IncludeTrailingDelimiter(AppSettingsVerz + ASubVerz);
}

void TUWPAppCfg::CheckAppSettingsSubFolders() const
{
    QDir().mkpath(GetAppSettingsSubVerz(QStringLiteral("Cfg")));
}

QString TUWPAppCfg::GetIniDateiName() const
{
    return GetAppSettingsSubVerz(QStringLiteral("Cfg"))
           + ChangeFileExt(QFileInfo(programFile_).fileName(), QStringLiteral(".ini"));
}

void TUWPAppCfg::ReadAppCfg()
{
    IniFile ini(GetIniDateiName());
    LoadFromIni(ini);
}

bool TUWPAppCfg::WriteAppCfg()
{
    IniFile ini(GetIniDateiName());
    SaveToIni(ini);
    return ini.WritesOk();
}

void TUWPAppCfg::LoadFromIni(const IniFile& ini)
{
    // Language 3 is the default when the key is missing, the same as the member's initial value.
    Sprache = ini.ReadInteger(GeneralSection, QStringLiteral("Language"), 3);
    UseWindowsFont = ini.ReadBool(GeneralSection, QStringLiteral("UseWindowsFont"), false);
}

void TUWPAppCfg::SaveToIni(IniFile& ini)
{
    ini.WriteInteger(GeneralSection, QStringLiteral("Language"), Sprache);
    ini.WriteBool(GeneralSection, QStringLiteral("UseWindowsFont"), UseWindowsFont);
}

QString TUWPAppCfg::HelpFileName(int language) const
{
    // The number in the name is one less than the language: language 3 gives the program path plus
    // "2.CHM".
    return ChangeFileExt(programFile_, QString()) + QString::number(language - 1) + QStringLiteral(".CHM");
}

bool TUWPAppCfg::AssignHelpFile()
{
    QString name = HelpFileName(Sprache);
    // The language-3 name is taken without checking that it exists; the help file is set either
    // way.
    bool found = QFileInfo::exists(name);
    if (!found)
        name = HelpFileName(3);
    helpFile() = name;
    return found;
}
