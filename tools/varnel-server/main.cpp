// varnel-server: a stand-in for the event software's chip server, for tests
// and demonstrations on one machine or a LAN.
#include "VarnelServer.h"

#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads control lines from standard input without blocking the event loop.
class StdinCommands : public QObject {
public:
    // Keeps a reference to the server, so the server must outlive this object; main declares it
    // after the server, which destroys it first. The notifier watches the standard input
    // descriptor and fires whenever bytes (or end of input) are ready.
    explicit StdinCommands(TVarnelServer& server) : server_(server), notifier_(STDIN_FILENO, QSocketNotifier::Read)
    {
        // Giving this as the context object ties the connection to this object's lifetime.
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    }

private:
    void onReadable()
    {
        char chunk[512];
        // One read may bring part of a line or several lines at once, so the bytes are collected
        // in pending_ and split on newlines below.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Covers both end of input (0) and a read error (negative). A descriptor at end of input
        // stays readable, so the notifier is switched off or it would fire again at once. The
        // server keeps running without control lines.
        if (n <= 0) { // end of input: nothing more to hear
            notifier_.setEnabled(false);
            return;
        }
        pending_.append(chunk, n);
        qsizetype nl;
        // Takes each complete line and keeps the unfinished tail. Example: pending_ "delay
        // 50\nans" runs "delay 50" and keeps "ans" for the next read.
        while ((nl = pending_.indexOf('\n')) >= 0) {
            // simplified() trims the ends and folds inner whitespace, so "  answer   none\r"
            // becomes "answer none".
            const QString line = QString::fromUtf8(pending_.left(nl)).simplified();
            pending_.remove(0, nl + 1);
            // Blank lines get no "ok" or "error" answer.
            if (line.isEmpty())
                continue;
            // Every line is answered on standard output once it has taken
            // effect, so that a script knows when the next card meets the new
            // mode.
            if (server_.Command(line))
                std::printf("ok: %s\n", qPrintable(line));
            else
                std::printf("error: unknown command: %s\n", qPrintable(line.left(80)));
            // Standard output into a pipe is block-buffered, so without this flush a script would
            // wait for the answer.
            std::fflush(stdout);
        }
        // Only the unfinished tail is left here, so this drops a partial line once it exceeds 4096
        // bytes.
        if (pending_.size() > 4096) // a line that never ends
            pending_.clear();
    }

    TVarnelServer& server_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

// The password from exactly one of --password, --password-file and the
// environment; false (with a reason) when none or more than one gives it.
bool ReadPassword(const QCommandLineParser& parser, const QCommandLineOption& option, const QCommandLineOption& fileOption,
                  QString& password, QString& error)
{
    // An empty VARNEL_SERVER_PASSWORD counts as not given.
    const QByteArray env = qgetenv("VARNEL_SERVER_PASSWORD");
    // Counts the sources that are present. Example: --password together with the environment
    // variable gives 2, which is refused.
    const int given = int(parser.isSet(option)) + int(parser.isSet(fileOption)) + int(!env.isEmpty());
    if (given > 1) {
        error = QStringLiteral("give the password once: --password, --password-file or VARNEL_SERVER_PASSWORD");
        return false;
    }
    if (parser.isSet(fileOption)) {
        const QString path = parser.value(fileOption);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("--password-file: cannot read %1: %2").arg(path, f.errorString());
            return false;
        }
        // The first line is the password; a longer file is not a password file.
        const QByteArray data = f.read(4097);
        if (data.size() > 4096) {
            error = QStringLiteral("--password-file: %1 is too long for a password file").arg(path);
            return false;
        }
        // Up to the first newline, or the whole data when there is none.
        QByteArray line = data.left(data.indexOf('\n') < 0 ? data.size() : data.indexOf('\n'));
        // Drops the carriage return of a file with CRLF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        password = QString::fromUtf8(line);
        struct stat st {};
        // 0077 masks the group and other permission bits. This only warns; a failed stat gives no
        // warning and does not stop the run.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 0077))
            std::fprintf(stderr, "varnel-server: warning: %s can be read by other users (chmod 600 it)\n", qPrintable(path));
    } else if (!env.isEmpty()) {
        password = QString::fromUtf8(env);
    } else {
        // The option has no default, so this is empty when it is not set.
        password = parser.value(option);
        if (!password.isEmpty())
            std::fprintf(stderr, "varnel-server: warning: a password on the command line can be read by every local "
                                 "user; use --password-file or VARNEL_SERVER_PASSWORD\n");
    }
    // Reached from every source. A file whose first line is empty also ends up here.
    if (password.isEmpty()) {
        error = QStringLiteral("a password is required: --password-file FILE, VARNEL_SERVER_PASSWORD or --password");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-server"));
    QCoreApplication::setApplicationVersion(Cli::Version());

    Cli::Parser parser(QStringLiteral("varnel-server"),
                       QStringLiteral("Stand-in chip server for tests and demonstrations: answers the stations' search "
                                      "on UDP, pairs with stations that know the password, and answers their card "
                                      "records from an entries and a courses file. Control lines on stdin, each answered on stdout "
                                      "with \"ok: LINE\" or \"error: ...\"."));
    // Each default here repeats the matching TServerOptions default. Every value is copied into
    // the options below, so these defaults are the ones that take effect.
    const QCommandLineOption name(QStringLiteral("name"), "Server name sent in the handshake.", "TEXT", "Varnel Server");
    const QCommandLineOption password(QStringLiteral("password"),
                                      "Event password stations must know to pair (visible to local users; prefer the "
                                      "file or VARNEL_SERVER_PASSWORD). One of the three is required.",
                                      "TEXT");
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), "File whose first line is the password.", "FILE");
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
    const QCommandLineOption answerDelay(QStringLiteral("answer-delay-ms"),
                                         "Answer each card this long after it came (0 to 3600000); stdin \"delay MS\" changes it.",
                                         "MS", "0");
    const QCommandLineOption errorText(QStringLiteral("error-text"), "Text of error answers.", "TEXT", "Karte wird nicht angenommen");
    parser.addOptions({name, password, passwordFile, stationPassword, managerText, bind, base, version, entries, courses, journal,
                       answer, answerDelay, errorText});
    // The handshake version used to be given as --version TEXT.
    parser.AddValueAlias(QStringLiteral("version"), QStringLiteral("handshake-version"),
                         [](const QString& v) { return !v.startsWith(QLatin1Char('-')); });
    QStringList args = app.arguments();
    // Drops the program name before parsing.
    args.removeFirst();
    // When Run yields an exit code, the program ends with it and no server is started.
    if (const auto done = parser.Run(args))
        return *done;

    TServerOptions o;
    o.name = parser.value(name);
    o.stationPassword = parser.value(stationPassword);
    o.managerText = parser.value(managerText);
    o.bind = parser.value(bind);
    o.version = parser.value(version);
    o.entries = parser.value(entries);
    o.courses = parser.value(courses);
    o.journal = parser.value(journal);
    o.errorText = parser.value(errorText);
    bool ok = false;
    // toUInt rejects text that is not a plain unsigned number.
    const uint portBase = parser.value(base).toUInt(&ok);
    // The whole run of kDiscoveryPortCount ports from the base must end at or below 65535. For 20
    // ports, base 65516 is the highest accepted and 65517 is refused; base 0 is refused too.
    if (!ok || portBase == 0 || portBase + TTethManager::kDiscoveryPortCount - 1 > 65535)
        return parser.UsageError(QStringLiteral("--discovery-port-base: not a port: %1").arg(parser.value(base)));
    // The check above keeps the value within quint16, so the cast cannot truncate.
    o.discoveryPortBase = quint16(portBase);
    if (!ParseAnswerMode(parser.value(answer), o.answer))
        return parser.UsageError(QStringLiteral("--answer: use normal, error or none"));
    if (!ParseAnswerDelay(parser.value(answerDelay), o.answerDelayMs))
        return parser.UsageError(QStringLiteral("--answer-delay-ms: use 0 to 3600000"));
    QString error;
    // Read after the other usage checks, so a bad option is reported before the password file is
    // touched.
    if (!ReadPassword(parser, password, passwordFile, o.password, error))
        return parser.UsageError(error);

    TVarnelServer server(o);
    // Start loads the lists, opens the journal and listens; its error ends the run as a failure
    // rather than a usage error.
    if (!server.Start(error))
        return parser.Failure(error);
    // A script's kill -INT or kill -TERM ends the run with the journal closed.
    Cli::QuitOnTerminationSignals();
    // The ports and identifier are taken from the manager after Start. A script can read them from
    // this first line.
    std::printf("varnel-server listening: discovery port %u, pairing port %u, manager %s\n",
                unsigned(server.Manager().DiscoveryPort()), unsigned(server.Manager().PairingPort()),
                qPrintable(server.Manager().Identifier()));
    std::fflush(stdout);
    // Created only after the listening line is out, so control lines are read from then on.
    StdinCommands commands(server);
    return app.exec();
}
