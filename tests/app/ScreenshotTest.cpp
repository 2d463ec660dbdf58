// Not a check: renders the station window in each of its states on the
// screen it runs on (the first start also with its prompt up), for
// scripts/screenshot. Skipped unless VARNEL_SCREENS_DIR names the folder for
// the pictures.

#include "StationFixture.h"

#include "app/MessageDialog.h"
#include "i18n/MLTranslator.h"
#include "station/CardWorkflow.h"
#include "platform/IniFile.h"
#include "platform/SettingsPaths.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class ScreenshotTest : public StationTest {
protected:
    // One picture's recipe: the settings stored before start, whether the link is up, and an
    // optional action on the running window.
    struct State {
        const char* name;
        bool named = true;           // name and password stored
        bool emitSystem = false;     // chip system Emit
        bool connected = true;       // the server link is up
        // act runs after start and after the connection line is set; nullptr shoots the started
        // window as it is.
        std::function<void(TVNWindowsMainForm&, ScreenshotTest&)> act;
        bool dialog = false;         // taken while the start-up dialog is up
    };

    // The whole screen (window frame and dialogs included) where there is
    // one; the window alone on the offscreen platform.
    static void Shoot(QWidget& w, const QString& file)
    {
        // grabWindow(0) asks for the whole desktop; when that yields nothing, or on the offscreen
        // platform, the widget renders itself instead.
        const QScreen* screen = QGuiApplication::primaryScreen();
        QPixmap shot = const_cast<QScreen*>(screen)->grabWindow(0);
        if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
            shot = w.grab();
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }

    // Shows the real message dialog; once it is on screen and settled the
    // picture is taken and the dialog closed.
    static int ShootDialog(QWidget* window, QObject* owner, TQMMsgDlgTyp typ, const QString& caption,
                           const QString& text, const QString& file, bool& taken)
    {
        // The timer has no parent and outlives this call's nested loop only until the shot is
        // taken, then schedules its own deletion.
        auto* poll = new QTimer;
        int settled = 0;
        // settled and taken are captured by reference; they stay valid because ExecMessageDlg
        // below does not return until the timer has rejected the dialog.
        QObject::connect(poll, &QTimer::timeout, poll, [=, &taken, &settled] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Rounds count only once a modal dialog exists and its window is exposed.
            if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                return;
            // At one poll every 30 ms, ten exposed rounds give the dialog about 300 ms to finish
            // drawing before the shot.
            if (++settled < 10) // a few rounds for the veil and the panel
                return;
            poll->stop();
            Shoot(*window, file);
            taken = true;
            // Rejecting ends ExecMessageDlg's loop, so this function returns whatever result the
            // dialog gives for a reject.
            dialog->reject();
            poll->deleteLater();
        });
        poll->start(30);
        return ExecMessageDlg(owner, typ, caption, text);
    }

    // A fresh station (own settings folder) in `language`, brought into the state.
    void Render(const State& s, int language, const QString& languageTag, const QString& folder)
    {
        // Any earlier window is dropped first so the new station reads the new settings folder.
        window.reset();
        // The temporary folder is deleted when Render returns, which is why every exit below
        // resets the window and points the settings override back at the fixture's dir first.
        QTemporaryDir settings;
        SettingsPaths::SetSettingsDirOverride(settings.filePath(QStringLiteral("settings")));
        // Each render gets a fresh fake port with one USB serial device and fresh logs for the
        // chip systems and the link.
        portBeforeStart = std::make_unique<FakeComPort>();
        port = portBeforeStart.get();
        port->devices = {UsbDevice("ttyUSB0", "CP2102 USB to UART")};
        systems = ChipSystemsLog();
        link = LinkLog();
        link.connected = s.connected;
        QDir().mkpath(settings.filePath(QStringLiteral("settings/Cfg")));
        const QString ini = settings.filePath(QStringLiteral("settings/Cfg/varnel-station.ini"));
        IniFile f(ini);
        // The language is stored before start so the window comes up in it.
        f.WriteInteger(QStringLiteral("General"), QStringLiteral("Language"), language);
        if (s.named) {
            f.WriteString(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
            f.WriteString(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
        }
        // Only the Emit state stores a chip system; all the others keep whatever the station uses
        // without one.
        if (s.emitSystem) {
            f.WriteInteger(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), 0);
            f.WriteInteger(QStringLiteral("Settings"), QStringLiteral("EmitType"), 5);
        }
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen->geometry().size();
        // The file is folder/name-WIDTHxHEIGHT-tag.png, for example
        // first-start-prompt-1920x1080-de.png on a 1920×1080 screen.
        const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                 .arg(folder, QString::fromLatin1(s.name))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(languageTag);
        bool taken = false;
        // The hooks in force now are kept so they can be restored once a dialog state is done.
        const UiHooks recorded = CurrentUiHooks();
        if (s.dialog) {
            UiHooks hooks = recorded;
            // The replacement first passes the call on to the earlier hook, so whatever it does
            // still happens, then shows the real dialog for the first prompt only; after the shot,
            // any further prompt is answered mrOk without a dialog.
            hooks.messageDlg = [&](QObject* owner, TQMMsgDlgTyp typ, const QString& caption, const QString& text) {
                recorded.messageDlg(owner, typ, caption, text);
                if (taken)
                    return int(mrOk);
                // taken and file are captured by reference; they stay valid because Render waits
                // below until taken is set and restores the hooks before it returns.
                return ShootDialog(window.get(), owner, typ, caption, text, file, taken);
            };
            SetUiHooks(hooks);
        }
        TVNWindowsMainForm& w = Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Pump();
        if (s.dialog) {
            // Allows up to ten seconds for the start-up prompt to appear and be shot.
            EXPECT_TRUE(QTest::qWaitFor([&] { return taken; }, 10000)) << "no dialog came up";
            SetUiHooks(recorded);
            window.reset();
            SettingsPaths::SetSettingsDirOverride(dir.filePath(QStringLiteral("settings")));
            return;
        }
        // For a named station whose link is up, a server name is filled in by hand so the
        // connection line shows a connected server with no real one running.
        if (s.connected && s.named) {
            w.ServerLink()->ServerConnecting = false;
            w.ServerLink()->Servername = QStringLiteral("Zielserver");
            w.ShowConnectionStatus();
        }
        if (s.act)
            s.act(w, *this);
        // The window is raised and activated so it is in front for the screen grab, then given
        // five rounds of pumping and 20 ms waits to paint.
        w.raise();
        w.activateWindow();
        for (int i = 0; i < 5; ++i) {
            Pump();
            QTest::qWait(20);
        }
        Shoot(w, file);
        window.reset();
        SettingsPaths::SetSettingsDirOverride(dir.filePath(QStringLiteral("settings")));
    }

    // Delivers a card so the workflow is in the middle of a read, then feeds the given server
    // answer straight to it.
    void Answer(TVNWindowsMainForm& w, qint32 nr, const QString& answer)
    {
        Driver().Deliver(std::make_shared<TestCard>(nr));
        Pump();
        w.Workflow()->ShowServerAnswer(answer);
    }
};

TEST_F(ScreenshotTest, RendersEveryState)
{
    const QString folder = qEnvironmentVariable("VARNEL_SCREENS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VARNEL_SCREENS_DIR not set";
    QDir().mkpath(folder);

    // Builds an act that delivers card nr and shows the answer text; text must outlive the lambda,
    // which the string literals below do.
    auto answer = [this](qint32 nr, const char* text) {
        return [this, nr, text](TVNWindowsMainForm& w, ScreenshotTest&) { Answer(w, nr, QString::fromUtf8(text)); };
    };
    // Fields in order: name, named, emitSystem, connected, act, dialog.
    const State all[] = {
        {"first-start", false, false, false, nullptr},
        {"first-start-prompt", false, false, false, nullptr, true},
        {"settings", true, false, true, [](TVNWindowsMainForm& w, ScreenshotTest&) { w.miAppCfgClick(); }},
        {"searching", true, false, false, nullptr},
        {"connected", true, false, true, nullptr},
        {"answer-ok", true, false, true,
         answer(2087654, "2087654;Kari Nordmann;IL Tyrving;H21;1;2;47:13;0;Neue Bestzeit;")},
        {"answer-missing-punch", true, false, true,
         answer(2087655, "2087655;Maximilian von Hohenberg-Wartenstein;OL-Gemeinschaft Unterer Hochschwarzwald;"
                         "H45;1;2;1:02:13;3;Fehlt 31, 45;")},
        {"answer-unknown-card", true, false, true, answer(8123456, "8123456;;;;;;;99;Karte nicht gemeldet;")},
        {"read-error", true, false, true,
         [this](TVNWindowsMainForm&, ScreenshotTest&) {
             // Makes the scripted driver fail the read, then pumps so the error reaches the
             // window.
             Driver().FailWith(1);
             Pump();
         }},
        {"no-server", true, false, false,
         [this](TVNWindowsMainForm& w, ScreenshotTest&) {
             w.ServerLink()->ServerConnecting = false;
             w.ShowConnectionStatus();
             Driver().Deliver(std::make_shared<TestCard>(2087654));
             Pump();
         }},
        {"emit-chosen", true, true, true, [](TVNWindowsMainForm& w, ScreenshotTest&) { w.ShowDeviceSelection(); }},
    };
    const struct {
        int number;
        const char* tag;
    } languages[] = {{2, "de"}, {3, "en"}, {4, "fr"}, {5, "no"}, {6, "sv"}};
    for (const auto& l : languages) {
        for (const State& s : all) {
            // Every state in German; the other languages where their texts are longest.
            const QByteArray name(s.name);
            // German renders all eleven states; each other language renders only these four, so a
            // full run writes 11 + 4×4 = 27 pictures.
            if (l.number != 2 && name != "settings" && name != "first-start-prompt" && name != "answer-missing-punch"
                && name != "read-error")
                continue;
            SCOPED_TRACE(std::string(s.name) + " " + l.tag);
            Render(s, l.number, QString::fromLatin1(l.tag), folder);
        }
    }
}

} // namespace
