// The station window on a 1024 x 600 laptop screen: it fits with its bottom
// bar at first start, with the settings open and after long answers in every
// language, it never widens itself, and its panels close.

#include "StationFixture.h"

#include "i18n/MLTranslator.h"
#include "station/CardWorkflow.h"
#include "ui/FitLabel.h"
#include "ui/GlyphButton.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>
#include <QTest>

namespace {

// Checks the window's geometry against the primary screen.
class WindowFitTest : public StationTest {
protected:
    // availableGeometry leaves out the areas the desktop reserves, such as panels, so "on screen"
    // means inside the usable area.
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The window with its frame and both bottom-bar buttons lie on the screen.
    static void ExpectOnScreen(TVNWindowsMainForm& w)
    {
        // The tests only mean something on a 1024 x 600 screen, so this check stops the helper at
        // once on any other size. As an ASSERT inside a void helper, it returns only from the
        // helper.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 600)) << "screen of the test";
        // frameGeometry includes the window decorations, so the title bar must fit as well.
        EXPECT_TRUE(WorkArea().contains(w.frameGeometry()))
            << "frame " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
            << w.frameGeometry().width() << "x" << w.frameGeometry().height();
        // Each bottom-bar button must lie inside the window and inside the work area in global
        // coordinates. It must also be at least as tall as its minimum size hint, so it is not
        // squeezed to fit.
        for (QPushButton* b : {Ui(w).miConnect, Ui(w).miChipLog}) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(b->isVisible());
            const QRect inWindow(b->mapTo(&w, QPoint(0, 0)), b->size());
            EXPECT_TRUE(w.rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height() << " in " << w.height();
            const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_TRUE(WorkArea().contains(global));
            EXPECT_GE(b->height(), b->minimumSizeHint().height());
        }
    }

    // The bottom bar is not hidden under an open slide panel.
    static void ExpectBarUncovered(TVNWindowsMainForm& w)
    {
        for (SlidePanel* p : {Ui(w).spAppSettings, Ui(w).spMainMenu}) {
            // A hidden panel cannot cover anything, so only visible panels are checked against the
            // buttons.
            if (!p->isVisible())
                continue;
            const QRect panel(p->mapTo(&w, QPoint(0, 0)), p->size());
            for (QPushButton* b : {Ui(w).miConnect, Ui(w).miChipLog})
                EXPECT_FALSE(QRect(b->mapTo(&w, QPoint(0, 0)), b->size()).intersects(panel)) << b->objectName().toStdString();
        }
    }
};

TEST_F(WindowFitTest, FirstStartFitsWithBottomBarAndSettingsOpen)
{
    // No name or password is preset here, so this is a first start.
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(w.Started());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    EXPECT_TRUE(Ui(w).spAppSettings->isVisible()) << "first start opens the settings";
    ExpectOnScreen(w);
    ExpectBarUncovered(w);
    // The settings lie over the card display; the window stays as it was.
    EXPECT_LE(Ui(w).spAppSettings->width(), w.width());
}

TEST_F(WindowFitTest, StoredPlacementFromABiggerScreenIsPulledIn)
{
    // Saved on a 1920 x 1200 screen: more than a fifth of it still shows here.
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Left"), QStringLiteral("700"));
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Top"), QStringLiteral("300"));
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Width"), QStringLiteral("760"));
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Height"), QStringLiteral("1000"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    ExpectOnScreen(w);
}

TEST_F(WindowFitTest, LongestAnswerOfEachLanguageKeepsWindowAndBar)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    const QSize before = w.size();
    // Languages are numbered from 1 in LanguageList. Combo index language-2 picks list entry
    // language-1, so the loop starts at the second entry; for example, language 2 sets index 0 and
    // traces entry 1.
    for (int language = 2; language <= w.Translator()->LanguageList.size(); ++language) {
        SCOPED_TRACE(w.Translator()->LanguageList.value(language - 1).toStdString());
        Ui(w).fld_Language->setCurrentIndex(language - 2);
        w.btn_CfgSaveLanguageClick();
        // These statuses cover every status word the answer table produces, including the
        // undefined one.
        for (int status : {0, 2, 3, 4, 99}) {
            SCOPED_TRACE(status);
            ASSERT_TRUE(w.Workflow()->ShowServerAnswer(QStringLiteral(
                "2087345;Maximilian-Alexander von Hohenberg-Wartenstein;OL-Gemeinschaft Unterer Hochschwarzwald;"
                "Herren 45 Elite Langdistanz;;;1:23:45;%1;Posten 31, 32 und 45 fehlen, bitte beim Auswerter melden;")
                                               .arg(status)));
            w.grab(); // draws every label at the size it fits
            EXPECT_EQ(w.size(), before);
            ExpectOnScreen(w);
            // The status word shows whole; a name too long for any size is cut, never the window widened.
            EXPECT_EQ(Ui(w).fld_ChipStatus->DrawnText(), Ui(w).fld_ChipStatus->text());
        }
    }
}

TEST_F(WindowFitTest, FiftyCardsWithLongNamesLeaveTheWidthAsItWas)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    const int width = w.width();
    for (int i = 0; i < 50; ++i) {
        // Names grow by repetition; for example, i = 4 repeats "Läuferin Nummer 4 " five times.
        // The same text fills the name, club, category and comment fields, and the status cycles
        // through 0 to 4.
        const QString name = QStringLiteral("Läuferin Nummer %1 ").arg(i).repeated(1 + i % 5);
        w.Workflow()->ShowServerAnswer(QStringLiteral("%1;%2;%2;%2;;;0:%3:00;%4;%2;").arg(1000 + i).arg(name).arg(10 + i).arg(i % 5));
        Pump();
        w.grab();
    }
    EXPECT_EQ(w.width(), width);
    ExpectOnScreen(w);
}

TEST_F(WindowFitTest, SettingsCloseWithGearEscapeAndCloseButton)
{
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    const QSize before = w.size();
    const struct {
        const char* how;
        std::function<void()> close;
    } ways[] = {
        {"gear", [&] { QTest::mouseClick(Ui(w).miAppCfg, Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close button", [&] { QTest::mouseClick(Ui(w).spAppSettings->CloseButton(), Qt::LeftButton); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Each round opens the panel with the gear before trying one of the ways to close it. In
        // the gear case, a second click closes it.
        QTest::mouseClick(Ui(w).miAppCfg, Qt::LeftButton);
        Pump();
        ASSERT_TRUE(Ui(w).spAppSettings->isVisible());
        ASSERT_TRUE(Ui(w).spAppSettings->IsOpened());
        EXPECT_TRUE(Ui(w).spAppSettings->CloseButton()->isVisible());
        // Opening the panel must not change the window size.
        EXPECT_EQ(w.size(), before) << "the panel lies over the cards";
        ExpectOnScreen(w);
        ExpectBarUncovered(w);
        way.close();
        Pump();
        EXPECT_FALSE(Ui(w).spAppSettings->isVisible());
        EXPECT_FALSE(Ui(w).spAppSettings->IsOpened());
    }
}

TEST_F(WindowFitTest, DeviceChooserClosesOnEscapeAndClickBeside)
{
    TVNWindowsMainForm& w = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    // A first start opens the settings, so they are closed first to leave the chooser alone on
    // screen.
    Ui(w).spAppSettings->Close();
    Pump();
    const struct {
        const char* how;
        std::function<void()> close;
    } ways[] = {
        {"Escape", [&] { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"click on the cards", [&] { QTest::mouseClick(Ui(w).fld_ChipZeit, Qt::LeftButton); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        w.fld_DeviceStatusClick();
        Pump();
        ASSERT_TRUE(Ui(w).spMainMenu->isVisible());
        // A click inside the chooser keeps it open.
        QTest::mouseClick(Ui(w).spMainMenu->CaptionLabel(), Qt::LeftButton);
        EXPECT_TRUE(Ui(w).spMainMenu->IsOpened());
        way.close();
        Pump();
        EXPECT_FALSE(Ui(w).spMainMenu->isVisible());
    }
}

TEST_F(WindowFitTest, PromptComesAfterTheWindowIsVisibleWithItAsParent)
{
    struct Seen {
        QObject* owner = nullptr;
        bool ownerVisible = false;
        bool ownerExposed = false;
    } seen;
    int prompts = 0;
    UiHooks hooks = CurrentUiHooks();
    // The existing dialog hook is kept so that other prompts still reach it. Without one, the
    // wrapper answers mrOk.
    auto record = hooks.messageDlg;
    hooks.messageDlg = [&](QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text) {
        // Only the name-and-password prompt is counted. For it, the wrapper records whether its
        // owner was a visible window with an exposed native window at that moment.
        if (text == QStringLiteral("Definieren Sie bitte Name und Passwort!")) {
            ++prompts;
            seen.owner = owner;
            auto* wnd = qobject_cast<QWidget*>(owner);
            seen.ownerVisible = wnd && wnd->isVisible();
            seen.ownerExposed = wnd && wnd->windowHandle() && wnd->windowHandle()->isExposed();
        }
        return record ? record(owner, typ, caption, text) : int(mrOk);
    };
    SetUiHooks(hooks);
    // Start(false) leaves the window hidden, so the prompt can be checked to wait until show().
    TVNWindowsMainForm& w = Start(false);
    ASSERT_TRUE(w.Started());
    EXPECT_EQ(prompts, 0) << "nothing asked before the window shows";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Pump();
    ASSERT_EQ(prompts, 1);
    EXPECT_EQ(seen.owner, &w);
    EXPECT_TRUE(seen.ownerVisible);
    EXPECT_TRUE(seen.ownerExposed);
    EXPECT_TRUE(Ui(w).spAppSettings->IsOpened());
}

} // namespace
