#pragma once
// The generic main window: its own title bar with glyph buttons, a card
// panel with one visible card, slide panels at the right (settings) and left
// (selection menu), a status line, language and font settings and the window
// placement. A program derives its window and fills in the virtual steps.

#include <QColor>
#include <QPointer>
#include <QWidget>

class GlyphButton;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;
class SlidePanel;

class TUWPMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TUWPMainForm(QWidget* parent = nullptr);
    ~TUWPMainForm() override;

    // Runs the start-up sequence; false when the program must end (the
    // translator could not be loaded).
    bool Initialise();

    // --- virtual steps, in their order ---
    virtual void InitAppCfg() = 0;
    virtual void InitForm() {}
    virtual void ShowForm() {}
    virtual void SaveForm();
    virtual void ReadSlidePanels();
    virtual void WriteSlidePanels();
    virtual void QueryClose(bool& CanClose) { CanClose = true; }
    virtual void ShowStatusHint(const QString& Text);
    // A failure that must not end the operation around it (a catch-all
    // stopped it): where it happened and why go to the program's log.
    virtual void LogFailure(const QString& where, const QString& why);

    // Settings file of the program (valid after InitAppCfg).
    virtual QString IniDateiName() const = 0;

    // Fonts: Tahoma (or a sans font of like metrics) or the desktop's UI font.
    static bool UseWindowsFontFlag;
    static QFont StandardFont(bool windowsFont);
    void ApplyFormFonts();

    // Title look of an active or inactive window.
    void SetTitleActive(bool active);
    bool TitleActive() const { return titleActive_; }

    void ReadFormPlacement();
    void WriteFormPlacement();
    // Keeps the whole window, frame included, inside the screen's work area.
    void FitOntoScreen();

    // Handlers bound to the frame's controls.
    virtual void btn_CloseClick();
    void btn_MinClick();
    void btn_MaxClick();
    void miAppCfgClick();
    void miAboutClick();
    void BackToMainClick();
    virtual void btn_CfgSaveLanguageClick();
    void btnCfgSaveUseFontClick();
    void spAppSettingsClosed();
    void spMainMenuClosed();
    // Escape closes the slide panel in front.
    void EscapePressed();
    virtual void spAppSettingsOpened() {}
    virtual void spMainMenuOpened() {}

    // Colour of the title text in an active window.
    QColor TitleTextColor() const { return OrgTitleColor; }

protected:
    // --- controls of the frame ---
    QWidget* MainTitle = nullptr;
    QLabel* MainIcon = nullptr;
    QLabel* MainTitleText = nullptr;
    GlyphButton* btn_MainMenu = nullptr;
    GlyphButton* miAppCfg = nullptr;
    GlyphButton* miAbout = nullptr;
    GlyphButton* btn_Min = nullptr;
    GlyphButton* btn_Max = nullptr;
    GlyphButton* btn_Close = nullptr;
    QStackedWidget* MainCardPanel = nullptr;
    SlidePanel* spAppSettings = nullptr;
    SlidePanel* spMainMenu = nullptr;
    QWidget* MainStatusBar = nullptr;
    QLabel* MainStatusHint = nullptr;
    QComboBox* fld_Language = nullptr;
    QPushButton* btn_CfgSaveLanguage = nullptr;
    QRadioButton* fld_UseQuillmarkFont = nullptr;
    QRadioButton* fld_UseWindowsFont = nullptr;
    QPushButton* btnCfgSaveUseFont = nullptr;
    QColor OrgTitleColor;


    // Where a program adds its groups to the settings panel (before the
    // language and font groups) and its choosers to the selection menu.
    QVBoxLayout* SettingsBody() const;
    QVBoxLayout* MenuBody() const;
    // A group box with a bold header.
    static QGroupBox* MakeGroup(const QString& title, QWidget* parent);
    // Item lists are not captions the translator sees: a combo box filled
    // here keeps its German items and shows them in the current language.
    static void SetNativeItems(QComboBox* combo, const QStringList& items);
    void TranslateItemLists();
    static const char* const kNativeItems;

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    // Language file is not there or not readable: the caller ends the program.
    virtual bool CreateTranslator() = 0;
    // Languages for the chooser (the translator's list from its second entry)
    // and the language switch.
    virtual QStringList LanguageNames() const = 0;
    virtual int CurrentLanguage() const = 0;
    virtual bool SwitchLanguage(int language) = 0;
    // General section of the configuration.
    virtual void ReadAppCfg() = 0;
    // False when the settings file could not be written.
    virtual bool WriteAppCfg() = 0;
    virtual bool ConfigUseWindowsFont() const = 0;
    virtual void SetConfigUseWindowsFont(bool on) = 0;
    virtual void SetConfigLanguage(int language) = 0;
    virtual void AssignHelpFile() {}

    void FillLanguageChooser();
    // A settings write that failed is shown in red with its reason in the
    // settings panel and the status line, with the error beep; a later one
    // that succeeds takes the message away. Nothing is shown as saved that was not.
    void ShowSettingsSaved(bool ok);
    // Settings groups that every program shows after its own.
    void AddStandardSettingsGroups();

private:
    void refreshGlyphs();
    void runShowForm();

    bool shown_ = false;
    bool showFormDone_ = false;
    bool titleActive_ = true;
};
