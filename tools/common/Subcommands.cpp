/*
 * Builds the tool's command line from the name-keyed table that every SubcommandRegistration
 * fills, then runs the chosen entry's function with the arguments after its name.
 */
#include "Subcommands.h"

#include "platform/CommandLine.h"

#include <QCoreApplication>

std::map<QString, Subcommand>& SubcommandTable()
{
    // A function-local static is built on its first call, so registrations that run during static
    // initialization in other files find it ready.
    static std::map<QString, Subcommand> table;
    return table;
}

int RunSubcommandTool(int argc, char** argv, const QString& toolName, const QString& description)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(toolName);
    QCoreApplication::setApplicationVersion(Cli::Version());
    QStringList args = app.arguments();
    args.removeFirst();
    QList<std::pair<QString, QString>> commands;
    for (const auto& [name, sub] : SubcommandTable())
        commands << std::pair{name, sub.summary};
    if (const auto done = Cli::RunCommandList(toolName, description, commands, args))
        return *done;
    const QString name = args.takeFirst();
    return SubcommandTable()[name].run(args);
}
