// varnel-station: the chip-reader station window.

#include "app/VNWindowsMainForm.h"
#include "app/WidgetUiHooks.h"
#include "platform/SettingsPaths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads punch cards at the finish and sends them to the Varnel Server."));
    parser.addHelpOption();
    parser.addOption(SettingsPaths::SettingsDirOption());
    const QCommandLineOption portOption(QStringList{QStringLiteral("port")},
                                        QStringLiteral("Adds a serial device by path (repeatable), e.g. a simulator's pty."),
                                        QStringLiteral("PATH"));
    parser.addOption(portOption);
    const QCommandLineOption discoveryOption(QStringList{QStringLiteral("discovery")},
                                             QStringLiteral("Addresses to search for servers (a.b.c.d[,a.b.c.d...]); replaces the settings key DiscoveryTargets and the broadcast addresses."),
                                             QStringLiteral("ADDR[,ADDR]"));
    parser.addOption(discoveryOption);
    const QCommandLineOption portBaseOption(QStringList{QStringLiteral("discovery-port-base")},
                                            QStringLiteral("First of the 20 UDP ports the servers answer on (default %1).")
                                                .arg(TTethManager::kDefaultDiscoveryPortBase),
                                            QStringLiteral("PORT"));
    parser.addOption(portBaseOption);
    // Options are checked before the display is opened, so a wrong call gets
    // its usage message also where there is no display.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "varnel-station: %s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "varnel-station: unexpected argument '%s'\n\n%s",
                     qPrintable(parser.positionalArguments().first()), qPrintable(parser.helpText()));
        return 2;
    }

    TStationLinkOptions link;
    if (parser.isSet(discoveryOption)) {
        link.DiscoveryTargets = parser.value(discoveryOption);
        QList<QHostAddress> targets;
        if (link.DiscoveryTargets.trimmed().isEmpty() || !TTethManager::ParseDiscoveryTargets(link.DiscoveryTargets, targets)) {
            std::fprintf(stderr, "varnel-station: --discovery: not an address list: %s\n", qPrintable(link.DiscoveryTargets));
            return 2;
        }
    }
    if (parser.isSet(portBaseOption)) {
        bool ok = false;
        const uint base = parser.value(portBaseOption).toUInt(&ok);
        if (!ok || base == 0 || base + TTethManager::kDiscoveryPortCount - 1 > 65535) {
            std::fprintf(stderr, "varnel-station: --discovery-port-base: not a port: %s\n", qPrintable(parser.value(portBaseOption)));
            return 2;
        }
        link.DiscoveryPortBase = quint16(base);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel-station"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmark Varnel"));
    InstallWidgetUiHooks();
    TStationOptions options;
    options.Ports = parser.values(portOption);
    options.Link = link;
    TVNWindowsMainForm window(std::move(options));
    if (!window.Started())
        return 1;
    window.show();
    return app.exec();
}
