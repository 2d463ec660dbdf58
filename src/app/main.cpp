// varnel-station: the chip-reader station window.

#include "app/DemoSession.h"
#include "app/VNWindowsMainForm.h"
#include "app/WidgetUiHooks.h"
#include "platform/CommandLine.h"
#include "platform/SettingsPaths.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    Cli::Parser parser(QStringLiteral("varnel-station"),
                       QStringLiteral("Reads punch cards at the finish and sends them to the Varnel Server. Settings "
                                      "(station name, password, chip system, port) are made in the window. With "
                                      "--demo the station runs against a simulated read-out station and a stand-in "
                                      "server on this computer."));
    parser.addOption(SettingsPaths::SettingsDirOption());
    const QCommandLineOption portOption(QStringList{QStringLiteral("port")},
                                        QStringLiteral("Adds a serial device by path (repeatable), e.g. a simulator's pty."),
                                        QStringLiteral("PATH"));
    parser.addOption(portOption);
    const QCommandLineOption discoveryOption(QStringList{QStringLiteral("discovery")},
                                             QStringLiteral("IPv4 addresses to search for servers (a.b.c.d[,a.b.c.d...]); replaces the settings key DiscoveryTargets and the broadcast addresses."),
                                             QStringLiteral("ADDR[,ADDR]"));
    parser.addOption(discoveryOption);
    const QCommandLineOption portBaseOption(QStringList{QStringLiteral("discovery-port-base")},
                                            QStringLiteral("First of the 20 UDP ports the servers answer on (1..65516)."),
                                            QStringLiteral("PORT"), QString::number(TTethManager::kDefaultDiscoveryPortBase));
    parser.addOption(portBaseOption);
    const QCommandLineOption demoOption(QStringList{QStringLiteral("demo")},
                                        QStringLiteral("Demo: starts a simulated read-out station (si, the default, or emit "
                                                       "as the next argument) and a stand-in server with demo entries on "
                                                       "127.0.0.1; demo cards follow every few seconds. Settings are kept "
                                                       "in a temporary folder and removed at the end."));
    parser.addOption(demoOption);
    QCommandLineOption demoSystemOption(QStringList{QStringLiteral("demo-system")}, QString(), QStringLiteral("SYSTEM"));
    demoSystemOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(demoSystemOption);
    // "--demo emit": the word after --demo names the chip system.
    parser.AddValueAlias(QStringLiteral("demo"), QStringLiteral("demo-system"),
                         [](const QString& v) { return v == QLatin1String("si") || v == QLatin1String("emit"); });
    // Options are checked before the display is opened, so that help, version
    // and usage errors work where there is no display.
    if (const auto done = parser.Run(args))
        return *done;

    TStationLinkOptions link;
    if (parser.isSet(discoveryOption)) {
        link.DiscoveryTargets = parser.value(discoveryOption);
        QList<QHostAddress> targets;
        if (link.DiscoveryTargets.trimmed().isEmpty() || !TTethManager::ParseDiscoveryTargets(link.DiscoveryTargets, targets))
            return parser.UsageError(QStringLiteral("--discovery: not an address list: %1").arg(link.DiscoveryTargets));
    }
    if (parser.isSet(portBaseOption)) {
        const auto base = parser.Int(QStringLiteral("discovery-port-base"), 1, 65536 - TTethManager::kDiscoveryPortCount);
        if (!base)
            return Cli::kUsage;
        link.DiscoveryPortBase = quint16(*base);
    }
    const bool demo = parser.isSet(demoOption) || parser.isSet(demoSystemOption);
    const QString demoSystem = parser.isSet(demoSystemOption) ? parser.value(demoSystemOption) : QStringLiteral("si");
    if (demo && demoSystem != QLatin1String("si") && demoSystem != QLatin1String("emit"))
        return parser.UsageError(QStringLiteral("--demo: the chip system is si or emit, not '%1'").arg(demoSystem));

    // Without a display Qt would abort with a message about plugins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return parser.Failure(Cli::Text("no display found (DISPLAY and WAYLAND_DISPLAY are not set): start it in a "
                                        "desktop session, or try the demo on a virtual display: xvfb-run varnel-station "
                                        "--demo"));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel-station"));
    QApplication::setApplicationVersion(Cli::Version());
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmark Varnel"));
    QApplication::setDesktopFileName(demo ? QStringLiteral("varnel-station-demo") : QStringLiteral("varnel-station"));
    InstallWidgetUiHooks();

    // kill -INT / kill -TERM close the window the normal way: settings are
    // written, the port and the server connection end. Handled from the start
    // (also when the shell handed the signals down ignored); the signal may
    // come while the window is still being built or shown, when the main loop
    // has not started yet.
    TVNWindowsMainForm* windowPtr = nullptr;
    bool stopRequested = false;
    Cli::QuitOnTerminationSignals([&windowPtr, &stopRequested] {
        stopRequested = true;
        // A message dialog waiting for the operator would hold the close up.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
        if (windowPtr)
            windowPtr->btn_CloseClick();
        // Ending a dialog's loop can swallow one request to end the main
        // loop; asking again until it ends is simplest.
        auto* again = new QTimer(QCoreApplication::instance());
        QObject::connect(again, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        again->start(50);
        QCoreApplication::exit(0);
    });

    TStationOptions options;
    options.Ports = parser.values(portOption);
    options.Link = link;
    std::unique_ptr<DemoSession> session;
    if (demo) {
        session = std::make_unique<DemoSession>(demoSystem == QLatin1String("emit") ? DemoSession::System::Emit
                                                                                    : DemoSession::System::SportIdent);
        if (!session->Start())
            return parser.Failure(session->Error());
        SettingsPaths::SetSettingsDirOverride(session->SettingsDir());
        options.Ports << session->Port();
        options.Link = session->Link();
    }

    TVNWindowsMainForm window(std::move(options));
    if (!window.Started())
        return Cli::kFailure;
    windowPtr = &window;
    int rc = 0;
    if (stopRequested) { // before the window was there to close
        window.btn_CloseClick();
    } else {
        window.show();
        rc = stopRequested ? 0 : app.exec();
    }
    windowPtr = nullptr;
    if (session)
        session->Stop();
    return rc;
}
