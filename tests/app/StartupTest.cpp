// Start-up, show and close of the station window.

#include "StationFixture.h"

#include "i18n/MLTranslator.h"
#include "i18n/Translate.h"
#include "ui/GlyphButton.h"
#include "ui/PortLed.h"
#include "ui/SlidePanel.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The prompt shown when no name and password are stored; the tests count the dialogs that contain
// it.
const QString kPrompt = QStringLiteral("Definieren Sie bitte Name und Passwort!");

TEST_F(StationTest, FirstStartOpensSettingsAndAsksForNameAndPassword)
{
    // No settings are preset, so this is a first start.
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(w.Started());
    // With nothing stored, both the configuration and the translator are on language 3, and the
    // close test finds this same 3 written back.
    EXPECT_EQ(w.AppCfg()->Sprache, 3);
    EXPECT_EQ(w.Translator()->Language(), 3);
    EXPECT_FALSE(w.EmitChosen());
    EXPECT_TRUE(Ui(w).fld_CsSI->isChecked());
    EXPECT_EQ(systems.siCreated, 1);
    EXPECT_TRUE(Ui(w).spAppSettings->isVisible());
    EXPECT_TRUE(Ui(w).spAppSettings->IsOpened());

    // Exactly one dialog carries the prompt; it is a plain message whose caption is the network
    // group's title.
    ASSERT_EQ(DialogsWith(kPrompt), 1);
    const auto& d = recorder->dialogs.last();
    EXPECT_EQ(d.typ, mdtMeldung);
    EXPECT_EQ(d.caption, qobject_cast<QGroupBox*>(Ui(w).gbNetzwerk)->title());
    EXPECT_TRUE(recorder->beeps.contains(BeepKind::Hand));
    EXPECT_EQ(link.searches, 0) << "no search without name and password";
    // Card reading starts even without name and password, while the server search waits until both
    // are set.
    EXPECT_EQ(Driver().starts, 1) << "cards are read before name and password are set";
    EXPECT_EQ(Ui(w).fld_Version->text(), QStringLiteral("VN120AB"));
    EXPECT_TRUE(Ui(w).MainStatusHint->text().isEmpty());
    // The language chooser lists the file's languages from the second on.
    EXPECT_EQ(Ui(w).fld_Language->currentIndex(), 1);
    // Chooser item i is LanguageList entry i+1, and language numbers are list indexes plus one, so
    // language 3 sits at chooser index 1 as checked above.
    EXPECT_EQ(Ui(w).fld_Language->itemText(0), w.Translator()->LanguageList.value(1));
}

TEST_F(StationTest, StoredNameAndPasswordStartStationAndSearch)
{
    // With both values stored before Start, the station opens, the autosend check runs once and
    // one server search starts, leaving the link connecting.
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("geheim"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(w.Started());
    EXPECT_EQ(w.ClientName(), QStringLiteral("Ziel 1"));
    EXPECT_EQ(Ui(w).fld_CfgPassword->text(), QStringLiteral("geheim"));
    EXPECT_EQ(DialogsWith(kPrompt), 0);
    EXPECT_FALSE(Ui(w).spAppSettings->isVisible());
    EXPECT_EQ(Driver().starts, 1);
    EXPECT_EQ(systems.autosendChecks, 1);
    EXPECT_EQ(link.searches, 1);
    EXPECT_TRUE(w.ServerLink()->ServerConnecting);
    EXPECT_EQ(port->DeviceName(), QStringLiteral("ttyUSB0"));
    // The profile id begins with the client name followed by " [".
    EXPECT_TRUE(Ui(w).fld_ProfileId->text().startsWith(QStringLiteral("Ziel 1 [")));
}

TEST_F(StationTest, MissingLanguageFileEndsProgramBeforeStationSetup)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("geheim"));
    // Points the window at a language file that is never created, so loading the translation
    // fails.
    languageFile = dir.filePath(QStringLiteral("missing.MLF"));
    TVNWindowsMainForm& w = Start();
    EXPECT_FALSE(w.Started());
    // The failure shows two dialogs: an error with the untranslated English text, then the abort
    // message with the program caption.
    ASSERT_EQ(recorder->dialogs.size(), 2);
    EXPECT_EQ(recorder->dialogs[0].typ, mdtFehler);
    EXPECT_EQ(recorder->dialogs[0].text, QStringLiteral("No translation table found. Please reinstall the application."));
    EXPECT_EQ(recorder->dialogs[1].typ, mdtMeldung);
    EXPECT_EQ(recorder->dialogs[1].caption, QStringLiteral("Quillmark Varnel"));
    EXPECT_EQ(recorder->dialogs[1].text, QStringLiteral("Programm wird abgebrochen"));
    // The station's own initialisation did not run.
    EXPECT_TRUE(Ui(w).fld_Version->text().isEmpty());
    EXPECT_TRUE(w.ClientName().isEmpty());
    EXPECT_EQ(systems.siCreated, 0);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(StationTest, CloseWritesDriverPanelsPlacementAndGeneralSettings)
{
    TVNWindowsMainForm& w = Start();
    // The opened width and the position are set before closing, so the written values can be
    // compared with known numbers.
    Ui(w).spAppSettings->SetOpenedWidth(320);
    w.move(40, 50);
    // Closing writes the driver port, the panel width and state, the window placement and the
    // language to the settings file.
    w.btn_CloseClick();
    EXPECT_TRUE(w.Closing());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(IniValue(QStringLiteral("VNWindowsMainForm_ChipSystem"), QStringLiteral("Port")),
              QStringLiteral("ttyUSB0"));
    EXPECT_EQ(IniValue(QStringLiteral("spAppSettings"), QStringLiteral("OW")), QStringLiteral("320"));
    EXPECT_EQ(IniValue(QStringLiteral("spAppSettings"), QStringLiteral("Opened")), QStringLiteral("1"));
    EXPECT_EQ(IniValue(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Width")), QString::number(w.width()));
    EXPECT_EQ(IniValue(QStringLiteral("General"), QStringLiteral("Language")), QStringLiteral("3"));

    // Once closing, the chip log stays as it is.
    w.WriteLog(QStringLiteral("1;2;3;4;5;6;7;0;9;"));
    // The chip log is looked up by object name; after closing, WriteLog must leave it empty.
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("fld_ChipLog"))->property("plainText").toString().isEmpty());
}

TEST_F(StationTest, TitleLookFollowsActivation)
{
    TVNWindowsMainForm& w = Start();
    // Inactive, the title text turns grey 0x808080 and the glyph opacity drops to 150 on the close
    // button and 120 on the menu; active again, the title colour returns and the glyphs go back to
    // 255.
    w.SetTitleActive(false);
    EXPECT_EQ(Ui(w).MainTitleText->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(Ui(w).btn_Close->GlyphOpacity(), 150);
    EXPECT_EQ(Ui(w).miAppCfg->GlyphOpacity(), 120);
    w.SetTitleActive(true);
    EXPECT_EQ(Ui(w).MainTitleText->palette().color(QPalette::WindowText), w.TitleTextColor());
    EXPECT_EQ(Ui(w).btn_Min->GlyphOpacity(), 255);
}

TEST_F(StationTest, LanguageChangeKeepsVersionAndRepaintsStatus)
{
    TVNWindowsMainForm& w = Start();
    // indexOf gives -1 when English is missing, so english becomes 0; the check for more than 1
    // rejects this and also list entry 0, which has no chooser item.
    const int english = w.Translator()->LanguageList.indexOf(QStringLiteral("English")) + 1;
    ASSERT_GT(english, 1);
    // By the chooser mapping, language n sits at index n-2; e.g. English at list index 2 is
    // language 3 and chooser index 1.
    Ui(w).fld_Language->setCurrentIndex(english - 2);
    w.btn_CfgSaveLanguageClick();
    EXPECT_EQ(w.Translator()->Language(), english);
    EXPECT_EQ(IniValue(QStringLiteral("General"), QStringLiteral("Language")), QString::number(english));
    EXPECT_EQ(Ui(w).fld_Version->text(), QStringLiteral("VN120AB"));
    // After the switch, the version text stays as it was, and the card number field shows its
    // placeholder translated into the new language.
    EXPECT_EQ(Ui(w).fld_ChipNr->text(), Translate(QStringLiteral("Chipnr")));
}

TEST_F(StationTest, FontChangeUsesDesktopFont)
{
    TVNWindowsMainForm& w = Start();
    Ui(w).fld_UseWindowsFont->setChecked(true);
    w.btnCfgSaveUseFontClick();
    // UseWindowsFontFlag is static on TUWPMainForm, so it outlives this window; the test resets it
    // at the end so later tests start with the program font.
    EXPECT_TRUE(TUWPMainForm::UseWindowsFontFlag);
    EXPECT_TRUE(w.AppCfg()->UseWindowsFont);
    EXPECT_EQ(w.font().pixelSize(), 12);
    // Every visible text takes the chosen family at once, both ways: the card
    // display, a group header (a style sheet there would win), a button.
    const QWidget* shown[] = {Ui(w).fld_ChipName, Ui(w).gbNetzwerk, Ui(w).btn_CfgSaveNetzwerk, Ui(w).miConnect, Ui(w).MainStatusHint};
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "desktop font" : "program font");
        Ui(w).fld_UseWindowsFont->setChecked(desktop);
        Ui(w).fld_UseQuillmarkFont->setChecked(!desktop);
        w.btnCfgSaveUseFontClick();
        const QStringList families = TUWPMainForm::StandardFont(desktop).families();
        for (const QWidget* widget : shown) {
            // families() compares the family list that was set, while QFontInfo compares the
            // family actually resolved on this system.
            EXPECT_EQ(widget->font().families(), families) << widget->objectName().toStdString();
            EXPECT_EQ(QFontInfo(widget->font()).family(), QFontInfo(TUWPMainForm::StandardFont(desktop)).family())
                << widget->objectName().toStdString();
        }
    }
    TUWPMainForm::UseWindowsFontFlag = false;
}

} // namespace

#include "app/TraceWindow.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>

namespace {

TEST_F(StationTest, DebugKeyOpensTraceBesideWindowAndDeviceInfoButton)
{
    // The key file holds the driver's DebugKey and a newline; the search directories point at the
    // test directory only while Start runs and are emptied right after, so later tests do not find
    // the key.
    QFile key(dir.filePath(QStringLiteral("CHIPDEB.CFG")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(TBaseChipTreiber::DebugKey.toLatin1() + "\n");
    key.close();
    AppPaths::SetDataSearchDirs({dir.path()});
    TVNWindowsMainForm& w = Start();
    AppPaths::SetDataSearchDirs({});

    ASSERT_TRUE(Driver().Debugging);
    // The trace must be a TOLChipDebugForm; otherwise the cast gives null and the test stops here.
    auto* trace = dynamic_cast<TOLChipDebugForm*>(Driver().fld_Trace);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->OwnerTitle()->text(), w.windowTitle());
    EXPECT_FALSE(Ui(w).btn_DeviceInfo->isHidden());
    // Pressing device info writes the port's device name into the trace.
    w.btn_DeviceInfoClick();
    EXPECT_TRUE(trace->Trace()->toPlainText().contains(QStringLiteral("DeviceName: ttyUSB0")));

    // In front of its owner (a tool window of it) and on the owner's screen.
    EXPECT_TRUE(trace->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(trace->parentWidget(), &w);
    ASSERT_NE(trace->windowHandle(), nullptr);
    // The trace's native window must have the owner's window as transient parent, which keeps it
    // in front of the owner.
    EXPECT_EQ(trace->windowHandle()->transientParent(), w.windowHandle());
    EXPECT_TRUE(w.screen()->availableGeometry().contains(trace->geometry()));
}

TEST(TracePlacement, BesideTheOwnerAndInsideTheWorkArea)
{
    const QRect screen(0, 0, 1280, 800);
    // PlaceBeside takes the owner rect, the trace width of 320 and the work area; e.g. an owner at
    // x 500 leaves 500 pixels on the left, so the trace goes to x 180 with the owner's top and
    // height.
    const struct {
        const char* where;
        QRect owner;
        QRect workArea;
        QRect placed;
    } cases[] = {
        {"room on the left", QRect(500, 40, 557, 700), screen, QRect(180, 40, 320, 700)},
        {"owner at the left edge: right of it", QRect(0, 40, 557, 700), screen, QRect(557, 40, 320, 700)},
        {"room on neither side: over the edge with more room", QRect(200, 0, 900, 800), screen,
         QRect(0, 0, 320, 800)},
        {"taller than the screen, above its top", QRect(500, -30, 557, 900), screen, QRect(180, 0, 320, 800)},
        {"work area below a top bar, on a second screen", QRect(1400, 20, 557, 600), QRect(1280, 30, 1024, 570),
         QRect(1957, 30, 320, 570)},
    };
    // In the third case the left room is 200 and the right room 1280-1100=180, both under 320, so
    // the trace goes to the left edge; in the last case the left room is 120, so it goes right of
    // the owner at x 1957, and its height is cut to the work area's 570.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QRect placed = TOLChipDebugForm::PlaceBeside(c.owner, 320, c.workArea);
        EXPECT_EQ(placed, c.placed);
        EXPECT_TRUE(c.workArea.contains(placed));
    }
}

TEST_F(StationTest, NoKeyFileNoTraceAndNoDeviceInfoButton)
{
    // The search directory is set as in the debug test but holds no key file, so no trace exists
    // and the device info button stays hidden.
    AppPaths::SetDataSearchDirs({dir.path()});
    TVNWindowsMainForm& w = Start();
    AppPaths::SetDataSearchDirs({});
    EXPECT_FALSE(Driver().Debugging);
    EXPECT_EQ(Driver().fld_Trace, nullptr);
    EXPECT_TRUE(Ui(w).btn_DeviceInfo->isHidden());
}

} // namespace

#include <QPushButton>

namespace {

TEST_F(StationTest, NetworkSettingsAreStoredOnlyTogether)
{
    TVNWindowsMainForm& w = Start();
    recorder->beeps.clear();
    Ui(w).fld_CfgName->setText(QStringLiteral("Ziel 2"));
    Ui(w).fld_CfgPassword->clear();
    // A name without a password is refused with a Hand beep, and nothing is stored.
    Ui(w).btn_CfgSaveNetzwerk->click();
    EXPECT_EQ(recorder->beeps, QList<BeepKind>{BeepKind::Hand});
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("Name")), QStringLiteral("<none>"));
    EXPECT_TRUE(w.ClientName().isEmpty());

    Ui(w).fld_CfgPassword->setText(QStringLiteral("pw"));
    // The link reset count is taken before the second save, which must reset the link exactly once
    // without starting a search.
    const int resets = link.resets;
    Ui(w).btn_CfgSaveNetzwerk->click();
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("Name")), QStringLiteral("Ziel 2"));
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("Password")), QStringLiteral("pw"));
    EXPECT_EQ(w.ClientPassword(), QStringLiteral("pw"));
    EXPECT_EQ(link.resets, resets + 1);
    EXPECT_EQ(link.searches, 0) << "the operator presses Verbinden";
    EXPECT_TRUE(Ui(w).fld_ProfileId->text().startsWith(QStringLiteral("Ziel 2 [")));
}

TEST_F(StationTest, ConnectWithFailingStationEndsQuietly)
{
    TVNWindowsMainForm& w = Start();
    // failStart makes the driver double fail its next start; starts still counts the attempt.
    Driver().failStart = true;
    const int starts = Driver().starts;
    Ui(w).miConnect->click(); // the silent abort must not leave the handler
    Pump();
    // After the failed start, no server search is made and the port LED shows closed.
    EXPECT_EQ(link.searches, 0);
    EXPECT_EQ(Driver().starts, starts + 1);
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);
}

} // namespace
