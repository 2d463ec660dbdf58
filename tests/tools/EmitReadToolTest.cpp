// varnel-tool read --system emit against varnel-sim emit: both real programs.

#include "support/SimProcess.h"
#include "support/ToolRun.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// `varnel-tool read --system emit` on the simulator's port, run to its end.
ToolRun ReadFrom(const SimProcess& sim, const QStringList& args)
{
    // Builds "read --system emit --port <simulator link>" and appends the test's own arguments
    // after it.
    return RunTool(QStringList{QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("emit"),
                               QStringLiteral("--port"), sim.Link()}
                   + args);
}

} // namespace

TEST(EmitReadTool, CardsFromEachFamily)
{
    // Each Emit type gets its own simulator with the same two cards. The first --card carries a
    // description after its number, and the second carries only a number.
    for (const char* typ : {"1", "2", "5"}) {
        SimProcess sim;
        ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QLatin1String(typ), QStringLiteral("--interval-ms"),
                                   QStringLiteral("200"), QStringLiteral("--card"), QStringLiteral("208560:27:14:0/0,31/168"),
                                   QStringLiteral("--card"), QStringLiteral("206853")}));
        // The run must end with exit 0 and exactly two lines, one per card, in the order the
        // simulator sends them.
        const ToolRun run = ReadFrom(sim, {QStringLiteral("--emit-type"), QLatin1String(typ), QStringLiteral("--count"),
                                           QStringLiteral("2"), QStringLiteral("--timeout"), QStringLiteral("15")});
        const auto& lines = run.lines;
        EXPECT_EQ(run.exitCode, 0) << typ;
        ASSERT_EQ(lines.size(), 2) << typ;
        const QJsonObject first = lines[0][QStringLiteral("card")].toObject();
        EXPECT_EQ(first[QStringLiteral("ChipNr")].toInt(), 208560) << typ;
        // emTyp in the card must equal the type the read was made with.
        EXPECT_EQ(first[QStringLiteral("emTyp")].toInt(), QByteArray(typ).toInt());
        EXPECT_EQ(first[QStringLiteral("Posten")].toArray().size(), 2) << typ;
        EXPECT_EQ(lines[1][QStringLiteral("card")].toObject()[QStringLiteral("ChipNr")].toInt(), 206853) << typ;
    }
}

TEST(EmitReadTool, WrongEmitagKindIsRefused)
{
    SimProcess sim;
    // The simulator runs type 5 with kind ETS, which the tool refuses: exit 1 and a single error
    // line with this exact text.
    ASSERT_TRUE(sim.StartEmit({QStringLiteral("--type"), QStringLiteral("5"), QStringLiteral("--kind"), QStringLiteral("ETS")}));
    const ToolRun run = ReadFrom(sim, {QStringLiteral("--emit-type"), QStringLiteral("5"), QStringLiteral("--timeout"),
                                       QStringLiteral("3")});
    const auto& lines = run.lines;
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0][QStringLiteral("error")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!"));
}
