#pragma once
// What every `varnel-sim` subcommand shares: its output lines, its errors, the
// options of the simulated line and the run loop around the pty.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;
namespace Cli {
class Parser;
}
class SimPacer;
class SimPty;

// One line per event on stdout, flushed at once: tests and scripts read it live.
void SimPrintLine(const QString& line);

// Reports a usage error of `varnel-sim COMMAND` on stderr; returns the exit code.
int SimFail(const QString& command, const QString& text);
// Reports a failure (a file, the pty) on stderr; returns the exit code.
int SimFailure(const QString& command, const QString& text);

// The option list of a subcommand: --link, then `head`, the line options
// (interval-ms, repeat, wire-baud, station-ms), then `tail`.
QList<QCommandLineOption> SimOptionList(const QList<QCommandLineOption>& head, const QString& intervalHelp,
                                        const QString& stationHelp, const QList<QCommandLineOption>& tail);

// Parses `args`, answers --help (with the stdin commands) and --version and
// insists on --link. Returns the exit code when the subcommand is done
// already, nothing otherwise.
std::optional<int> SimParse(Cli::Parser& p, const QStringList& args, const QString& stdinHelp);

// An integer option; false when it is not a number.
bool SimIntOption(const QCommandLineParser& p, const char* name, int& out);

struct SimLineOptions {
    int interval = 0;   // ms before each card
    int repeat = 1;     // runs of the card list
    int baud = 0;       // pacing of the bytes, 0 = as fast as possible
    int stationMs = 0;  // reaction time before each answer
};

// Reads the line options; false when one is not a number or out of range.
bool SimReadLineOptions(const QCommandLineParser& p, SimLineOptions& out);

// Announces the pty, runs the event loop and lets the last bytes out.
int SimRunLoop(SimPty& pty, SimPacer& pacer);
