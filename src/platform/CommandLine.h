#pragma once
// What every program of the station shares on its command line: -h/--help on
// stdout, -V/--version with the one version of the build, usage errors on
// stderr with exit code 2, failures with exit code 1, and error texts in the
// user's language (from LC_ALL, LC_MESSAGES or LANG; English otherwise).

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Cli {

// Exit codes, the same in every program.
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// The version of this build, e.g. "1.2.0".
QString Version();

// "de" or "en": the language for messages, from the environment.
QString MessageLanguage();
// The text in the user's language; texts without a translation stay English.
// %1... placeholders are kept for .arg().
QString Text(const char* english);

// The operating system's reason for errno `err`.
QString OsReason(int err);

// Prints "<program>: text" on stderr.
void PrintError(const QString& program, const QString& text);

// Why a serial device cannot be opened and what to do about it, in the
// user's language; nothing when it opens. Opening does not change the line.
std::optional<QString> SerialOpenProblem(const QString& path);

// Quits the application's event loop on SIGINT, SIGTERM and SIGHUP (also when
// the shell started the program with those ignored). With `onSignal` set,
// that is called instead of quitting, on the event loop.
void QuitOnTerminationSignals(std::function<void()> onSignal = {});

// A command-line parser that knows its program (and subcommand) name and
// formats its own help. Adds -h/--help and -V/--version.
class Parser : public QCommandLineParser {
public:
    // `command` as the user types it: "varnel-tool decode-si".
    Parser(const QString& command, const QString& description);

    // Hide the base versions so that the help lists every option.
    bool addOption(const QCommandLineOption& option);
    bool addOptions(const QList<QCommandLineOption>& options);
    void addPositionalArgument(const QString& name, const QString& description, const QString& syntax = QString());

    // An old spelling: `--from VALUE` is read as `--to VALUE` when the next
    // argument is a value that `isValue` accepts (and `--from=VALUE` always);
    // alone, `--from` keeps its own meaning.
    void AddValueAlias(const QString& from, const QString& to, std::function<bool(const QString&)> isValue);
    // Text after the options in the help (e.g. commands read from stdin).
    void SetHelpFooter(const QString& text) { footer_ = text; }

    // Parses `args` (without the program name). Answers --help and --version
    // and reports parse errors; returns the exit code then, nothing when the
    // program goes on.
    std::optional<int> Run(const QStringList& args);

    QString HelpText() const;
    const QString& Command() const { return command_; }

    // Prints "command: text", the usage line and a hint on stderr; returns 2.
    int UsageError(const QString& text) const;
    // Prints "command: text" on stderr; returns 1.
    int Failure(const QString& text) const;

    // The integer value of option `name` within [min, max] (decimal, or
    // 0x... with `hex`). A missing, non-numeric or out-of-range value gives a
    // usage message and nothing.
    std::optional<qint64> Int(const QString& name, qint64 min, qint64 max, bool hex = false) const;

private:
    struct Alias {
        QString from, to;
        std::function<bool(const QString&)> isValue;
    };
    QString command_;
    QString description_;
    QString footer_;
    QList<QCommandLineOption> options_;
    QList<std::pair<QString, QString>> positional_;
    QStringList positionalSyntax_;
    QList<Alias> aliases_;
};

// For programs with subcommands: help, version and usage around the table of
// commands. Returns the exit code when the arguments name no command (help,
// version, a usage error); nothing otherwise.
std::optional<int> RunCommandList(const QString& program, const QString& description,
                                  const QList<std::pair<QString, QString>>& commands, const QStringList& args);

} // namespace Cli
