/*
 * Helpers every subcommand uses: event lines on stdout, usage and failure errors with distinct
 * exit codes, building and parsing the option list and running the event loop.
 */
#include "SimOptions.h"

#include "SimPacer.h"
#include "SimPty.h"

#include "platform/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

void SimPrintLine(const QString& line)
{
    // Flushing after each line lets a script reading the pipe see every event as soon as it
    // happens, not when a buffer fills.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int SimFail(const QString& command, const QString& text)
{
    QTextStream(stderr) << "varnel-sim " << command << ": " << text << "\n";
    // Usage errors print directly and return Cli::kUsage; SimFailure below goes through
    // Cli::PrintError and returns Cli::kFailure instead.
    return Cli::kUsage;
}

int SimFailure(const QString& command, const QString& text)
{
    Cli::PrintError(QStringLiteral("varnel-sim ") + command, text);
    return Cli::kFailure;
}

QList<QCommandLineOption> SimOptionList(const QList<QCommandLineOption>& head, const QString& intervalHelp,
                                        const QString& stationHelp, const QList<QCommandLineOption>& tail)
{
    // --link comes first and has no default, so SimParse can tell whether it was given; the line
    // options below default to 1000, 1, 0 and 0.
    QList<QCommandLineOption> all{
        {QStringLiteral("link"),
         QStringLiteral("Symlink to create for the device side (required). The path must not exist; the simulator "
                        "removes the link when it ends."),
         QStringLiteral("PATH")}};
    all << head;
    all << QCommandLineOption(QStringLiteral("interval-ms"), intervalHelp, QStringLiteral("N"), QStringLiteral("1000"))
        << QCommandLineOption(QStringLiteral("repeat"), QStringLiteral("Run the card list K times."),
                              QStringLiteral("K"), QStringLiteral("1"))
        << QCommandLineOption(QStringLiteral("wire-baud"),
                              QStringLiteral("Pace bytes at this rate in baud (10 bits a byte); 0 = as fast as possible."),
                              QStringLiteral("N"), QStringLiteral("0"))
        << QCommandLineOption(QStringLiteral("station-ms"), stationHelp, QStringLiteral("N"), QStringLiteral("0"));
    all << tail;
    return all;
}

std::optional<int> SimParse(Cli::Parser& p, const QStringList& args, const QString& stdinHelp)
{
    p.SetHelpFooter(stdinHelp);
    if (const auto done = p.Run(args))
        return done;
    // Reached only when Run handled neither --help nor --version; a missing --link becomes a usage
    // error with its exit code.
    if (!p.isSet(QStringLiteral("link")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--link PATH")));
    return std::nullopt;
}

bool SimIntOption(const QCommandLineParser& p, const char* name, int& out)
{
    bool ok = false;
    out = p.value(QLatin1String(name)).toInt(&ok);
    return ok;
}

bool SimReadLineOptions(const QCommandLineParser& p, SimLineOptions& out)
{
    // Evaluation stops at the first option that is not a number; the range checks run only after
    // all four parsed, so "--repeat 0" parses as a number yet fails here.
    return SimIntOption(p, "interval-ms", out.interval) && SimIntOption(p, "repeat", out.repeat)
        && SimIntOption(p, "wire-baud", out.baud) && SimIntOption(p, "station-ms", out.stationMs)
        && out.interval >= 0 && out.repeat >= 1 && out.baud >= 0 && out.stationMs >= 0;
}

int SimRunLoop(SimPty& pty, SimPacer& pacer)
{
    SimPrintLine(QStringLiteral("READY ") + pty.LinkPath());
    const int rc = QCoreApplication::exec();
    // The pacer gets up to 2 s to write what is still queued before the pty gets its own 2 s, so
    // the last replies reach the line before it closes.
    pacer.Flush(std::chrono::milliseconds(2000));
    pty.Drain(std::chrono::milliseconds(2000));
    pty.Close();
    return rc;
}
