/*
 * Builds a generic top-level window from a coloured title strip, a stacked card panel with two
 * slide panels lying over its edges, and a status line, and runs its life through virtual steps
 * that a derived window fills in. The constructor only builds widgets and wires the buttons, panel
 * signals and the Escape shortcut. Initialise must then be called: it reads the configuration,
 * placement and panels, loads the translator, applies the fonts and fills the language chooser.
 * ShowForm runs once, after the window is first exposed. closeEvent asks QueryClose, then saves
 * panels, placement and configuration in one batched write.
 */
#include "app/UWPMainForm.h"

#include "app/CaughtException.h"
#include "app/MessageDialog.h"
#include "app/WidgetPlacement.h"
#include "i18n/Translate.h"
#include "platform/Allgemein.h"
#include "platform/IniFile.h"
#include "platform/SlidePanelSettings.h"
#include "platform/MessageDlg.h"
#include "platform/SilentAbort.h"
#include "ui/GlyphButton.h"
#include "ui/SlidePanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// Shared by every instance: Initialise sets it from the configuration, the font save button sets
// it from the radio buttons, and ApplyFormFonts reads it.
bool TUWPMainForm::UseWindowsFontFlag = false;
// Dynamic property name under which SetNativeItems keeps a combo box's untranslated list;
// TranslateItemLists looks for it on every combo box.
const char* const TUWPMainForm::kNativeItems = "nativeItems";

namespace {
// Design size is only the first size; ReadFormPlacement in Initialise may replace it with the
// stored placement.
constexpr int kDesignWidth = 557;
constexpr int kDesignHeight = 848;
// Small enough for a 1024 x 600 screen with a window frame and a panel.
constexpr int kMinimumWidth = 440;
constexpr int kMinimumHeight = 500;
constexpr int kTitleHeight = 44;
// SetTitleActive reuses this fill with alpha 120 for an inactive window, so the colour is kept in
// one place.
const QColor kTitleFill(0x2B, 0x57, 0x9A);
} // namespace

// Every widget built here is parented to the window, so Qt deletes them with it; Initialise is not
// called here and must follow once the derived window is built.
TUWPMainForm::TUWPMainForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // An ordinary top-level window: the window manager moves, resizes,
    // maximises and closes it; the title panel below is the program's header.
    setObjectName(QStringLiteral("UWPMainForm"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDesignWidth, kDesignHeight);
    // Starts with the window's own font family whatever the flag says; ApplyFormFonts switches
    // families once the configuration has been read.
    setFont(StandardFont(false));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title panel.
    MainTitle = new QWidget(this);
    MainTitle->setObjectName(QStringLiteral("MainTitle"));
    MainTitle->setFixedHeight(kTitleHeight);
    MainTitle->setAutoFillBackground(true);
    QPalette tp = MainTitle->palette();
    tp.setColor(QPalette::Window, kTitleFill);
    tp.setColor(QPalette::WindowText, Qt::white);
    MainTitle->setPalette(tp);
    auto* title = new QHBoxLayout(MainTitle);
    title->setContentsMargins(8, 0, 4, 0);
    title->setSpacing(2);
    // No click handler is connected for this button here.
    btn_MainMenu = new GlyphButton(Glyph::DeviceInfo, MainTitle, Qt::white);
    btn_MainMenu->setObjectName(QStringLiteral("btn_MainMenu"));
    title->addWidget(btn_MainMenu);
    MainIcon = new QLabel(MainTitle);
    MainIcon->setObjectName(QStringLiteral("MainIcon"));
    // The pixmap is rendered at the current device pixel ratio, which is why refreshGlyphs renders
    // it again after a screen or scale change.
    MainIcon->setPixmap(GlyphIcon(Glyph::MainIcon).pixmap(QSize(26, 26), devicePixelRatioF()));
    title->addWidget(MainIcon);
    title->addSpacing(6);
    MainTitleText = new QLabel(MainTitle);
    MainTitleText->setObjectName(QStringLiteral("MainTitleText"));
    QFont tf = MainTitleText->font();
    tf.setPixelSize(17);
    MainTitleText->setFont(tf);
    // Stretch 1 lets the caption take the free width and pushes the glyph buttons after it to the
    // right edge.
    title->addWidget(MainTitleText, 1);
    // The pointer is taken by reference so the lambda assigns the member field itself.
    auto addGlyph = [&](GlyphButton*& b, Glyph g, const char* name, const QString& hint) {
        b = new GlyphButton(g, MainTitle, Qt::white);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIconSize(QSize(22, 22));
        title->addWidget(b);
    };
    addGlyph(miAppCfg, Glyph::Settings, "miAppCfg", QStringLiteral("Einstellungen"));
    addGlyph(miAbout, Glyph::About, "miAbout", QStringLiteral("Ueber"));
    title->addSpacing(10);
    addGlyph(btn_Min, Glyph::Minimize, "btn_Min", QString());
    addGlyph(btn_Max, Glyph::Maximize, "btn_Max", QString());
    addGlyph(btn_Close, Glyph::Close, "btn_Close", QString());
    // The window frame has these three; two of each only confuse.
    btn_Min->hide();
    btn_Max->hide();
    btn_Close->hide();
    outer->addWidget(MainTitle);

    // The card panel; the slide panels lie over it at its edges.
    auto* middle = new QWidget(this);
    middle->setObjectName(QStringLiteral("MainBody"));
    auto* cards = new QVBoxLayout(middle);
    cards->setContentsMargins(0, 0, 0, 0);
    // Derived windows add their cards here; miAboutClick and BackToMainClick find cards by object
    // name, not by index.
    MainCardPanel = new QStackedWidget(middle);
    MainCardPanel->setObjectName(QStringLiteral("MainCardPanel"));
    cards->addWidget(MainCardPanel);
    // The slide panels are children of the body but are not put into its layout, so they lie over
    // the card panel instead of taking space from it.
    spMainMenu = new SlidePanel(SlidePanel::LeftEdge, QStringLiteral("Auswahl"), middle);
    spMainMenu->setObjectName(QStringLiteral("spMainMenu"));
    spMainMenu->SetOpenedWidth(280);
    // Only the menu closes on a click outside; the settings panel stays open until the gear or
    // Escape closes it.
    spMainMenu->SetClosesOnClickOutside(true);
    spAppSettings = new SlidePanel(SlidePanel::RightEdge, QStringLiteral("Einstellungen"), middle);
    spAppSettings->setObjectName(QStringLiteral("spAppSettings"));
    spAppSettings->SetOpenedWidth(300);
    outer->addWidget(middle, 1);
    // Both start hidden; the Closed handlers hide them again each time they close.
    spMainMenu->hide();
    spAppSettings->hide();

    // Status line.
    MainStatusBar = new QWidget(this);
    MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
    MainStatusBar->setAutoFillBackground(true);
    QPalette sp = MainStatusBar->palette();
    sp.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xFB));
    MainStatusBar->setPalette(sp);
    auto* status = new QHBoxLayout(MainStatusBar);
    status->setContentsMargins(8, 3, 8, 3);
    MainStatusHint = new QLabel(MainStatusBar);
    MainStatusHint->setObjectName(QStringLiteral("MainStatusHint"));
    status->addWidget(MainStatusHint, 1);
    outer->addWidget(MainStatusBar);

    // Each handler runs inside RunQuietly; because handlers such as btn_CloseClick are virtual, a
    // derived window's override is what runs.
    connect(btn_Close, &QToolButton::clicked, this, [this] { RunQuietly([this] { btn_CloseClick(); }); });
    connect(btn_Min, &QToolButton::clicked, this, [this] { RunQuietly([this] { btn_MinClick(); }); });
    connect(btn_Max, &QToolButton::clicked, this, [this] { RunQuietly([this] { btn_MaxClick(); }); });
    connect(miAppCfg, &QToolButton::clicked, this, [this] { RunQuietly([this] { miAppCfgClick(); }); });
    connect(miAbout, &QToolButton::clicked, this, [this] { RunQuietly([this] { miAboutClick(); }); });
    connect(spAppSettings, &SlidePanel::Closed, this, [this] { RunQuietly([this] { spAppSettingsClosed(); }); });
    connect(spMainMenu, &SlidePanel::Closed, this, [this] { RunQuietly([this] { spMainMenuClosed(); }); });
    connect(spAppSettings, &SlidePanel::Opened, this, [this] { RunQuietly([this] { spAppSettingsOpened(); }); });
    connect(spMainMenu, &SlidePanel::Opened, this, [this] { RunQuietly([this] { spMainMenuOpened(); }); });
    // Escape works anywhere in the window; EscapePressed decides which panel it closes.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { RunQuietly([this] { EscapePressed(); }); });

    // Registers the window as the owner for message dialogs; the destructor undoes this.
    TQMMessageDlgForm::SetMainWindow(this);
}

TUWPMainForm::~TUWPMainForm()
{
    // Cleared only if this window is still the registered one, so a window registered later keeps
    // its registration.
    if (TQMMessageDlgForm::MainWindow() == this)
        TQMMessageDlgForm::SetMainWindow(nullptr);
}

QVBoxLayout* TUWPMainForm::SettingsBody() const
{
    // Valid from the end of the constructor on, since the panel is created there.
    return spAppSettings->Body();
}

QVBoxLayout* TUWPMainForm::MenuBody() const
{
    return spMainMenu->Body();
}

// The caller owns the box through parent or layout; the bold font set here is what ApplyFormFonts
// keeps for group headers while it clears bold on their children.
QGroupBox* TUWPMainForm::MakeGroup(const QString& title, QWidget* parent)
{
    auto* g = new QGroupBox(title, parent);
    // Only frame and spacing here: fonts set in a style sheet would win over
    // the font the operator chooses. The bold header is set by ApplyFormFonts.
    g->setStyleSheet(QStringLiteral("QGroupBox { margin-top: 14px; border: 1px solid #C8D3DC; "
                                    "border-radius: 3px; padding-top: 6px; } QGroupBox::title { subcontrol-origin: "
                                    "margin; left: 6px; padding: 0 3px; }"));
    QFont f = g->font();
    f.setBold(true);
    g->setFont(f);
    return g;
}

void TUWPMainForm::SetNativeItems(QComboBox* combo, const QStringList& items)
{
    // The list is stored before filling, and item i always comes from list entry i, which
    // TranslateItemLists relies on.
    combo->setProperty(kNativeItems, items);
    combo->clear();
    for (const QString& item : items)
        combo->addItem(Translate(item));
}

void TUWPMainForm::TranslateItemLists()
{
    // Combo boxes without the property get an empty list from toStringList, so the loop skips
    // them; fld_Language is one of them. Bound by both sizes: three native items on a box with two
    // entries rename only two.
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        const QStringList items = combo->property(kNativeItems).toStringList();
        for (int i = 0; i < items.size() && i < combo->count(); ++i)
            combo->setItemText(i, Translate(items.at(i)));
    }
}

// Creates the language and font groups; fld_Language and the radio buttons exist only after this
// call, which is why Initialise and FillLanguageChooser test them for null.
void TUWPMainForm::AddStandardSettingsGroups()
{
    QGroupBox* gbLanguage = MakeGroup(QStringLiteral("Sprache"), spAppSettings);
    gbLanguage->setObjectName(QStringLiteral("gbLanguage"));
    auto* ll = new QVBoxLayout(gbLanguage);
    fld_Language = new QComboBox(gbLanguage);
    fld_Language->setObjectName(QStringLiteral("fld_Language"));
    ll->addWidget(fld_Language);
    btn_CfgSaveLanguage = new QPushButton(QStringLiteral("Uebernehmen"), gbLanguage);
    btn_CfgSaveLanguage->setObjectName(QStringLiteral("btn_CfgSaveLanguage"));
    ll->addWidget(btn_CfgSaveLanguage, 0, Qt::AlignRight);
    SettingsBody()->addWidget(gbLanguage);

    QGroupBox* gbFont = MakeGroup(QStringLiteral("Benutzeroberflaeche"), spAppSettings);
    gbFont->setObjectName(QStringLiteral("gbUseFont"));
    auto* fl = new QVBoxLayout(gbFont);
    fld_UseQuillmarkFont = new QRadioButton(QStringLiteral("Quillmark Standard (Tahoma)"), gbFont);
    fld_UseQuillmarkFont->setObjectName(QStringLiteral("fld_UseQuillmarkFont"));
    // The desktop's own UI font (what the settings of the desktop name).
    fld_UseWindowsFont = new QRadioButton(QStringLiteral("Systemschrift (Desktop)"), gbFont);
    fld_UseWindowsFont->setObjectName(QStringLiteral("fld_UseWindowsFont"));
    // Only a default; Initialise sets both buttons from the configuration. Both share one parent
    // box, so Qt keeps them mutually exclusive.
    fld_UseQuillmarkFont->setChecked(true);
    fl->addWidget(fld_UseQuillmarkFont);
    fl->addWidget(fld_UseWindowsFont);
    btnCfgSaveUseFont = new QPushButton(QStringLiteral("Uebernehmen"), gbFont);
    btnCfgSaveUseFont->setObjectName(QStringLiteral("btnCfgSaveUseFont"));
    fl->addWidget(btnCfgSaveUseFont, 0, Qt::AlignRight);
    SettingsBody()->addWidget(gbFont);

    connect(btn_CfgSaveLanguage, &QPushButton::clicked, this, [this] { RunQuietly([this] { btn_CfgSaveLanguageClick(); }); });
    connect(btnCfgSaveUseFont, &QPushButton::clicked, this, [this] { RunQuietly([this] { btnCfgSaveUseFontClick(); }); });
}

bool TUWPMainForm::Initialise()
{
    // Taken before anything can call SetTitleActive(false), which replaces the title colour with
    // grey and restores it from this value.
    OrgTitleColor = MainTitleText->palette().color(QPalette::WindowText);
    ShowStatusHint(QString());
    // InitAppCfg comes first because every later step that reads or writes settings needs
    // IniDateiName.
    InitAppCfg();
    ReadAppCfg();
    ReadFormPlacement();
    ReadSlidePanels();
    if (!CreateTranslator()) {
        PlayBeep(BeepKind::Default);
        ShowErrorDlg(this, QStringLiteral("No translation table found. Please reinstall the application."));
        ShowInfoDlg(this, MainTitleText->text(), QStringLiteral("Programm wird abgebrochen"));
        // Queued, so the quit is delivered by the event loop once it runs rather than at this
        // point; the caller sees false and must not go on.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
    // Combo boxes the derived constructor filled with native items now show the loaded language.
    TranslateItemLists();
    AssignHelpFile();
    // The radio buttons are synced only when AddStandardSettingsGroups created them.
    UseWindowsFontFlag = ConfigUseWindowsFont();
    if (fld_UseWindowsFont) {
        fld_UseWindowsFont->setChecked(UseWindowsFontFlag);
        fld_UseQuillmarkFont->setChecked(!UseWindowsFontFlag);
    }
    // Writes the configuration at once and shows in red if that failed.
    ShowSettingsSaved(WriteAppCfg());
    ApplyFormFonts();
    InitForm();
    update();
    // Filled last, once the translator exists, so LanguageNames has entries.
    FillLanguageChooser();
    return true;
}

void TUWPMainForm::ShowSettingsSaved(bool ok)
{
    // On success the panel message and status text are cleared only if the message label is
    // showing; the hint colour always goes back to the window's text colour.
    QPalette p = MainStatusHint->palette();
    if (ok) {
        if (spAppSettings->MessageLabel()->isVisible()) {
            spAppSettings->SetMessage(QString());
            MainStatusHint->clear();
        }
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        MainStatusHint->setPalette(p);
        return;
    }
    PlayBeep(BeepKind::Hand);
    // The failure text is the translated prefix plus LastIniWriteError, shown in both the settings
    // panel and the status line.
    const QString text = Translate(QStringLiteral("Einstellungen nicht gespeichert:")) + QLatin1Char(' ') + LastIniWriteError();
    spAppSettings->SetMessage(text);
    p.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    MainStatusHint->setPalette(p);
    MainStatusHint->setText(text);
}

void TUWPMainForm::FillLanguageChooser()
{
    if (!fld_Language)
        return;
    fld_Language->clear();
    fld_Language->addItems(LanguageNames());
    // Chooser index and language number differ by two, the same offset btn_CfgSaveLanguageClick
    // adds back: language 3 selects index 1.
    fld_Language->setCurrentIndex(CurrentLanguage() - 2);
}

void TUWPMainForm::LogFailure(const QString& where, const QString& why)
{
    qWarning().noquote() << where + QStringLiteral(": ") + why;
}

void TUWPMainForm::ShowStatusHint(const QString& Text)
{
    MainStatusHint->setText(Translate(Text));
    DelayTicks(0);
}

QFont TUWPMainForm::StandardFont(bool windowsFont)
{
    // Two variants: the own family list at 11 px, or the desktop's general font at 12 px.
    // ApplyFormFonts uses these two sizes to tell standard text from text with its own size.
    QFont f = windowsFont ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    if (!windowsFont) {
        // Tahoma where installed; otherwise sans fonts of similar width.
        f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    }
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setPixelSize(windowsFont ? 12 : 11);
    // The desktop font's family list is cut to its one family, so ApplyFormFonts copies a single
    // family.
    if (windowsFont)
        f.setFamilies({f.family()});
    return f;
}

void TUWPMainForm::ApplyFormFonts()
{
    QFont own = font();
    // The window's own font is replaced only while it still has a standard size (11 or 12 px).
    if (own.pixelSize() == 11 || own.pixelSize() == 12) {
        own = StandardFont(UseWindowsFontFlag);
        setFont(own);
    }
    // Every control takes the chosen family at once, both ways, keeping its
    // own size (the small standard size follows the family) and weight.
    const QFont base = StandardFont(UseWindowsFontFlag);
    // Windows of their own among the children keep their font. A child at 11 or 12 px takes the
    // new standard size; any other size stays: on a switch to the desktop font an 11 px label
    // becomes 12 px, while a 17 px caption stays 17 px.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isWindow())
            continue;
        QFont f = w->font();
        if (f.pixelSize() == 11 || f.pixelSize() == 12)
            f.setPixelSize(base.pixelSize());
        // Falls back to the single family when the font carries no family list.
        f.setFamilies(base.families().isEmpty() ? QStringList{base.family()} : base.families());
        f.setStyleStrategy(base.styleStrategy());
        // Group headers are bold, what is inside them is not.
        if (qobject_cast<QGroupBox*>(w))
            f.setBold(true);
        else if (qobject_cast<QGroupBox*>(w->parentWidget()))
            f.setBold(false);
        w->setFont(f);
    }
}

void TUWPMainForm::SetTitleActive(bool active)
{
    titleActive_ = active;
    QPalette tp = MainTitle->palette();
    QColor fill = kTitleFill;
    // Inactive: the fill drops to alpha 120, the caption turns grey and the glyphs dim, the hidden
    // frame buttons to 150.
    fill.setAlpha(active ? 255 : 120);
    tp.setColor(QPalette::Window, fill);
    MainTitle->setPalette(tp);
    QPalette lp = MainTitleText->palette();
    lp.setColor(QPalette::WindowText, active ? OrgTitleColor : QColor(0x80, 0x80, 0x80));
    MainTitleText->setPalette(lp);
    for (GlyphButton* b : {miAppCfg, miAbout, btn_Max})
        b->SetGlyphOpacity(active ? 255 : 120);
    for (GlyphButton* b : {btn_Close, btn_Min})
        b->SetGlyphOpacity(active ? 255 : 150);
}

void TUWPMainForm::ReadFormPlacement()
{
    ::ReadFormPlacement(this, IniDateiName());
}

void TUWPMainForm::WriteFormPlacement()
{
    ::WriteFormPlacement(this, IniDateiName());
}

void TUWPMainForm::ReadSlidePanels()
{
    ::ReadSlidePanels(*spAppSettings, *spMainMenu, IniDateiName());
}

void TUWPMainForm::WriteSlidePanels()
{
    ::WriteSlidePanels(*spAppSettings, *spMainMenu, IniDateiName());
}

void TUWPMainForm::SaveForm()
{
    // Panels first, then placement; a derived SaveForm adds its own settings and then calls this.
    WriteSlidePanels();
    WriteFormPlacement();
}

void TUWPMainForm::btn_CloseClick()
{
    // Goes through closeEvent, where QueryClose may still keep the window open.
    close();
}

void TUWPMainForm::btn_MinClick()
{
    showMinimized();
}

void TUWPMainForm::btn_MaxClick()
{
    // One button toggles between maximised and normal.
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TUWPMainForm::miAppCfgClick()
{
    // The gear opens the panel and closes it again.
    if (spAppSettings->isVisible() && spAppSettings->IsOpened()) {
        spAppSettings->Close();
        return;
    }
    // The opened flag is cleared before showing, so Open always starts from the closed state.
    spAppSettings->SetOpenedFlag(false);
    spAppSettings->setVisible(true);
    spAppSettings->Open();
}

void TUWPMainForm::EscapePressed()
{
    // The panel in front closes first: a chooser, then the settings.
    if (spMainMenu->isVisible() && spMainMenu->IsOpened())
        spMainMenu->Close();
    else if (spAppSettings->isVisible() && spAppSettings->IsOpened())
        spAppSettings->Close();
}

void TUWPMainForm::miAboutClick()
{
    // Searches all descendants by object name; if the derived window has no such card nothing
    // happens.
    if (QWidget* about = findChild<QWidget*>(QStringLiteral("MainAboutCard")))
        MainCardPanel->setCurrentWidget(about);
}

void TUWPMainForm::BackToMainClick()
{
    if (QWidget* work = findChild<QWidget*>(QStringLiteral("MainWorkCard")))
        MainCardPanel->setCurrentWidget(work);
}

void TUWPMainForm::btn_CfgSaveLanguageClick()
{
    // The language saved is CurrentLanguage(), not the chooser index, so the configuration holds
    // whatever language the translator actually has.
    SwitchLanguage(fld_Language->currentIndex() + 2);
    TranslateItemLists();
    SetConfigLanguage(CurrentLanguage());
    ShowSettingsSaved(WriteAppCfg());
}

void TUWPMainForm::btnCfgSaveUseFontClick()
{
    // The flag goes only into the configuration object; it reaches the file with the next
    // WriteAppCfg, for example on close.
    UseWindowsFontFlag = fld_UseWindowsFont->isChecked();
    SetConfigUseWindowsFont(UseWindowsFontFlag);
    ApplyFormFonts();
    update();
}

void TUWPMainForm::spAppSettingsClosed()
{
    spAppSettings->hide();
}

void TUWPMainForm::spMainMenuClosed()
{
    // However it closed, its choosers go with it: the next opening shows
    // only the one it is opened for.
    for (int i = 0; i < MenuBody()->count(); ++i)
        if (QWidget* chooser = MenuBody()->itemAt(i)->widget())
            chooser->hide();
    spMainMenu->hide();
}

bool TUWPMainForm::event(QEvent* e)
{
    switch (e->type()) {
    // Activation changes only the title look; every event still reaches QWidget::event.
    case QEvent::WindowActivate: SetTitleActive(true); break;
    case QEvent::WindowDeactivate: SetTitleActive(false); break;
    default: break;
    }
    return QWidget::event(e);
}

void TUWPMainForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Guarded by shown_ so a restore after minimising does not connect again or schedule ShowForm
    // again.
    if (!shown_) {
        shown_ = true;
        // Moving to a screen with another scale draws the glyphs anew.
        if (QWindow* wh = windowHandle())
            connect(wh, &QWindow::screenChanged, this, [this] { RunQuietly([this] { refreshGlyphs(); }); });
        // What ShowForm opens (the settings panel with its prompt, start-up
        // dialogs, the trace window) comes after the window is on screen.
        if (QWindow* wh = windowHandle(); wh && !wh->isExposed()) {
            // Not yet exposed: the filter waits for the first real exposure, and the two-second
            // timer covers a window that never gets one. Whichever comes first runs ShowForm;
            // runShowForm ignores the later call.
            wh->installEventFilter(this);
            // A window that is never exposed (started minimised) still starts.
            QTimer::singleShot(2000, this, [this] { runShowForm(); });
        } else {
            QTimer::singleShot(0, this, [this] { runShowForm(); });
        }
    }
}

bool TUWPMainForm::eventFilter(QObject* watched, QEvent* e)
{
    // The filter removes itself on the first exposure and queues runShowForm, so ShowForm runs
    // after the expose has been handled.
    if (watched == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { runShowForm(); });
    }
    return QWidget::eventFilter(watched, e);
}

void TUWPMainForm::runShowForm()
{
    // showFormDone_ lets ShowForm run at most once: exposed after 300 ms, the queued call runs it
    // and the two-second timer finds the flag set.
    if (showFormDone_)
        return;
    showFormDone_ = true;
    // The window is fitted onto its screen before ShowForm opens panels or dialogs over it.
    FitOntoScreen();
    ShowForm();
}

void TUWPMainForm::closeEvent(QCloseEvent* e)
{
    bool canClose = true;
    // QueryClose can veto; an ignored event leaves the window open and saves nothing.
    QueryClose(canClose);
    if (!canClose) {
        e->ignore();
        return;
    }
    // Nothing on the way out may keep the window open. The settings go to
    // disk in one write: one flush per key made closing slow on a busy disk.
    try {
        // IniWriteBatch collects the writes of SaveForm and WriteAppCfg until Commit.
        IniWriteBatch batch;
        SaveForm();
        WriteAppCfg();
        if (!batch.Commit())
            LogFailure(QStringLiteral("saving the settings on close"), LastIniWriteError());
    } catch (...) {
        LogFailure(QStringLiteral("saving the settings on close"), DescribeException(std::current_exception()));
    }
    // Accepted even when saving failed; failures only go to LogFailure.
    e->accept();
}

void TUWPMainForm::refreshGlyphs()
{
    // Updates are off while every glyph is rendered again, so the window repaints once.
    setUpdatesEnabled(false);
    for (GlyphButton* b : findChildren<GlyphButton*>())
        b->RefreshGlyph();
    MainIcon->setPixmap(GlyphIcon(Glyph::MainIcon).pixmap(QSize(26, 26), devicePixelRatioF()));
    setUpdatesEnabled(true);
    DelayTicks(0);
}

void TUWPMainForm::changeEvent(QEvent* e)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // Only with Qt 6.6 or later; otherwise the screenChanged connection in showEvent triggers the
    // redraw.
    if (e->type() == QEvent::DevicePixelRatioChange)
        refreshGlyphs();
#endif
    QWidget::changeEvent(e);
}

void TUWPMainForm::FitOntoScreen()
{
    // Only a window in normal state is moved or resized.
    if (isMaximized() || isFullScreen() || isMinimized())
        return;
    ::FitOntoScreen(this);
}
