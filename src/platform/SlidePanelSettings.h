#pragma once
// The slide panels' keys in the INI file (section = the panel's name):
// OW and OH, the opened width and height (default 200), and Opened. Only a
// panel that is visible at that moment is read or written. The panels are
// reached through ISlidePanelState so this works without widgets.

#include <QString>

class IniFile;

class ISlidePanelState {
public:
    enum class Edge { Left, Right, Top, Bottom };
    virtual ~ISlidePanelState() = default;
    virtual QString PanelName() const = 0;
    virtual bool IsPanelVisible() const = 0;
    virtual Edge PanelEdge() const = 0;
    virtual int OpenedWidth() const = 0;
    virtual void SetOpenedWidth(int width) = 0;
    virtual int OpenedHeight() const = 0;
    virtual void SetOpenedHeight(int height) = 0;
    virtual bool IsOpened() const = 0;
    // true opens the panel; false marks it as not opened.
    virtual void SetOpened(bool opened) = 0;
};

// One panel, if visible: OW for a left or right panel, OH for a top or
// bottom one; opened when Opened is set.
void ReadSlidePanel(ISlidePanelState& panel, const IniFile& ini);
// One panel, if visible: OH, OW and Opened.
void WriteSlidePanel(const ISlidePanelState& panel, IniFile& ini);

// The main window's pair: the settings panel is read, then marked as not
// opened, then the menu panel is read.
void ReadSlidePanels(ISlidePanelState& spAppSettings, ISlidePanelState& spMainMenu, const QString& iniFileName);
// False when the file cannot be written.
bool WriteSlidePanels(const ISlidePanelState& spAppSettings, const ISlidePanelState& spMainMenu,
                      const QString& iniFileName);
