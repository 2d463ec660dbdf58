#include "Subcommands.h"

#include <QCoreApplication>
#include <QTextStream>

std::map<QString, Subcommand>& SubcommandTable()
{
    static std::map<QString, Subcommand> table;
    return table;
}

int RunSubcommandTool(int argc, char** argv, const QString& toolName)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QTextStream err(stderr);
    if (args.isEmpty() || !SubcommandTable().count(args.first())) {
        if (!args.isEmpty() && args.first() != QLatin1String("--help"))
            err << toolName << ": unknown command '" << args.first() << "'\n";
        err << "usage: " << toolName << " COMMAND [OPTIONS]\ncommands:\n";
        for (const auto& [name, sub] : SubcommandTable())
            err << "  " << name << "  " << sub.summary << "\n";
        return 2;
    }
    const QString name = args.takeFirst();
    return SubcommandTable()[name].run(args);
}
