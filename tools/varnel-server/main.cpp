// varnel-server: a stand-in for the event software's chip server, for tests
// and demonstrations on one machine or a LAN.
#include "VarnelServer.h"

#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

// Reads control lines from standard input without blocking the event loop.
class StdinCommands : public QObject {
public:
    explicit StdinCommands(TVarnelServer& server) : server_(server), notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }

private:
    void onReadable()
    {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) { // end of input: nothing more to hear
            notifier_.setEnabled(false);
            return;
        }
        pending_.append(chunk, n);
        qsizetype nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            server_.Command(QString::fromUtf8(pending_.left(nl)));
            pending_.remove(0, nl + 1);
        }
        if (pending_.size() > 4096) // a line that never ends
            pending_.clear();
    }

    TVarnelServer& server_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-server"));
    QCoreApplication::setApplicationVersion(Cli::Version());

    Cli::Parser parser(QStringLiteral("varnel-server"),
                       QStringLiteral("Stand-in chip server for tests and demonstrations: answers the stations' search "
                                      "on UDP, pairs with stations that know the password, and answers their card "
                                      "records from an entries and a courses file. Control lines on stdin."));
    const QCommandLineOption name(QStringLiteral("name"), "Server name sent in the handshake.", "TEXT", "Varnel Server");
    const QCommandLineOption password(QStringLiteral("password"), "Event password stations must know to pair (required).", "TEXT");
    const QCommandLineOption stationPassword(QStringLiteral("station-password"), "Password the server presents to stations.", "TEXT", "Palkov");
    const QCommandLineOption managerText(QStringLiteral("manager-text"), "Text of the server's manager.", "TEXT", "Quillmark Chip Server");
    const QCommandLineOption bind(QStringLiteral("bind"), "IPv4 address to listen on (TCP and UDP).", "ADDR", "127.0.0.1");
    const QCommandLineOption base(QStringLiteral("discovery-port-base"), "First of the 20 UDP discovery ports (1..65516).", "PORT",
                                  QString::number(TTethManager::kDefaultDiscoveryPortBase));
    const QCommandLineOption version(QStringLiteral("handshake-version"), "Version text sent in the handshake.", "TEXT",
                                     "VN120AB");
    const QCommandLineOption entries(QStringLiteral("entries"), "Entries file, one line per card: card number; name; club; class.", "FILE");
    const QCommandLineOption courses(QStringLiteral("courses"), "Courses file, one line per class: class; control codes in order.", "FILE");
    const QCommandLineOption journal(QStringLiteral("journal"), "Journal file, one JSON line per event (appended).", "FILE");
    const QCommandLineOption answer(QStringLiteral("answer"), "How to answer cards: normal, error (hint with 9999) or none.", "MODE", "normal");
    const QCommandLineOption errorText(QStringLiteral("error-text"), "Text of error answers.", "TEXT", "Karte wird nicht angenommen");
    parser.addOptions({name, password, stationPassword, managerText, bind, base, version, entries, courses, journal,
                       answer, errorText});
    // The handshake version used to be given as --version TEXT.
    parser.AddValueAlias(QStringLiteral("version"), QStringLiteral("handshake-version"),
                         [](const QString& v) { return !v.startsWith(QLatin1Char('-')); });
    QStringList args = app.arguments();
    args.removeFirst();
    if (const auto done = parser.Run(args))
        return *done;

    TServerOptions o;
    o.name = parser.value(name);
    o.password = parser.value(password);
    o.stationPassword = parser.value(stationPassword);
    o.managerText = parser.value(managerText);
    o.bind = parser.value(bind);
    o.version = parser.value(version);
    o.entries = parser.value(entries);
    o.courses = parser.value(courses);
    o.journal = parser.value(journal);
    o.errorText = parser.value(errorText);
    bool ok = false;
    const uint portBase = parser.value(base).toUInt(&ok);
    if (!ok || portBase == 0 || portBase + TTethManager::kDiscoveryPortCount - 1 > 65535)
        return parser.UsageError(QStringLiteral("--discovery-port-base: not a port: %1").arg(parser.value(base)));
    o.discoveryPortBase = quint16(portBase);
    if (!ParseAnswerMode(parser.value(answer), o.answer))
        return parser.UsageError(QStringLiteral("--answer: use normal, error or none"));
    if (o.password.isEmpty())
        return parser.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--password TEXT")));

    TVarnelServer server(o);
    QString error;
    if (!server.Start(error))
        return parser.Failure(error);
    // A script's kill -INT or kill -TERM ends the run with the journal closed.
    Cli::QuitOnTerminationSignals();
    std::printf("varnel-server listening: discovery port %u, pairing port %u, manager %s\n",
                unsigned(server.Manager().DiscoveryPort()), unsigned(server.Manager().PairingPort()),
                qPrintable(server.Manager().Identifier()));
    std::fflush(stdout);
    StdinCommands commands(server);
    return app.exec();
}
