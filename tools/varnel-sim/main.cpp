/*
 * Starts varnel-sim: RunSubcommandTool gets the arguments, the program name and the help text, and
 * its result is the exit code.
 */
#include "Subcommands.h"

int main(int argc, char** argv)
{
    return RunSubcommandTool(argc, argv, QStringLiteral("varnel-sim"),
                             QStringLiteral("Plays a read-out station on a pseudo-terminal, for tests, demonstrations and "
                                            "trying the station without hardware. The device side is reached through "
                                            "the symlink given with --link."));
}
