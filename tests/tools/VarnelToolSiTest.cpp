// The command-line tool's SPORTident subcommands as a user runs them.

#include "support/SiCardImages.h"
#include "support/SimProcess.h"
#include "support/ToolRun.h"

#include "support/Recorders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Writes a synthetic version-10 image with three punches, decodes it with decode-si and checks the
// one JSON line the tool prints.
TEST(VarnelToolSi, DecodeSiPrintsTheCard)
{
    QTemporaryDir dir;
    const QString img = WriteImage(dir.path(), QStringLiteral("c.bin"), SyntheticImage(10, 8132278, 3));
    // --number is given here, while the SICard 5 case below leaves it out, so that number must
    // come from the image itself.
    const ToolRun r = RunTool({QStringLiteral("decode-si"), QStringLiteral("--version"), QStringLiteral("10"),
                           QStringLiteral("--number"), QStringLiteral("8132278"), img});
    // The tool's stderr is attached to the failure, so a non-zero exit shows why.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject c = r.lines[0];
    EXPECT_EQ(c[QStringLiteral("ChipNr")].toInt(), 8132278);
    EXPECT_EQ(c[QStringLiteral("SCVersion")].toInt(), 10);
    EXPECT_EQ(c[QStringLiteral("PointerOK")].toBool(), true);
    // The image was built with three punches, so exactly three entries must come back.
    const QJsonArray posten = c[QStringLiteral("Posten")].toArray();
    ASSERT_EQ(posten.size(), 3);
    EXPECT_EQ(posten[0].toObject()[QStringLiteral("CodeNr")].toInt(), 31);
    EXPECT_EQ(posten[2].toObject()[QStringLiteral("CodeZeit")].toInt(), 3600300);
    // Only the presence of these keys is checked, not their values.
    for (const char* key : {"StartNr", "SNrKarte", "DatenSIKartenNr", "SNrSerie", "QuellCodeNr", "PostenZeiger",
                            "ClearStempel", "CHeckStempel", "StartStempel", "ZielStempel", "LastpostenStempel",
                            "Nachname", "Vorname"})
        EXPECT_TRUE(c.contains(QLatin1String(key))) << key;

    // SICard 5 without a number: the number from memory; 36 punches at most.
    const QString si5 = WriteImage(dir.path(), QStringLiteral("5.bin"), SyntheticImage(5, 304243, 3));
    const ToolRun r5 = RunTool({QStringLiteral("decode-si"), QStringLiteral("--version"), QStringLiteral("5"), si5});
    ASSERT_EQ(r5.lines.size(), 1);
    EXPECT_EQ(r5.lines[0][QStringLiteral("ChipNr")].toInt(), 304243);
    EXPECT_EQ(r5.lines[0][QStringLiteral("Posten")].toArray().size(), 3);

    // Version 11 with a readable image exits 2, the usage-error code that the next comment sets
    // apart from 1.
    EXPECT_EQ(RunTool({QStringLiteral("decode-si"), QStringLiteral("--version"), QStringLiteral("11"), si5}).exitCode, 2);
    // A file that cannot be read is a failure (1), not a usage error.
    EXPECT_EQ(RunTool({QStringLiteral("decode-si"), QStringLiteral("--version"), QStringLiteral("5"),
                       dir.filePath(QStringLiteral("missing"))})
                  .exitCode,
              1);
}

// A five-line hex capture becomes one JSON line per complete message, and each line carries both a
// CRC result and a message check.
TEST(VarnelToolSi, SplitReportsBothChecksPerMessage)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("cap.hex")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The expected hex values drop the first and last byte of each input line. The fifth line
    // yields no record, which is why four lines are expected.
    f.write("02 F0 03 00 0B 4D 0D 2D 03\n06\n02 46 49 03\n02 E5 06 00 0B 00 04 66 3D 83 88 03\n02 E5\n");
    f.close();
    const ToolRun r = RunTool({QStringLiteral("si-split"), QStringLiteral("--hex"), f.fileName()});
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 4);
    EXPECT_EQ(r.lines[0][QStringLiteral("hex")].toString(), QStringLiteral("F0 03 00 0B 4D 0D 2D"));
    EXPECT_TRUE(r.lines[0][QStringLiteral("CheckCRC")].toBool());
    EXPECT_EQ(r.lines[1][QStringLiteral("hex")].toString(), QStringLiteral("06"));
    EXPECT_EQ(r.lines[2][QStringLiteral("hex")].toString(), QStringLiteral("46 49"));
    // The fourth message is still reported even though its CRC fails.
    EXPECT_FALSE(r.lines[3][QStringLiteral("CheckCRC")].toBool()) << "one CRC bit flipped";
    for (const QJsonObject& o : r.lines)
        EXPECT_TRUE(o.contains(QStringLiteral("CheckMessage")));

    QFile bad(dir.filePath(QStringLiteral("bad.hex")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Text that is not hex makes the tool exit with 1.
    bad.write("02 zz");
    bad.close();
    EXPECT_EQ(RunTool({QStringLiteral("si-split"), QStringLiteral("--hex"), bad.fileName()}).exitCode, 1);
}

// Runs read against a simulated station handing out two cards 300 ms apart, then against a silent
// station, then with an unknown system name.
TEST(VarnelToolSi, ReadPrintsCardsAndErrors)
{
    SimProcess sim;
    const QString a = WriteImage(sim.Dir(), QStringLiteral("a.bin"), SyntheticImage(8, 2005331));
    const QString b = WriteImage(sim.Dir(), QStringLiteral("b.bin"), SyntheticImage(10, 8132278, 40));
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("8:2005331:") + a, QStringLiteral("--card"),
                             QStringLiteral("10:8132278:") + b, QStringLiteral("--interval-ms"), QStringLiteral("300")}));
    // --count 2 lets the tool exit on its own after the second card, and --timeout bounds the
    // wait.
    const ToolRun r = RunTool({QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"),
                           sim.Link(), QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--timeout"),
                           QStringLiteral("20")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(r.lines[0][QStringLiteral("ChipNr")].toInt(), 2005331);
    EXPECT_EQ(r.lines[1][QStringLiteral("ChipNr")].toInt(), 8132278);
    EXPECT_EQ(r.lines[1][QStringLiteral("Posten")].toArray().size(), 40);
    // The simulator must log an ACK for the second card, so reading also acknowledges it.
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("ACK 8132278"), 10000));

    // A station that never answers must end in exit code 1 with exactly one JSON error object.
    SimProcess silent;
    ASSERT_TRUE(silent.StartSi({QStringLiteral("--silent")}));
    const ToolRun e = RunTool({QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"),
                           silent.Link(), QStringLiteral("--timeout"), QStringLiteral("5")});
    EXPECT_EQ(e.exitCode, 1);
    ASSERT_EQ(e.lines.size(), 1);
    EXPECT_EQ(e.lines[0][QStringLiteral("error")].toObject()[QStringLiteral("code")].toInt(), 4);

    // An unknown --system value is refused as a usage error with exit code 2.
    EXPECT_EQ(RunTool({QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("nope"), QStringLiteral("--port"),
                       QStringLiteral("/dev/null")})
                  .exitCode,
              2);
}

} // namespace
