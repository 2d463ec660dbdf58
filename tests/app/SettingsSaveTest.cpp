// Settings that cannot be written: every "Uebernehmen" of the settings panel
// says so in red with the file and the reason, and the panel keeps what the
// operator typed.

#include "StationFixture.h"

#include "i18n/Translate.h"
#include "platform/SettingsPaths.h"
#include "ui/SlidePanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The folder override is set before Start, so the start-up write already fails and every save
// below meets the same unwritable folder.
TEST_F(StationTest, SaveIntoReadOnlySettingsFolderShowsTheFailure)
{
    // Nothing can be created below /proc, not even by root.
    SettingsPaths::SetSettingsDirOverride(QStringLiteral("/proc/varnel-station-test/settings"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(w.Started());
    const QString prefix = Translate(QStringLiteral("Einstellungen nicht gespeichert:"));
    EXPECT_TRUE(Ui(w).MainStatusHint->text().startsWith(prefix)) << "already the start-up write fails";

    // Each entry pairs a trace label with the edits and the click for one save button; the lambdas
    // capture w by reference and run against the window started above.
    const struct {
        const char* button;
        std::function<void()> press;
    } saves[] = {
        {"network",
         [&] {
             Ui(w).fld_CfgName->setText(QStringLiteral("Ziel 3"));
             Ui(w).fld_CfgPassword->setText(QStringLiteral("geheim"));
             Ui(w).btn_CfgSaveNetzwerk->click();
         }},
        {"chip system",
         [&] {
             Ui(w).fld_CsEmit->setChecked(true);
             Ui(w).btnSaveChipSystem->click();
         }},
        {"language",
         [&] {
             Ui(w).fld_Language->setCurrentIndex(0);
             Ui(w).btn_CfgSaveLanguage->click();
         }},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.button);
        // Clearing the panel message, the status hint and the recorded beeps before each press
        // means the checks see only what this one save produced, not the start-up failure or the
        // previous entry.
        Ui(w).spAppSettings->SetMessage(QString());
        Ui(w).MainStatusHint->clear();
        recorder->beeps.clear();
        save.press();
        Pump();
        const QLabel* message = Ui(w).spAppSettings->MessageLabel();
        EXPECT_FALSE(message->isHidden());
        EXPECT_TRUE(message->text().startsWith(Translate(QStringLiteral("Einstellungen nicht gespeichert:"))))
            << message->text().toStdString();
        // The message must name the full path of the settings file below the overridden folder,
        // not just the folder.
        EXPECT_TRUE(message->text().contains(QStringLiteral("/proc/varnel-station-test/settings/Cfg/varnel-station.ini")))
            << message->text().toStdString();
        // The status line repeats the panel message word for word and is painted pure red.
        EXPECT_EQ(Ui(w).MainStatusHint->text(), message->text());
        EXPECT_EQ(Ui(w).MainStatusHint->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
        EXPECT_TRUE(recorder->beeps.contains(BeepKind::Hand));
    }
    // What was typed stays in the panel.
    EXPECT_EQ(Ui(w).fld_CfgName->text(), QStringLiteral("Ziel 3"));
    // The name, password and Emit choice were set by the network and chip-system entries; a failed
    // save must leave them as typed.
    EXPECT_EQ(Ui(w).fld_CfgPassword->text(), QStringLiteral("geheim"));
    EXPECT_TRUE(Ui(w).fld_CsEmit->isChecked());
}

TEST_F(StationTest, SaveThatSucceedsTakesAnEarlierFailureAway)
{
    TVNWindowsMainForm& w = Start();
    // The preset texts stand for an earlier failure; one successful network save must hide the
    // panel message and empty the status hint.
    Ui(w).spAppSettings->SetMessage(QStringLiteral("alt"));
    Ui(w).MainStatusHint->setText(QStringLiteral("alt"));
    Ui(w).fld_CfgName->setText(QStringLiteral("Ziel 4"));
    Ui(w).fld_CfgPassword->setText(QStringLiteral("pw"));
    Ui(w).btn_CfgSaveNetzwerk->click();
    EXPECT_TRUE(Ui(w).spAppSettings->MessageLabel()->isHidden());
    EXPECT_TRUE(Ui(w).MainStatusHint->text().isEmpty());
    // Reading the value back from the settings file proves that the write itself went through.
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("Name")), QStringLiteral("Ziel 4"));
}

} // namespace
