// varnel-tool replay --system emit: the real program on real captures.

#include "support/Recorders.h"
#include "support/ToolRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

// Collects the ChipNr of each card line in output order and skips error lines. toInteger keeps
// values beyond int range.
QList<qint64> chipNumbers(const ToolRun& r)
{
    QList<qint64> n;
    for (const QJsonObject& o : r.lines)
        if (o.contains(QStringLiteral("card")))
            n << o[QStringLiteral("card")].toObject()[QStringLiteral("ChipNr")].toInteger();
    return n;
}

} // namespace

TEST(EmitReplayTool, CapturesGiveTheirCardsWhateverTheChunks)
{
    struct Case {
        const char* file;
        const char* typ;
        QList<qint64> numbers;
    };
    // Two captures hold two cards each and two hold none. The numbers expected are the same
    // whatever the chunk size.
    for (const Case& c : QList<Case>{{"emit250_double_208560_206853.bin", "0", {208560, 206853}},
                                     {"emit250_partial.bin", "0", {}},
                                     {"mtr4_double_208560_206853.bin", "1", {208560, 206853}},
                                     {"mtr4_status.bin", "1", {}}}) {
        const QString path = FixturePath(QStringLiteral("emit/") + QLatin1String(c.file));
        // An empty path means the capture is not present, and the whole test is skipped.
        if (path.isEmpty())
            GTEST_SKIP() << "captures not present";
        // Feeding the capture in pieces of 1, 100 and 100000 bytes checks that frames are put
        // together the same way wherever the reads split.
        for (const char* chunk : {"1", "100", "100000"}) {
            const ToolRun r = RunTool({QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"),
                                   QStringLiteral("--emit-type"), QLatin1String(c.typ), QStringLiteral("--chunk"),
                                   QLatin1String(chunk), path});
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(chipNumbers(r), c.numbers) << c.file << " chunk " << chunk;
            EXPECT_EQ(r.lines.size(), c.numbers.size()) << c.file; // nothing else, no errors
            EXPECT_TRUE(r.notJson.isEmpty()) << c.file;
        }
    }
}

TEST(EmitReplayTool, CardJsonKeys)
{
    const QString path = FixturePath(QStringLiteral("emit/mtr4_single_208560.bin"));
    if (path.isEmpty())
        GTEST_SKIP() << "captures not present";
    const ToolRun r = RunTool({QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"),
                           QStringLiteral("--emit-type"), QStringLiteral("1"), path});
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject card = r.lines[0][QStringLiteral("card")].toObject();
    // Every card line from an Emit replay must carry all of these keys.
    for (const char* key : {"emTyp", "ChipNr", "StartNr", "MTRId", "TimeStamp", "ProdWeek", "ProdYear", "InfoStr",
                            "SerienNr", "Posten"})
        EXPECT_TRUE(card.contains(QLatin1String(key))) << key;
    // These values are fixed by the capture mtr4_single_208560.bin.
    EXPECT_EQ(card[QStringLiteral("MTRId")].toInt(), 14209);
    EXPECT_EQ(card[QStringLiteral("StartNr")].toInt(), -1);
    // TimeStamp must be text of the form YYYY-MM-DD hh:mm:ss.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(card[QStringLiteral("TimeStamp")].toString())
                    .hasMatch());
    const QJsonArray posten = card[QStringLiteral("Posten")].toArray();
    ASSERT_FALSE(posten.isEmpty());
    EXPECT_NE(posten.last().toObject()[QStringLiteral("CodeNr")].toInt(), 0); // ends at the last real punch
    // Only the first punch is checked for its keys; the last one was checked above for a nonzero
    // code.
    for (const char* key : {"CodeNr", "CodeTag", "CodeZeit"})
        EXPECT_TRUE(posten[0].toObject().contains(QLatin1String(key))) << key;
}

TEST(EmitReplayTool, DamagedFrameIsAnErrorLine)
{
    const QString path = FixturePath(QStringLiteral("emit/mtr4_double_208560_206853.bin"));
    if (path.isEmpty())
        GTEST_SKIP() << "captures not present";
    QByteArray bytes = ReadFileBytes(path);
    // Byte 232 is raised by one. The expected result places it in the first card's frame: that
    // card becomes an error line, and the second card still comes through.
    bytes[232] = char(bytes[232] + 1);
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write(bytes);
    // The data is flushed so that the tool, which opens the file by its name, sees every byte.
    f.flush();
    const ToolRun r = RunTool({QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"),
                           QStringLiteral("--emit-type"), QStringLiteral("1"), f.fileName()});
    // Exactly two lines are expected: the error line for the damaged frame and the second card.
    ASSERT_EQ(r.lines.size(), 2);
    const QJsonObject e = r.lines[0][QStringLiteral("error")].toObject();
    EXPECT_EQ(e[QStringLiteral("code")].toInt(), 1);
    EXPECT_TRUE(e[QStringLiteral("text")].toString().endsWith(QStringLiteral("Lesefehler")));
    EXPECT_EQ(chipNumbers(r), QList<qint64>{206853});
}

TEST(EmitReplayTool, BadArguments)
{
    // Wrong options are usage errors (2); a file that cannot be read is a failure (1).
    const QList<std::pair<QStringList, int>> cases{
        {{QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("x")}, 2},
        {{QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"), QStringLiteral("--emit-type"),
          QStringLiteral("9"), QStringLiteral("x")},
         2},
        {{QStringLiteral("replay"), QStringLiteral("--system"), QStringLiteral("emit"), QStringLiteral("--emit-type"),
          QStringLiteral("1"), QStringLiteral("/nonexistent/file")},
         1}};
    // Each case checks only the exit code and that stderr is not empty. replay with --system si,
    // or with --emit-type 9, is a usage error.
    for (const auto& [args, code] : cases) {
        const ToolRun r = RunTool(args);
        EXPECT_EQ(r.exitCode, code) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}
