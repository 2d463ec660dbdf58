/*
 * Reads and writes the station's keys in the Settings section, opening the INI file anew for each
 * call.
 */
#include "platform/StationSettings.h"

#include "platform/IniFile.h"

namespace {
const QString SettingsSection = QStringLiteral("Settings");
}

TStationSettings ReadStationSettings(const QString& iniFileName)
{
    const IniFile ini(iniFileName);
    TStationSettings s;
    s.Name = ini.ReadString(SettingsSection, QStringLiteral("Name"), QString());
    s.Password = ini.ReadString(SettingsSection, QStringLiteral("Password"), QString());
    s.ChipSystem = ini.ReadInteger(SettingsSection, QStringLiteral("ChipSystem"), 1);
    // Only the low byte survives: a stored 300 reads back as 44.
    s.EmTyp = quint8(ini.ReadInteger(SettingsSection, QStringLiteral("EmitType"), 0) & 0xFF);
    return s;
}

bool WriteNetworkSettings(const QString& iniFileName, const QString& name, const QString& password)
{
    // Refused before the file is opened, so an empty value never overwrites a stored one.
    if (name.isEmpty() || password.isEmpty())
        return false;
    IniFile ini(iniFileName);
    ini.WriteString(SettingsSection, QStringLiteral("Name"), name);
    ini.WriteString(SettingsSection, QStringLiteral("Password"), password);
    return ini.WritesOk();
}

bool WriteChipSystem(const QString& iniFileName, qint32 chipSystem)
{
    // Each setter writes one key through a temporary IniFile and returns that write's result.
    return IniFile(iniFileName).WriteInteger(SettingsSection, QStringLiteral("ChipSystem"), chipSystem);
}

bool WriteEmitType(const QString& iniFileName, quint8 emTyp)
{
    return IniFile(iniFileName).WriteInteger(SettingsSection, QStringLiteral("EmitType"), emTyp);
}
