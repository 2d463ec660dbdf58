// The command-line conventions every program of this build keeps: help on
// stdout with exit 0, one version for all, usage errors on stderr with exit 2,
// failures with exit 1 and a reason, old option spellings still understood.

#include "support/ProgramRun.h"
#include "support/ServerProcess.h"
#include "support/SiCardImages.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The locale is set only through LANG (default C). LC_ALL and LC_MESSAGES would override LANG, so
// they are removed. The display variables are removed as well, and each run is given at most 30
// seconds.
ProgramRun run(const QString& program, const QStringList& args, const QString& lang = QStringLiteral("C"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), lang);
    // The station must answer --help and --version without any display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return RunProgram(program, args, env, 30000);
}

// The station path is built from the binary folder, while the other programs' paths come from the
// support helpers.
const QString kBin = QStringLiteral(VARNEL_BINARY_DIR);
const QString kStation = kBin + QStringLiteral("/src/varnel-station");
const QString kTool = VarnelToolPath();
const QString kSim = VarnelSimPath();
const QString kServer = VarnelServerPath();

// The commands a multi-command program lists in its help.
QStringList listedCommands(const QString& program)
{
    // The help must have a line "Commands:" followed by lines indented with two spaces. The first
    // word of each indented line is a command, and the first line without that indent ends the
    // list. For example, "  read   Read cards" gives read.
    const QString help = run(program, {QStringLiteral("--help")}).out;
    QStringList names;
    const qsizetype at = help.indexOf(QStringLiteral("Commands:\n"));
    // Help without a Commands section gives an empty list, which the size check on the table then
    // catches.
    if (at < 0)
        return names;
    for (const QString& line : help.mid(at).split(QLatin1Char('\n')).mid(1)) {
        if (!line.startsWith(QStringLiteral("  ")))
            break;
        names << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return names;
}

struct Invocation {
    QString program;   // path
    QStringList words; // the subcommand, if any
    // For example, the tool path with words {read} gives "varnel-tool read", which is the name
    // expected after "Usage: ".
    QString name() const { return QFileInfo(program).fileName() + (words.isEmpty() ? QString() : QLatin1Char(' ') + words.join(QLatin1Char(' '))); }
};

QList<Invocation> everyProgramAndCommand()
{
    // First come the four programs on their own, then each command that the tool and the simulator
    // list.
    QList<Invocation> all{{kStation, {}}, {kServer, {}}, {kTool, {}}, {kSim, {}}};
    for (const QString& tool : {kTool, kSim})
        for (const QString& command : listedCommands(tool))
            all << Invocation{tool, {command}};
    return all;
}

} // namespace

TEST(CommandLine, EveryProgramAndCommandAnswersHelpVersionAndUnknownOptions)
{
    const QList<Invocation> all = everyProgramAndCommand();
    // Both tools list their commands; a help without them would shrink the table.
    ASSERT_GE(all.size(), 4 + 2 + 2);
    QString version;
    for (const Invocation& inv : all) {
        SCOPED_TRACE(inv.name().toStdString());
        // Both spellings must exit 0, print help on stdout starting with the usage line for this
        // program or command, and write nothing to stderr.
        for (const char* flag : {"--help", "-h"}) {
            const ProgramRun help = run(inv.program, inv.words + QStringList{QLatin1String(flag)});
            EXPECT_EQ(help.exitCode, 0) << flag << help.err.toStdString();
            EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: ") + inv.name())) << help.out.toStdString();
            EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        }
        for (const char* flag : {"--version", "-V"}) {
            const ProgramRun v = run(inv.program, inv.words + QStringList{QLatin1String(flag)});
            EXPECT_EQ(v.exitCode, 0) << flag;
            // The version output must be exactly two words: the program's file name and a
            // three-part number such as 1.2.3.
            const QStringList words = v.out.trimmed().split(QLatin1Char(' '));
            ASSERT_EQ(words.size(), 2) << v.out.toStdString();
            EXPECT_EQ(words[0], QFileInfo(inv.program).fileName());
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(words[1]).hasMatch());
            // The first version seen becomes the reference that every later program and command
            // must match.
            if (version.isEmpty())
                version = words[1];
            EXPECT_EQ(words[1], version) << "one version for every program";
        }
        // An unknown option is a usage error: exit 2, nothing on stdout, and stderr names the
        // option and repeats the usage line.
        const ProgramRun bad = run(inv.program, inv.words + QStringList{QStringLiteral("--no-such-option")});
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
        EXPECT_TRUE(bad.err.contains(QStringLiteral("--no-such-option"))) << bad.err.toStdString();
        EXPECT_TRUE(bad.err.contains(QStringLiteral("Usage: ") + inv.name())) << bad.err.toStdString();
    }
}

TEST(CommandLine, ToolsWithoutACommandOrWithAWrongOneAreUsageErrors)
{
    // A tool run with no command, or with an unknown one, must also end as a usage error.
    for (const QString& tool : {kTool, kSim}) {
        for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("no-such-command")}}) {
            const ProgramRun r = run(tool, args);
            EXPECT_EQ(r.exitCode, 2) << tool.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_TRUE(r.err.contains(QStringLiteral("Usage:")));
        }
    }
}

TEST(CommandLine, BadInputIsRefusedWithTheReasonAndExitCode)
{
    QTemporaryDir dir;
    const QString image = WriteImage(dir.path(), QStringLiteral("9.bin"), SyntheticImage(9, 1061511));
    // A plain one-byte file plays a port that exists but is not a serial device.
    const QString notATty = WriteImage(dir.path(), QStringLiteral("plain"), QByteArray("x"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        QString program;
        QStringList args;
        int exitCode;
        QString errContains;
    };
    // Each case gives a program, its arguments, the expected exit code and a piece of text that
    // stderr must contain. Exit code 2 marks a usage error and 1 a failure on the input.
    const QList<Case> cases{
        // An empty card image is not card 0.
        {kTool, {"decode-si", "--card-version", "9", "/dev/null"}, 1, "/dev/null is empty"},
        {kTool, {"decode-si", "--card-version", "9", missing}, 1, "No such file"},
        // A station code that does not fit the record is refused, not cut.
        {kTool, {"decode-si", "--card-version", "9", "--station-code", "99999", image}, 2, "--station-code"},
        {kTool, {"decode-si", "--card-version", "9", "--station-code", "-1", image}, 2, "--station-code"},
        {kTool, {"decode-si", "--card-version", "9", "--number", "12x", image}, 2, "--number"},
        {kTool, {"decode-si", "--card-version", "9", "--number", "5", image, image}, 2, "single IMAGE"},
        {kTool, {"decode-si", "--card-version", "11", image}, 2, "card version"},
        {kTool, {"decode-si", image}, 2, "--card-version"},
        {kTool, {"si-split", "/dev/null"}, 1, "is empty"},
        {kTool, {"replay", "--system", "emit", "--emit-type", "1", "/dev/null"}, 1, "is empty"},
        {kTool, {"replay", "--system", "emit", "--emit-type", "x", image}, 2, "--emit-type"},
        {kTool, {"read", "--system", "si", "--port", missing, "--timeout", "0"}, 2, "--timeout"},
        {kTool, {"read", "--system", "si", "--port", missing, "--count", "many"}, 2, "--count"},
        // A device that is not there: the reason and what to do.
        {kTool, {"read", "--system", "si", "--port", missing}, 1, "plugged in"},
        {kTool, {"si-station", "--port", missing}, 1, "No such file"},
        {kTool, {"si-station", "--port", notATty}, 1, "not a serial device"},
        {kServer, {"--password", "x", "--discovery-port-base", "65530"}, 2, "--discovery-port-base"},
        {kServer, {}, 2, "--password"},
        {kSim, {"si", "--link", dir.filePath("l"), "--repeat", "0"}, 2, "numeric"},
        {kStation, {"--discovery-port-base", "0"}, 2, "--discovery-port-base"},
        {kStation, {"--demo", "mtr"}, 2, "mtr"},
        {kStation, {"surplus"}, 2, "surplus"},
        // No display: a plain message instead of Qt's abort.
        {kStation, {}, 1, "xvfb-run"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.program, c.args);
        // what names the program and its arguments, so a failed check shows which case it was.
        const std::string what = (QFileInfo(c.program).fileName() + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errContains)) << what << "\n" << r.err.toStdString();
        // A refused run must print nothing on stdout. Every case in the table has a nonzero code,
        // so every case is checked here.
        if (c.exitCode != 0)
            EXPECT_TRUE(r.out.isEmpty()) << what << "\n" << r.out.toStdString();
    }
}

TEST(CommandLine, DecodeSiReadsSeveralImagesAndReportsABadOneWithoutLosingTheOthers)
{
    QTemporaryDir dir;
    const QString first = WriteImage(dir.path(), QStringLiteral("a.bin"), SyntheticImage(9, 1061511));
    // The missing file is placed between the two good images on the command line.
    const QString second = WriteImage(dir.path(), QStringLiteral("b.bin"), SyntheticImage(9, 1061512));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const ProgramRun r = run(kTool, {QStringLiteral("decode-si"), QStringLiteral("--card-version"), QStringLiteral("9"),
                                     first, missing, second});
    // One unreadable image makes the exit code 1, yet both good images are still decoded into one
    // JSON line each, in argument order.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(missing)) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"ChipNr\":1061511")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"ChipNr\":1061512")));
}

TEST(CommandLine, ErrorsSpeakTheUsersLanguage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        QString lang;
        QString errContains;
    };
    // Two English and two German locales are used, with and without an encoding suffix. The German
    // ones must give German text both for the failure and for the usage error.
    for (const Case& c : QList<Case>{{"C", "is the read-out station plugged in?"},
                                     {"en_GB.UTF-8", "is the read-out station plugged in?"},
                                     {"de_DE.UTF-8", "ist die Lesestation angeschlossen?"},
                                     {"de_AT", "ist die Lesestation angeschlossen?"}}) {
        const ProgramRun r = run(kTool, {QStringLiteral("si-station"), QStringLiteral("--port"), missing}, c.lang);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.errContains)) << c.lang.toStdString() << ": " << r.err.toStdString();
        const ProgramRun usage = run(kTool, {QStringLiteral("si-station"), QStringLiteral("--bogus")}, c.lang);
        EXPECT_EQ(usage.exitCode, 2);
        // Locales starting with de expect the German usage message; all others expect the English
        // one.
        EXPECT_TRUE(usage.err.contains(c.lang.startsWith(QLatin1String("de")) ? QStringLiteral("Unbekannte Option")
                                                                              : QStringLiteral("Unknown option")))
            << usage.err.toStdString();
    }
}

TEST(CommandLine, OldSpellingsOfRenamedOptionsStillTakeTheirValue)
{
    QTemporaryDir dir;
    const QString image = WriteImage(dir.path(), QStringLiteral("9.bin"), SyntheticImage(9, 1061511));
    const ProgramRun renamed = run(kTool, {QStringLiteral("decode-si"), QStringLiteral("--card-version"), QStringLiteral("9"), image});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();
    ASSERT_TRUE(renamed.out.contains(QStringLiteral("1061511")));
    // The old --version, whether followed by a value, joined with =, or placed after the image,
    // must act as --card-version and give exactly the renamed option's output.
    for (const QStringList& old : {QStringList{"--version", "9", image}, QStringList{"--version=9", image},
                                   QStringList{image, "--version", "9"}}) {
        const ProgramRun r = run(kTool, QStringList{QStringLiteral("decode-si")} + old);
        EXPECT_EQ(r.exitCode, 0) << old.join(' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(r.out, renamed.out);
    }
    // Without a value it is the program's version again.
    const ProgramRun v = run(kTool, {QStringLiteral("decode-si"), image, QStringLiteral("--version")});
    EXPECT_EQ(v.exitCode, 0);
    // Here --version is the last word, so the output must start with the tool's name, as in the
    // version checks.
    EXPECT_TRUE(v.out.startsWith(QStringLiteral("varnel-tool ")));
}
