#pragma once
// Subcommands of a multi-command tool register themselves by name, so each
// lives in its own file and the dispatcher knows none of them.
//
//   static const SubcommandRegistration reg("decode-si", "decode a card image", &runDecodeSi);

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

// Arguments as given after the subcommand name; returns the exit code.
using SubcommandFn = std::function<int(const QStringList& args)>;

struct Subcommand {
    QString summary;
    SubcommandFn run;
};

std::map<QString, Subcommand>& SubcommandTable();

struct SubcommandRegistration {
    SubcommandRegistration(const QString& name, const QString& summary, SubcommandFn fn)
    {
        SubcommandTable()[name] = Subcommand{summary, std::move(fn)};
    }
};

// Runs the subcommand named by argv[1] on a QCoreApplication; answers
// --help and --version and prints usage for an unknown or missing name.
int RunSubcommandTool(int argc, char** argv, const QString& toolName, const QString& description);
