// `varnel-tool si-clock`: reads a SPORTident station's clock against the
// PC's, or sets it.

#include "SiStationSession.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "chip/si/SiClock.h"

#include "platform/CommandLine.h"

#include <QJsonObject>

#include <cmath>

namespace {

// Formats a station day value as local text. The station time is shown to the second and the PC
// time with milliseconds.
QString text(double value, bool ms)
{
    return si::FromDateTimeValue(value).toString(ms ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int runSiClock(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool si-clock"),
                  QStringLiteral("Reads a SPORTident station's clock against the PC's (difference in seconds), or sets "
                                 "it. One JSON line."));
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("Serial device of the station (required)."), QStringLiteral("PATH")},
        {QStringLiteral("set"), QStringLiteral("Set the clock: now, or local time as \"YYYY-MM-DD hh:mm:ss\"."),
         QStringLiteral("TIME")},
    });
    if (const auto done = p.Run(args))
        return *done;
    if (!p.isSet(QStringLiteral("port")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--port PATH")));
    // -1 stands for "now" and is passed to SetTime unchanged when --set is now.
    double target = -1;
    const QString set = p.value(QStringLiteral("set"));
    if (p.isSet(QStringLiteral("set")) && set != QLatin1String("now")) {
        // Only this exact pattern parses; anything else yields an invalid time and a usage error.
        // The year must also lie in 2000..2089.
        const QDateTime t = QDateTime::fromString(set, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2089)
            return p.UsageError(QStringLiteral("--set needs now or \"YYYY-MM-DD hh:mm:ss\" (years 2000..2089)"));
        target = si::ToDateTimeValue(t);
    }

    SiStationSession s;
    if (!s.Open(p.value(QStringLiteral("port")), p.Command()))
        return 1;
    TSITreiber& d = s.Driver();
    const bool ext = s.Daten().IsBS7Posten;
    if (p.isSet(QStringLiteral("set"))) {
        if (!s.Run([&] { d.SetTime(target, 'M', ext); }))
            return 1;
        // time echoes the user's text, or "now". pc is the PC clock read after the station was
        // set.
        PrintJsonLine(QJsonObject{{QStringLiteral("clockSet"),
                                   QJsonObject{{QStringLiteral("time"), target < 0 ? QStringLiteral("now") : set},
                                               {QStringLiteral("pc"), text(si::ToDateTimeValue(QDateTime::currentDateTime()), true)}}}});
        return 0;
    }
    double station = 0, pc = 0;
    if (!s.Run([&] { d.Checktime(station, pc, 'M', ext); }))
        return 1;
    // The values are in days; multiplying by 86400 gives seconds, which are then rounded to
    // milliseconds. Example: 0.0000125 days gives 1.08 s. A positive value means the station's
    // clock is ahead of the PC.
    const double diff = std::round((station - pc) * 86400.0 * 1000.0) / 1000.0;
    PrintJsonLine(QJsonObject{{QStringLiteral("clock"),
                               QJsonObject{{QStringLiteral("station"), text(station, false)},
                                           {QStringLiteral("pc"), text(pc, true)},
                                           {QStringLiteral("differenceSeconds"), diff}}}});
    return 0;
}

// Registers the subcommand under the name si-clock.
const SubcommandRegistration reg(QStringLiteral("si-clock"), QStringLiteral("read or set a SPORTident station's clock"),
                                 &runSiClock);

} // namespace
