/*
 * Shared command-line plumbing for the station's programs: translated message texts, diagnosis of
 * serial devices that will not open, a self-pipe that turns termination signals into event-loop
 * calls, and a QCommandLineParser subclass that keeps its own copies of options and positional
 * arguments so it can format help itself. A program builds a Parser, adds options, then calls Run,
 * which rewrites aliases, parses, answers help and version, and turns parse errors into translated
 * usage messages with exit code 2. Int reads checked numbers afterwards. RunCommandList screens
 * the first argument of a program with subcommands before the chosen command's Parser sees the
 * rest.
 */
#include "platform/CommandLine.h"

#include "platform/BuildVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Cli {

namespace {

// German texts of the messages the programs print; English is the key.
const QHash<QString, QString>& germanTexts()
{
    // Keys must match, character for character, the English string later passed to Text(); a text
    // with no entry here is printed in English.
    static const QHash<QString, QString> table{
        {QStringLiteral("Unknown option '%1'."), QStringLiteral("Unbekannte Option '%1'.")},
        {QStringLiteral("Missing value after '%1'."), QStringLiteral("Nach '%1' fehlt ein Wert.")},
        {QStringLiteral("Unexpected value after '%1'."), QStringLiteral("Unerwarteter Wert nach '%1'.")},
        {QStringLiteral("Try '%1 --help' for more information."),
         QStringLiteral("'%1 --help' zeigt alle Optionen.")},
        {QStringLiteral("unexpected argument '%1'"), QStringLiteral("unerwartetes Argument '%1'")},
        {QStringLiteral("unknown command '%1'"), QStringLiteral("unbekannter Befehl '%1'")},
        {QStringLiteral("a command is needed"), QStringLiteral("ein Befehl fehlt")},
        {QStringLiteral("%1 needs a number from %2 to %3, not '%4'"),
         QStringLiteral("%1 braucht eine Zahl von %2 bis %3, nicht '%4'")},
        {QStringLiteral("%1 is required"), QStringLiteral("%1 fehlt")},
        {QStringLiteral("cannot read %1: %2"), QStringLiteral("%1 kann nicht gelesen werden: %2")},
        {QStringLiteral("%1 is empty"), QStringLiteral("%1 ist leer")},
        {QStringLiteral("%1 is larger than %2 bytes"), QStringLiteral("%1 ist groesser als %2 Bytes")},
        {QStringLiteral("cannot open the serial device %1: %2."),
         QStringLiteral("Das serielle Geraet %1 laesst sich nicht oeffnen: %2.")},
        {QStringLiteral("No such device: is the read-out station plugged in? The ports present are listed by "
                        "'ls /dev/serial/by-id/'."),
         QStringLiteral("Kein solches Geraet: ist die Lesestation angeschlossen? Die vorhandenen Ports zeigt "
                        "'ls /dev/serial/by-id/'.")},
        {QStringLiteral("No permission: install the package's udev rule (then unplug and plug in the station) or "
                        "add yourself to the group 'dialout' (sudo adduser $USER dialout, then log in again)."),
         QStringLiteral("Keine Berechtigung: die udev-Regel des Pakets installieren (dann die Station aus- und "
                        "wieder einstecken) oder sich in die Gruppe 'dialout' aufnehmen (sudo adduser $USER dialout, "
                        "dann neu anmelden).")},
        {QStringLiteral("Another program uses the device: close it (e.g. another station window) and try again."),
         QStringLiteral("Ein anderes Programm benutzt das Geraet: dieses beenden (z. B. ein anderes Stationsfenster) "
                        "und noch einmal versuchen.")},
        {QStringLiteral("Check the device path."), QStringLiteral("Den Geraetepfad pruefen.")},
        {QStringLiteral("%1 is not a serial device"), QStringLiteral("%1 ist kein serielles Geraet")},
        {QStringLiteral("the station on %1 did not answer: is it switched on and of the chosen chip system?"),
         QStringLiteral("Die Station an %1 antwortet nicht: ist sie eingeschaltet und vom gewaehlten Chip-System?")},
        {QStringLiteral("no card was read"), QStringLiteral("es wurde keine Karte gelesen")},
        {QStringLiteral("nothing found in %1"), QStringLiteral("in %1 wurde nichts gefunden")},
        {QStringLiteral("no display found (DISPLAY and WAYLAND_DISPLAY are not set): start it in a desktop session, "
                        "or try the demo on a virtual display: xvfb-run varnel-station --demo"),
         QStringLiteral("keine Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt): in einer "
                        "Desktop-Sitzung starten, oder die Demo auf einer virtuellen Anzeige: xvfb-run varnel-station "
                        "--demo")},
        {QStringLiteral("%1 exists and was not made by this simulator: remove it or choose another --link path"),
         QStringLiteral("%1 gibt es schon, und nicht von diesem Simulator: entfernen oder einen anderen --link-Pfad "
                        "waehlen")},
        {QStringLiteral("cannot create the link %1: %2"),
         QStringLiteral("Die Verknuepfung %1 laesst sich nicht anlegen: %2")},
    };
    return table;
}

// Self-pipe: the notifier watches the read end [0] and the signal handler writes to [1]. Both stay
// -1 until QuitOnTerminationSignals creates the pipe, and that -1 is also what lets only the first
// call install anything.
int wakePipe[2] = {-1, -1};

// Only write() runs inside the handler; the byte's value is irrelevant, and the real work happens
// later in the notifier's slot on the event loop.
void onSignal(int)
{
    const char c = 1;
    (void)!::write(wakePipe[1], &c, 1);
}

// One-letter names get a single dash, longer ones two, and the value name follows: names {"p",
// "port"} with value name "DEV" give "-p, --port DEV".
QString optionSyntax(const QCommandLineOption& o)
{
    QStringList names;
    for (const QString& n : o.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString s = names.join(QStringLiteral(", "));
    if (!o.valueName().isEmpty())
        s += QLatin1Char(' ') + o.valueName();
    return s;
}

// Lines "  syntax   description", the descriptions aligned and wrapped.
QString table(const QList<std::pair<QString, QString>>& rows)
{
    // The left column is as wide as the longest syntax, capped at 30; the description column gets
    // what is left of 79 after the 2-space indent and 2-space gap, but never less than 30.
    // Example: widest syntax 12 gives 79 - 4 - 12 = 63 columns of description.
    qsizetype width = 0;
    for (const auto& [left, right] : rows)
        width = qMax(width, left.size());
    width = qMin<qsizetype>(width, 30);
    const qsizetype textWidth = qMax<qsizetype>(79 - 4 - width, 30);
    QString out;
    for (const auto& [left, right] : rows) {
        QString line = QStringLiteral("  ") + left;
        QStringList words = right.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A syntax wider than the capped column goes on a line of its own, and its description
        // starts on the next line under a blank left column.
        if (left.size() > width) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        QString text;
        bool first = true;
        // The first line of a row carries the padded syntax, continuation lines carry blanks of
        // the same width. flush runs once even with no words, so an empty description still prints
        // the syntax.
        const auto flush = [&] {
            out += (first ? line.leftJustified(width + 2) : QString(width + 2, QLatin1Char(' '))) + QStringLiteral("  ")
                   + text + QLatin1Char('\n');
            first = false;
            text.clear();
        };
        for (const QString& w : words) {
            // Greedy wrapping: a word is never split, so a word longer than textWidth sits alone
            // on an overlong line.
            if (!text.isEmpty() && text.size() + 1 + w.size() > textWidth)
                flush();
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + w;
        }
        flush();
    }
    return out;
}

// The text broken into lines of at most 79 characters.
QString wrapped(const QString& text)
{
    // Splits on spaces only, so runs of spaces collapse and an embedded newline stays inside its
    // word; the result has no trailing newline.
    QString out, line;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + w.size() > 79) {
            out += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + w;
    }
    return out + line;
}

} // namespace

QString Version()
{
    return QStringLiteral(VARNEL_BUILD_VERSION);
}

QString MessageLanguage()
{
    // The first non-empty variable decides, whatever its value: LC_ALL=C with LANG=de_DE gives
    // "en". A value such as "de_AT.UTF-8" gives "de" through the prefix test.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString v = qEnvironmentVariable(name);
        if (!v.isEmpty())
            return v.startsWith(QLatin1String("de")) ? QStringLiteral("de") : QStringLiteral("en");
    }
    return QStringLiteral("en");
}

QString Text(const char* english)
{
    // The environment is read again on every call, so no language is cached.
    const QString key = QString::fromUtf8(english);
    if (MessageLanguage() == QLatin1String("de"))
        return germanTexts().value(key, key);
    return key;
}

QString OsReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

void PrintError(const QString& program, const QString& text)
{
    QTextStream(stderr) << program << ": " << text << '\n';
}

std::optional<QString> SerialOpenProblem(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a modem line and O_NOCTTY keeps the device from
    // becoming the controlling terminal; the descriptor is closed right after the isatty test, so
    // a regular file that opens is still reported.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const bool tty = ::isatty(fd);
        ::close(fd);
        if (!tty)
            return Text("%1 is not a serial device").arg(path);
        return std::nullopt;
    }
    // errno is saved at once, before the Text() calls below can change it.
    const int err = errno;
    QString advice;
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        advice = Text("No such device: is the read-out station plugged in? The ports present are listed by "
                      "'ls /dev/serial/by-id/'.");
        break;
    case EACCES:
    case EPERM:
        advice = Text("No permission: install the package's udev rule (then unplug and plug in the station) or "
                      "add yourself to the group 'dialout' (sudo adduser $USER dialout, then log in again).");
        break;
    case EBUSY:
        advice = Text("Another program uses the device: close it (e.g. another station window) and try again.");
        break;
    default:
        advice = Text("Check the device path.");
    }
    // Example: "cannot open the serial device /dev/ttyUSB0: Permission denied. No permission: …",
    // with the OS reason in the middle and the advice for that errno after it.
    return Text("cannot open the serial device %1: %2.").arg(path, OsReason(err)) + QLatin1Char(' ') + advice;
}

void QuitOnTerminationSignals(std::function<void()> onSignalFn)
{
    // A second call returns here because the read end is already set, so handlers and notifier are
    // installed once.
    if (wakePipe[0] >= 0 || ::pipe2(wakePipe, O_CLOEXEC) != 0)
        return;
    // Parented to the application object, so QCoreApplication must exist before this call; the
    // notifier lives as long as that object.
    auto* n = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    // Each activation drains one byte; several signals that arrive before the loop runs leave
    // several bytes, and each byte leads to its own activation and its own call of fn.
    QObject::connect(n, &QSocketNotifier::activated, QCoreApplication::instance(), [fn = std::move(onSignalFn)] {
        char c;
        (void)!::read(wakePipe[0], &c, 1);
        if (fn)
            fn();
        else
            QCoreApplication::quit();
    });
    // sigaction replaces the disposition even when the shell started the program with these
    // signals ignored; SA_RESTART lets system calls interrupted by a signal resume instead of
    // failing with EINTR.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe, such as output piped into head, fails with
    // EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

Parser::Parser(const QString& command, const QString& description)
    : command_(command), description_(description)
{
    // Single-dash words are read as long options, so "-help" means "--help" rather than a bundle
    // of letters.
    setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // This calls Parser::addOption, so help and version enter options_ first and lead the options
    // list in the help.
    addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")));
    addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                 QStringLiteral("Show the version and exit.")));
}

bool Parser::addOption(const QCommandLineOption& option)
{
    // A value-taking option of the same name replaces the plain --version.
    for (const QString& n : option.names()) {
        // Any shared name refuses the new option: the one added first stays, and the refused one
        // never reaches QCommandLineParser.
        for (qsizetype i = 0; i < options_.size(); ++i) {
            if (options_[i].names().contains(n))
                return false;
        }
    }
    options_ << option;
    return QCommandLineParser::addOption(option);
}

bool Parser::addOptions(const QList<QCommandLineOption>& options)
{
    bool ok = true;
    for (const QCommandLineOption& o : options)
        ok = addOption(o) && ok;
    return ok;
}

void Parser::addPositionalArgument(const QString& name, const QString& description, const QString& syntax)
{
    // positional_ feeds the Arguments table in the help and positionalSyntax_ the usage line; the
    // syntax falls back to the name.
    positional_ << std::pair{name, description};
    positionalSyntax_ << (syntax.isEmpty() ? name : syntax);
    QCommandLineParser::addPositionalArgument(name, description, syntax);
}

void Parser::AddValueAlias(const QString& from, const QString& to, std::function<bool(const QString&)> isValue)
{
    // Aliases are applied in Run in the order they were added.
    aliases_ << Alias{from, to, std::move(isValue)};
}

QString Parser::HelpText() const
{
    QString out = QStringLiteral("Usage: ") + command_ + QStringLiteral(" [OPTIONS]");
    for (const QString& s : positionalSyntax_)
        out += QLatin1Char(' ') + s;
    out += QLatin1Char('\n');
    if (!description_.isEmpty())
        out += QLatin1Char('\n') + wrapped(description_) + QLatin1Char('\n');
    if (!positional_.isEmpty())
        out += QStringLiteral("\nArguments:\n") + table(positional_);
    QList<std::pair<QString, QString>> rows;
    for (const QCommandLineOption& o : options_) {
        // Hidden options are left out; defaults are appended, for example " Default: 9600."
        if (o.flags() & QCommandLineOption::HiddenFromHelp)
            continue;
        QString text = o.description();
        if (!o.defaultValues().isEmpty())
            text += QStringLiteral(" Default: ") + o.defaultValues().join(QLatin1Char(',')) + QLatin1Char('.');
        rows << std::pair{optionSyntax(o), text};
    }
    out += QStringLiteral("\nOptions:\n") + table(rows);
    if (!footer_.isEmpty())
        out += QLatin1Char('\n') + footer_ + (footer_.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"));
    return out;
}

int Parser::UsageError(const QString& text) const
{
    QTextStream err(stderr);
    err << command_ << ": " << text << '\n';
    err << "Usage: " << command_ << " [OPTIONS]";
    for (const QString& s : positionalSyntax_)
        err << ' ' << s;
    err << '\n' << Text("Try '%1 --help' for more information.").arg(command_) << '\n';
    return kUsage;
}

int Parser::Failure(const QString& text) const
{
    PrintError(command_, text);
    return kFailure;
}

std::optional<int> Parser::Run(const QStringList& argsIn)
{
    QStringList args;
    // Example, alias from "baud" to "rate": "--baud=9600" becomes "--rate=9600"; "--baud 9600"
    // becomes "--rate 9600" only when isValue("9600") holds. Each alias is tested against the
    // already rewritten argument, and only the two-dash spelling is matched.
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        QString a = argsIn.at(i);
        for (const Alias& al : aliases_) {
            const QString from = QStringLiteral("--") + al.from;
            if (a.startsWith(from + QLatin1Char('='))) {
                a = QStringLiteral("--") + al.to + a.mid(from.size());
            } else if (a == from && i + 1 < argsIn.size() && al.isValue(argsIn.at(i + 1))) {
                a = QStringLiteral("--") + al.to;
            }
        }
        args << a;
        // Everything after "--" is copied unchanged, so positional arguments that look like
        // options are never rewritten.
        if (a == QLatin1String("--")) {
            args << argsIn.mid(i + 1);
            break;
        }
    }
    // parse() treats the first element as the program name, hence command_ in front.
    const bool parsed = parse(QStringList{command_} + args);
    // Help and version win over other mistakes on the same line.
    if (parsed || unknownOptionNames().isEmpty()) {
        if (isSet(QStringLiteral("help"))) {
            QTextStream(stdout) << HelpText();
            return kOk;
        }
        if (isSet(QStringLiteral("version"))) {
            // Only the first word is printed: command "varnel-tool decode-si" prints "varnel-tool"
            // followed by Version().
            QTextStream(stdout) << command_.section(QLatin1Char(' '), 0, 0) << ' ' << Version() << '\n';
            return kOk;
        }
    }
    if (!parsed) {
        if (!unknownOptionNames().isEmpty()) {
            // Only the first unknown name is reported, with one dash for a one-letter name and two
            // otherwise.
            const QString n = unknownOptionNames().first();
            return UsageError(Text("Unknown option '%1'.").arg((n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n));
        }
        // Qt's other messages name the option; say it in the user's language.
        const QString e = errorText();
        // The option name is taken between the first and last single quote of Qt's text; a message
        // in any other form is shown as Qt gives it.
        const qsizetype q1 = e.indexOf(QLatin1Char('\'')), q2 = e.lastIndexOf(QLatin1Char('\''));
        const QString opt = q1 >= 0 && q2 > q1 ? e.mid(q1 + 1, q2 - q1 - 1) : QString();
        if (e.startsWith(QLatin1String("Missing value")) && !opt.isEmpty())
            return UsageError(Text("Missing value after '%1'.").arg(QStringLiteral("--") + opt));
        if (e.startsWith(QLatin1String("Unexpected value")) && !opt.isEmpty())
            return UsageError(Text("Unexpected value after '%1'.").arg(QStringLiteral("--") + opt));
        return UsageError(e);
    }
    // When no positional arguments were declared, any positional argument is an error; when some
    // were declared, their number is not checked here.
    if (positional_.isEmpty() && !positionalArguments().isEmpty())
        return UsageError(Text("unexpected argument '%1'").arg(positionalArguments().first()));
    return std::nullopt;
}

std::optional<qint64> Parser::Int(const QString& name, qint64 min, qint64 max, bool hex) const
{
    // With hex, base 0 lets Qt take the base from a C-style prefix such as "0x". An empty or
    // absent value fails to convert and gets the same message.
    const QString text = value(name).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, hex ? 0 : 10);
    if (!ok || v < min || v > max) {
        // Example: min 1, max 255, value "300" prints "--NAME needs a number from 1 to 255, not
        // '300'". The exit code from UsageError is dropped, so the caller must return kUsage
        // itself.
        UsageError(Text("%1 needs a number from %2 to %3, not '%4'")
                       .arg(QStringLiteral("--") + name)
                       .arg(min)
                       .arg(max)
                       .arg(value(name)));
        return std::nullopt;
    }
    return v;
}

std::optional<int> RunCommandList(const QString& program, const QString& description,
                                  const QList<std::pair<QString, QString>>& commands, const QStringList& args)
{
    // The help text is built only when asked for.
    const auto help = [&] {
        QString out = QStringLiteral("Usage: ") + program + QStringLiteral(" COMMAND [OPTIONS]\n       ") + program
                      + QStringLiteral(" -h|--help | -V|--version\n\n") + wrapped(description) + QStringLiteral("\n\nCommands:\n")
                      + table(commands);
        out += QStringLiteral("\nOptions:\n")
               + table({{QStringLiteral("-h, --help"), QStringLiteral("Show this help and exit.")},
                        {QStringLiteral("-V, --version"), QStringLiteral("Show the version and exit.")}});
        out += QStringLiteral("\n'") + program + QStringLiteral(" COMMAND --help' shows the options of a command.\n");
        return out;
    };
    const auto usage = [&](const QString& text) {
        QTextStream err(stderr);
        err << program << ": " << text << '\n' << "Usage: " << program << " COMMAND [OPTIONS]\n";
        err << Text("Try '%1 --help' for more information.").arg(program) << '\n';
        return kUsage;
    };
    // The order of checks: no arguments, help, version, a known command (nothing returned, so the
    // caller passes the rest to that command's Parser), then an unknown option or unknown command.
    // Help and version count only as the first argument.
    if (args.isEmpty())
        return usage(Text("a command is needed"));
    const QString first = args.first();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        QTextStream(stdout) << help();
        return kOk;
    }
    if (first == QLatin1String("-V") || first == QLatin1String("--version")) {
        QTextStream(stdout) << program << ' ' << Version() << '\n';
        return kOk;
    }
    // An exact, case-sensitive match against the command names in the table.
    for (const auto& [name, summary] : commands)
        if (name == first)
            return std::nullopt;
    if (first.startsWith(QLatin1Char('-')))
        return usage(Text("Unknown option '%1'.").arg(first));
    return usage(Text("unknown command '%1'").arg(first));
}

} // namespace Cli
