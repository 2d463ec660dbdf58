// `varnel-tool read`: opens a real read-out station and prints every card it
// reads as one JSON line, and every error as {"error":{...}}.

#include "ReadSystems.h"
#include "Subcommands.h"
#include "ToolOutput.h"

#include <QCommandLineParser>
#include <QStringList>

std::map<QString, ReadRunner>& ReadSystemTable()
{
    static std::map<QString, ReadRunner> table;
    return table;
}

namespace {

int runRead(const QStringList& args)
{
    const QString name = QStringLiteral("read");
    QCommandLineParser p;
    p.addOptions({
        {QStringLiteral("system"), QStringLiteral("Chip system."), QStringLiteral("NAME")},
        {QStringLiteral("port"), QStringLiteral("Serial device."), QStringLiteral("PATH")},
        {QStringLiteral("count"), QStringLiteral("Stop after N cards."), QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("timeout"), QStringLiteral("Stop after S seconds without a card."), QStringLiteral("S"),
         QStringLiteral("30")},
        {QStringLiteral("emit-type"), QStringLiteral("Emit reader type (0 250 reader, 1 MTR, 2 ETR, 3 RTR, 5 ECU/MTR5)."),
         QStringLiteral("T"), QStringLiteral("-1")},
    });
    if (!p.parse(QStringList{name} + args))
        return UsageError(name, p.errorText());
    QStringList systems;
    for (const auto& [system, run] : ReadSystemTable())
        systems << system;
    const QString system = p.value(QStringLiteral("system"));
    const auto it = ReadSystemTable().find(system);
    if (it == ReadSystemTable().end())
        return UsageError(name, QStringLiteral("--system must be one of: %1").arg(systems.join(QStringLiteral(", "))));
    if (!p.isSet(QStringLiteral("port")))
        return UsageError(name, QStringLiteral("--port PATH is required"));
    ReadOptions o;
    o.port = p.value(QStringLiteral("port"));
    bool okC = false, okT = false;
    o.count = p.value(QStringLiteral("count")).toInt(&okC);
    o.timeoutS = p.value(QStringLiteral("timeout")).toInt(&okT);
    o.emitType = p.value(QStringLiteral("emit-type")).toInt();
    if (!okC || !okT || o.count < 0 || o.timeoutS < 1)
        return UsageError(name, QStringLiteral("--count and --timeout need positive numbers"));
    return it->second(o);
}

const SubcommandRegistration reg(QStringLiteral("read"), QStringLiteral("read cards from a station as JSON lines"),
                                 &runRead);

} // namespace
