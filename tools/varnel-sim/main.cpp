#include "Subcommands.h"

int main(int argc, char** argv)
{
    return RunSubcommandTool(argc, argv, QStringLiteral("varnel-sim"));
}
