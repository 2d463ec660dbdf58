/*
 * Loads and saves each slide panel's opened size and state in an INI section named after the
 * panel. ReadSlidePanels and WriteSlidePanels open the file once for both of the main window's
 * panels.
 */
#include "platform/SlidePanelSettings.h"

#include "platform/IniFile.h"

namespace {
constexpr int DefaultOpenedSize = 200;
}

void ReadSlidePanel(ISlidePanelState& panel, const IniFile& ini)
{
    if (!panel.IsPanelVisible())
        return;
    const QString section = panel.PanelName();
    switch (panel.PanelEdge()) {
    case ISlidePanelState::Edge::Left:
    case ISlidePanelState::Edge::Right:
        // Only the dimension along the panel's edge is read, though both are written.
        panel.SetOpenedWidth(ini.ReadInteger(section, QStringLiteral("OW"), DefaultOpenedSize));
        break;
    case ISlidePanelState::Edge::Top:
    case ISlidePanelState::Edge::Bottom:
        panel.SetOpenedHeight(ini.ReadInteger(section, QStringLiteral("OH"), DefaultOpenedSize));
        break;
    }
    // A missing or false Opened key leaves the panel's current state alone; it never closes the
    // panel.
    if (ini.ReadBool(section, QStringLiteral("Opened"), false))
        panel.SetOpened(true);
}

void WriteSlidePanel(const ISlidePanelState& panel, IniFile& ini)
{
    if (!panel.IsPanelVisible())
        return;
    const QString section = panel.PanelName();
    ini.WriteInteger(section, QStringLiteral("OH"), panel.OpenedHeight());
    ini.WriteInteger(section, QStringLiteral("OW"), panel.OpenedWidth());
    ini.WriteBool(section, QStringLiteral("Opened"), panel.IsOpened());
}

void ReadSlidePanels(ISlidePanelState& spAppSettings, ISlidePanelState& spMainMenu, const QString& iniFileName)
{
    const IniFile ini(iniFileName);
    ReadSlidePanel(spAppSettings, ini);
    // Forces the settings panel to not opened after reading, whatever its saved Opened value said.
    spAppSettings.SetOpened(false);
    ReadSlidePanel(spMainMenu, ini);
}

bool WriteSlidePanels(const ISlidePanelState& spAppSettings, const ISlidePanelState& spMainMenu,
                      const QString& iniFileName)
{
    IniFile ini(iniFileName);
    WriteSlidePanel(spAppSettings, ini);
    WriteSlidePanel(spMainMenu, ini);
    // One flag covers all the writes of both panels.
    return ini.WritesOk();
}
