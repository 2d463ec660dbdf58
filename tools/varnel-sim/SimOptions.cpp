#include "SimOptions.h"

#include "SimPacer.h"
#include "SimPty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

void SimPrintLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int SimFail(const QString& command, const QString& text)
{
    QTextStream(stderr) << "varnel-sim " << command << ": " << text << "\n";
    return 2;
}

QList<QCommandLineOption> SimOptionList(const QList<QCommandLineOption>& head, const QString& intervalHelp,
                                        const QString& stationHelp, const QList<QCommandLineOption>& tail)
{
    QList<QCommandLineOption> all{
        {QStringLiteral("link"), QStringLiteral("Symlink to create for the device side."), QStringLiteral("PATH")}};
    all << head;
    all << QCommandLineOption(QStringLiteral("interval-ms"), intervalHelp, QStringLiteral("N"), QStringLiteral("1000"))
        << QCommandLineOption(QStringLiteral("repeat"), QStringLiteral("Run the card list K times."),
                              QStringLiteral("K"), QStringLiteral("1"))
        << QCommandLineOption(QStringLiteral("wire-baud"), QStringLiteral("Pace bytes at this baud rate (10 bits a byte)."),
                              QStringLiteral("N"), QStringLiteral("0"))
        << QCommandLineOption(QStringLiteral("station-ms"), stationHelp, QStringLiteral("N"), QStringLiteral("0"));
    all << tail;
    return all;
}

std::optional<int> SimParse(QCommandLineParser& p, const QString& command, const QStringList& args,
                            const QString& stdinHelp)
{
    if (!p.parse(QStringList{QStringLiteral("varnel-sim ") + command} + args))
        return SimFail(command, p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        SimPrintLine(p.helpText());
        SimPrintLine(stdinHelp);
        return 0;
    }
    if (!p.isSet(QStringLiteral("link")))
        return SimFail(command, QStringLiteral("--link PATH is required"));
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
    return SimIntOption(p, "interval-ms", out.interval) && SimIntOption(p, "repeat", out.repeat)
        && SimIntOption(p, "wire-baud", out.baud) && SimIntOption(p, "station-ms", out.stationMs)
        && out.interval >= 0 && out.repeat >= 1 && out.baud >= 0 && out.stationMs >= 0;
}

int SimRunLoop(SimPty& pty, SimPacer& pacer)
{
    SimPrintLine(QStringLiteral("READY ") + pty.LinkPath());
    const int rc = QCoreApplication::exec();
    pacer.Flush(std::chrono::milliseconds(2000));
    pty.Close();
    return rc;
}
