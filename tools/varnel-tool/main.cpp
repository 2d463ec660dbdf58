/*
 * Passes argc, argv, the tool's name and its help text to RunSubcommandTool and returns its result
 * as the exit code.
 */
#include "Subcommands.h"

int main(int argc, char** argv)
{
    return RunSubcommandTool(argc, argv, QStringLiteral("varnel-tool"),
                             QStringLiteral("Reads, decodes and manages read-out stations and their data from the command "
                                            "line. Cards, punches and errors come out as one JSON object a line on "
                                            "stdout; messages for people go to stderr."));
}
