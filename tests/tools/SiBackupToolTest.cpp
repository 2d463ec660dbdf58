// Backup memory, clock and station data of a simulated SPORTident station
// through varnel-tool, as an organiser runs it: the station first serves
// cards to a reader, then gives them and its punches back.

#include "support/SiCardImages.h"
#include "support/SimProcess.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The backup reads take longer than a card read.
ToolRun Tool(const QStringList& args)
{
    return RunTool(args, 60000);
}

QList<QJsonObject> Items(const ToolRun& r, const char* key)
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : r.lines)
        if (o.contains(QLatin1String(key)))
            out << o[QLatin1String(key)].toObject();
    return out;
}

struct Punch {
    qint32 number;
    qint32 hundredths;
};

// 300 punches of SICard 5 numbers (both numberings) and 24-bit numbers, from
// the morning into the afternoon of Monday 2026-06-15.
QList<Punch> ThreeHundredPunches(const QString& file)
{
    QList<Punch> punches;
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < 300; ++i) {
        const qint32 number = i % 3 == 0 ? 1000 + i : i % 3 == 1 ? 300000 + i : 2000000 + 7 * i;
        const int s = 6 * 3600 + 137 * i;
        const int cc = i % 100;
        punches << Punch{number, s * 100 + cc};
        f.write(QStringLiteral("%1 %2:%3:%4.%5 2026-06-15\n")
                    .arg(number)
                    .arg(s / 3600, 2, 10, QLatin1Char('0'))
                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(s % 60, 2, 10, QLatin1Char('0'))
                    .arg(cc, 2, 10, QLatin1Char('0'))
                    .toUtf8());
    }
    return punches;
}

struct Served {
    int version;
    qint64 number;
};

struct Scenario {
    const char* name;
    QStringList simArgs;
    QList<Served> cards;
    bool newestFirst;   // the legacy read walks down from the newest record
    bool hundredths;    // the records keep fractions of a second
    int recordSize;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

class SiBackupTool : public ::testing::TestWithParam<Scenario> {};

TEST_P(SiBackupTool, ServedCardsAndPunchesComeBack)
{
    const Scenario sc = GetParam();
    SimProcess sim;
    QStringList args = sc.simArgs;
    const QList<Punch> punches = ThreeHundredPunches(sim.Dir() + QStringLiteral("/punches.txt"));
    args << QStringLiteral("--punches") << sim.Dir() + QStringLiteral("/punches.txt") << QStringLiteral("--interval-ms")
         << QStringLiteral("150");
    for (const Served& c : sc.cards) {
        const QString file = WriteImage(sim.Dir(), QStringLiteral("c%1.bin").arg(c.number), SyntheticImage(c.version, c.number));
        args << QStringLiteral("--card") << QStringLiteral("%1:%2:%3").arg(c.version).arg(c.number).arg(file);
    }
    ASSERT_TRUE(sim.StartSi(args));

    // A reader takes the cards first; the station keeps them.
    const ToolRun read = Tool({QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"),
                           sim.Link(), QStringLiteral("--count"), QString::number(sc.cards.size()),
                           QStringLiteral("--timeout"), QStringLiteral("20")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    ASSERT_EQ(read.lines.size(), sc.cards.size());

    const ToolRun cards = Tool({QStringLiteral("si-backup"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--cards")});
    ASSERT_EQ(cards.exitCode, 0) << cards.err.toStdString();
    ASSERT_EQ(cards.lines.size(), sc.cards.size() + 1);
    for (int i = 0; i < sc.cards.size(); ++i) {
        const QJsonObject c = cards.lines[i];
        EXPECT_EQ(c[QStringLiteral("ChipNr")].toInteger(), sc.cards[i].number) << i;
        EXPECT_EQ(c[QStringLiteral("SCVersion")].toInt(), sc.cards[i].version) << i;
        EXPECT_TRUE(c[QStringLiteral("PointerOK")].toBool()) << i;
        // The backup card matches the card the reader got, punch for punch.
        EXPECT_EQ(c[QStringLiteral("Posten")].toArray(), read.lines[i][QStringLiteral("Posten")].toArray()) << i;
        EXPECT_EQ(c[QStringLiteral("Posten")].toArray().size(), 3) << i;
    }
    EXPECT_EQ(cards.lines.last()[QStringLiteral("summary")].toObject()[QStringLiteral("cards")].toInt(), sc.cards.size());

    const ToolRun backup = Tool({QStringLiteral("si-backup"), QStringLiteral("--port"), sim.Link()});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QList<QJsonObject> got = Items(backup, "punch");
    ASSERT_EQ(got.size(), punches.size());
    for (int i = 0; i < punches.size(); ++i) {
        const Punch& want = punches[sc.newestFirst ? punches.size() - 1 - i : i];
        const QJsonObject& p = got[i];
        EXPECT_EQ(p[QStringLiteral("ChipNr")].toInt(), want.number) << i;
        EXPECT_EQ(p[QStringLiteral("CodeZeit")].toInt(), sc.hundredths ? want.hundredths : want.hundredths / 100 * 100) << i;
        EXPECT_EQ(p[QStringLiteral("CodeTag")].toInt(), 1) << "Monday";
        EXPECT_EQ(p[QStringLiteral("CodeNr")].toInt(), 0);
        EXPECT_EQ(p[QStringLiteral("opTyp")].toInt(), 0);
    }
    const QJsonObject summary = backup.lines.last()[QStringLiteral("summary")].toObject();
    EXPECT_EQ(summary[QStringLiteral("punches")].toInt(), 300);
    EXPECT_EQ(summary[QStringLiteral("recordSize")].toInt(), sc.recordSize);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SiBackupTool,
    ::testing::Values(
        Scenario{"extended station, dated 8-byte records", {},
                 {{5, 304243}, {6, 821003}, {8, 2005331}, {9, 1061511}, {10, 8132278}}, false, true, 8},
        Scenario{"extended station, 6-byte records", {QStringLiteral("--backup-format"), QStringLiteral("new")},
                 {{10, 7773810}, {13, 2100200}, {7, 3100300}, {5, 12345}, {6, 832145}}, false, false, 6},
        Scenario{"legacy station, 6-byte records read downward",
                 {QStringLiteral("--legacy"), QStringLiteral("--backup-format"), QStringLiteral("new")},
                 {{5, 304243}, {6, 821003}, {5, 12345}, {6, 832145}, {5, 204660}}, true, false, 6}),
    [](const ::testing::TestParamInfo<Scenario>& i) { return std::to_string(i.index); });

TEST(SiBackupToolRing, AFullSmallMemoryKeepsTheNewestRecords)
{
    // Old 4-byte records in a memory of 65: of 100 the oldest 35 are gone; 65
    // and 130 fill it exactly, the newest record at its top. Nothing comes
    // back twice and the read ends.
    for (int total : {100, 65, 130}) {
        SimProcess sim;
        QFile f(sim.Dir() + QStringLiteral("/p.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= total; ++i)
            f.write(QStringLiteral("%1 00:%2:%3\n")
                        .arg(1000 + i)
                        .arg(i / 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .toUtf8());
        f.close();
        ASSERT_TRUE(sim.StartSi({QStringLiteral("--legacy"), QStringLiteral("--backup-format"), QStringLiteral("old"),
                                 QStringLiteral("--backup-pointer"), QStringLiteral("0x200"), QStringLiteral("--punches"),
                                 f.fileName()}));
        const ToolRun r = Tool({QStringLiteral("si-backup"), QStringLiteral("--port"), sim.Link()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QList<QJsonObject> got = Items(r, "punch");
        ASSERT_EQ(got.size(), 65) << total;
        for (int i = 0; i < 65; ++i) {
            EXPECT_EQ(got[i][QStringLiteral("ChipNr")].toInt(), 1000 + total - i) << total;
            EXPECT_EQ(got[i][QStringLiteral("CodeZeit")].toInt(), (total - i) * 100) << total;
            EXPECT_EQ(got[i][QStringLiteral("CodeTag")].toInt(), -1);
        }
        EXPECT_EQ(Items(r, "summary").value(0)[QStringLiteral("capacity")].toInt(), 65);
    }
}

TEST(SiBackupToolClock, SetThenReadAgrees)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    // The station keeps whole seconds, and on a loaded machine the set command reaches it some
    // time after the tool took "now": the difference may only stray by those two and by the time
    // the read itself took, so the bounds come from the measured runs, not from a fixed second.
    QElapsedTimer setRun;
    setRun.start();
    const ToolRun set = Tool({QStringLiteral("si-clock"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--set"),
                          QStringLiteral("now")});
    const double setSeconds = setRun.elapsed() / 1000.0;
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(sim.WaitForLine(QStringLiteral("CLOCK SET"), 5000));
    QElapsedTimer checkRun;
    checkRun.start();
    const ToolRun check = Tool({QStringLiteral("si-clock"), QStringLiteral("--port"), sim.Link()});
    const double checkSeconds = checkRun.elapsed() / 1000.0;
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    const QJsonObject clock = Items(check, "clock").value(0);
    const double diff = clock[QStringLiteral("differenceSeconds")].toDouble();
    EXPECT_LE(diff, checkSeconds + 0.01) << clock[QStringLiteral("station")].toString().toStdString();
    EXPECT_GE(diff, -(2.0 + setSeconds + checkSeconds)) << clock[QStringLiteral("station")].toString().toStdString();

    // A given time of day: read back as set, plus the time that passed.
    // Timed from before the set: the station may take the new time at any moment of that run.
    QElapsedTimer since;
    since.start();
    const ToolRun fixed = Tool({QStringLiteral("si-clock"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--set"),
                            QStringLiteral("2026-01-02 13:00:05")});
    ASSERT_EQ(fixed.exitCode, 0);
    const ToolRun again = Tool({QStringLiteral("si-clock"), QStringLiteral("--port"), sim.Link()});
    const QTime station =
        QDateTime::fromString(Items(again, "clock").value(0)[QStringLiteral("station")].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).time();
    const int passed = QTime(13, 0, 5).secsTo(station);
    EXPECT_GE(passed, 0);
    EXPECT_LE(passed, since.elapsed() / 1000 + 2);

    EXPECT_EQ(Tool({QStringLiteral("si-clock"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--set"),
                    QStringLiteral("yesterday")})
                  .exitCode,
              2);
}

TEST(SiBackupToolStation, PrintsTheStationData)
{
    SimProcess sim;
    QFile f(sim.Dir() + QStringLiteral("/p.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1001 10:00:00\n1002 10:00:01\n");
    f.close();
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--code"), QStringLiteral("31"), QStringLiteral("--punches"), f.fileName()}));
    const ToolRun r = Tool({QStringLiteral("si-station"), QStringLiteral("--port"), sim.Link()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject s = Items(r, "station").value(0);
    EXPECT_EQ(s[QStringLiteral("model")].toString(), QStringLiteral("BSM8"));
    EXPECT_FALSE(s[QStringLiteral("function")].toString().isEmpty());
    EXPECT_EQ(s[QStringLiteral("firmware")].toString(), QStringLiteral("657"));
    EXPECT_EQ(s[QStringLiteral("codeNumber")].toInt(), 31);
    EXPECT_EQ(s[QStringLiteral("mode")].toInt(), 5);
    EXPECT_TRUE(s[QStringLiteral("extendedProtocol")].toBool());
    EXPECT_FALSE(s[QStringLiteral("autosend")].toBool());
    EXPECT_EQ(s[QStringLiteral("backupPointer")].toInt(), 0x100 + 2 * 8);
    EXPECT_TRUE(s.contains(QStringLiteral("serialNumber")));

    EXPECT_EQ(Tool({QStringLiteral("si-station")}).exitCode, 2);
    EXPECT_EQ(Tool({QStringLiteral("si-backup"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--from"),
                    QStringLiteral("zz")})
                  .exitCode,
              2);
}

} // namespace
