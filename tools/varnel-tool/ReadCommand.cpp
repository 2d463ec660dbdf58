// `varnel-tool read`: opens a real read-out station and prints every card it
// reads as one JSON line, and every error as {"error":{...}}.

#include "ReadSystems.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include "platform/CommandLine.h"

#include <QStringList>

// The function-local static is built on first use, so the registration objects in other files find
// it whatever order their static initialisation runs in.
std::map<QString, ReadRunner>& ReadSystemTable()
{
    static std::map<QString, ReadRunner> table;
    return table;
}

namespace {

// Parses the options, picks the registered runner for --system, checks that the port can be
// opened, and hands the options to that runner, whose result becomes the exit code.
int runRead(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool read"),
                  QStringLiteral("Opens a read-out station the way the station program does and prints every card it "
                                 "reads as one JSON line, and every error as {\"error\":{...}}. Each card is "
                                 "acknowledged to the station."));
    p.addOptions({
        {QStringLiteral("system"), QStringLiteral("Chip system: si or emit (required)."), QStringLiteral("NAME")},
        {QStringLiteral("port"), QStringLiteral("Serial device of the station (required)."), QStringLiteral("PATH")},
        {QStringLiteral("count"), QStringLiteral("Stop after N cards; 0 = no limit."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("timeout"), QStringLiteral("Stop after S seconds without a card."), QStringLiteral("S"),
         QStringLiteral("30")},
        {QStringLiteral("emit-type"), QStringLiteral("Emit reader type (0 250 reader, 1 MTR, 2 ETR, 3 RTR, 5 ECU/MTR5); "
                                                     "required with --system emit."),
         QStringLiteral("T")},
    });
    if (const auto done = p.Run(args))
        return *done;
    // The map keeps its names sorted, so the error lists the systems in that order.
    QStringList systems;
    for (const auto& [system, run] : ReadSystemTable())
        systems << system;
    const QString system = p.value(QStringLiteral("system"));
    const auto it = ReadSystemTable().find(system);
    if (it == ReadSystemTable().end())
        return p.UsageError(QStringLiteral("--system must be one of: %1").arg(systems.join(QStringLiteral(", "))));
    if (!p.isSet(QStringLiteral("port")))
        return p.UsageError(Cli::Text("%1 is required").arg(QStringLiteral("--port PATH")));
    ReadOptions o;
    o.port = p.value(QStringLiteral("port"));
    // --timeout is parsed only when --count passed, so a bad --count does not also trigger a
    // second complaint; either one failing ends with the usage code.
    const auto count = p.Int(QStringLiteral("count"), 0, 1000000);
    const auto timeout = count ? p.Int(QStringLiteral("timeout"), 1, 86400) : std::nullopt;
    if (!count || !timeout)
        return Cli::kUsage;
    o.count = int(*count);
    o.timeoutS = int(*timeout);
    // Without --emit-type, emitType keeps -1, and the runner for a system that needs it rejects
    // that value.
    if (p.isSet(QStringLiteral("emit-type"))) {
        const auto type = p.Int(QStringLiteral("emit-type"), 0, 5);
        if (!type)
            return Cli::kUsage;
        o.emitType = int(*type);
    }
    // A problem with the port is reported here, before any driver is built.
    if (const auto problem = Cli::SerialOpenProblem(o.port))
        return p.Failure(*problem);
    return it->second(o);
}

// This namespace-scope object adds "read" to the subcommands during static initialisation.
const SubcommandRegistration reg(QStringLiteral("read"), QStringLiteral("read cards from a station as JSON lines"),
                                 &runRead);

} // namespace
