// varnel-tool read against the simulators when the line goes wrong: every
// error line carries the code and text of its own report, and a read error
// does not end the run.

#include "SiCardImages.h"
#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// varnel-tool read running beside the test, so that the test can act on the
// simulator meanwhile.
struct ReaderProcess {
    explicit ReaderProcess(const QStringList& args) { proc.start(VarnelToolPath(), QStringList{QStringLiteral("read")} + args); }
    ~ReaderProcess()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    // Waits until the output so far contains `text`.
    bool WaitForOutput(const QByteArray& text)
    {
        return WaitFor(
            [&] {
                proc.waitForReadyRead(5);
                out += proc.readAllStandardOutput();
                return out.contains(text);
            },
            30000);
    }
    // Waits for the end; false when it did not come in time.
    bool Finish()
    {
        if (!proc.waitForFinished(60000))
            return false;
        out += proc.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return true;
    }
    QList<QJsonObject> Errors() const
    {
        QList<QJsonObject> errors;
        for (const QJsonObject& l : lines)
            if (l.contains(QStringLiteral("error")))
                errors << l[QStringLiteral("error")].toObject();
        return errors;
    }
    QList<int> Cards() const
    {
        QList<int> cards;
        for (const QJsonObject& l : lines) {
            const QJsonObject card = l.contains(QStringLiteral("card")) ? l[QStringLiteral("card")].toObject() : l;
            if (card.contains(QStringLiteral("ChipNr")))
                cards << card[QStringLiteral("ChipNr")].toInt();
        }
        return cards;
    }

    QProcess proc;
    QByteArray out;
    QList<QJsonObject> lines;
};

QList<int> codesOf(const QList<QJsonObject>& errors)
{
    QList<int> codes;
    for (const QJsonObject& e : errors)
        codes << e[QStringLiteral("code")].toInt();
    return codes;
}

} // namespace

TEST(ReadToolErrors, ASiReadErrorIsReportedAndTheNextCardRead)
{
    SimProcess sim;
    const QString a = WriteImage(sim.Dir(), QStringLiteral("a.bin"), SyntheticImage(10, 8132278, 40));
    const QString b = WriteImage(sim.Dir(), QStringLiteral("b.bin"), SyntheticImage(8, 2005331));
    // The first card is pulled during its read-out; the next comes once the
    // line has been quiet, so after the reader has started again.
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("10:8132278:") + a, QStringLiteral("--card"),
                             QStringLiteral("8:2005331:") + b, QStringLiteral("--pull-after"), QStringLiteral("1"),
                             QStringLiteral("--interval-ms"), QStringLiteral("500")}));
    ReaderProcess reader({QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"), sim.Link(),
                          QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("PULLED 8132278"), 30000));
    sim.Write("pull -1");
    ASSERT_TRUE(reader.Finish());
    EXPECT_EQ(reader.proc.exitCode(), 0) << reader.proc.readAllStandardError().toStdString();
    EXPECT_EQ(codesOf(reader.Errors()), QList<int>{1});
    EXPECT_EQ(reader.Cards(), QList<int>{2005331});
}

TEST(ReadToolErrors, AnUnplugDuringAReadOutGivesBothReportsWithTheirOwnCodes)
{
    // The station goes away while the reader waits for an answer: the
    // exchange reports the lost station (4), then the read-out its read
    // error (1). Each line must say what its own report said.
    SimProcess sim;
    const QString a = WriteImage(sim.Dir(), QStringLiteral("a.bin"), SyntheticImage(10, 8132278, 40));
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("10:8132278:") + a, QStringLiteral("--station-ms"),
                             QStringLiteral("250"), QStringLiteral("--interval-ms"), QStringLiteral("300")}));
    ReaderProcess reader({QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"), sim.Link(),
                          QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("CARD"), 30000));
    // From now on the reader waits in vain, a second for each try.
    sim.Write("silent on");
    WaitFor([] { return false; }, 300);
    sim.Stop();
    ASSERT_TRUE(reader.Finish());
    EXPECT_EQ(reader.proc.exitCode(), 1);
    QList<QJsonObject> reports;
    for (const QJsonObject& e : reader.Errors())
        if (e[QStringLiteral("code")].toInt() != 0) // 0: the open failure's dialog
            reports << e;
    // The port watch may say once more that the station is gone.
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(codesOf(reports.mid(0, 2)), (QList<int>{4, 1}));
    for (const QJsonObject& later : reports.mid(2))
        EXPECT_EQ(later[QStringLiteral("code")].toInt(), 4);
    EXPECT_NE(reports[0][QStringLiteral("text")].toString(), reports[1][QStringLiteral("text")].toString());
    EXPECT_TRUE(reader.Cards().isEmpty());
}

TEST(ReadToolErrors, AnEtrRecordThatStaysBadIsAReadErrorAndPollingGoesOn)
{
    SimProcess sim(VarnelSimPath());
    ASSERT_TRUE(sim.Start(QStringLiteral("emit"), {QStringLiteral("--type"), QStringLiteral("2")}));
    ReaderProcess reader({QStringLiteral("--system"), QStringLiteral("emit"), QStringLiteral("--emit-type"),
                          QStringLiteral("2"), QStringLiteral("--port"), sim.Link(), QStringLiteral("--count"),
                          QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("CMD ?"), 30000));
    sim.Write("corrupt 1");
    sim.Write("insert 208560");
    sim.Write("insert 206853");
    ASSERT_TRUE(reader.Finish());
    EXPECT_EQ(reader.proc.exitCode(), 0) << reader.proc.readAllStandardError().toStdString();
    EXPECT_EQ(codesOf(reader.Errors()), QList<int>{1});
    EXPECT_EQ(reader.Cards(), QList<int>{206853});
}

TEST(ReadToolErrors, OnANoisyLineEveryCardComesOutOnceOrAsAReadError)
{
    // Noise of every byte value, framing bytes and cut-off station frames
    // before each card report.
    SimProcess sim;
    const QList<QPair<int, int>> sent{{8, 2005331}, {9, 1061511}, {10, 8132278}, {6, 500123}, {5, 312345}, {8, 2005399}};
    QStringList args;
    for (const auto& [version, number] : sent) {
        const QString image = WriteImage(sim.Dir(), QStringLiteral("%1.bin").arg(number), SyntheticImage(version, number));
        args << QStringLiteral("--card") << QStringLiteral("%1:%2:%3").arg(version).arg(number).arg(image);
    }
    args << QStringLiteral("--garbage") << QStringLiteral("150") << QStringLiteral("--noise") << QStringLiteral("any")
         << QStringLiteral("--seed") << QStringLiteral("11") << QStringLiteral("--interval-ms") << QStringLiteral("300");
    ASSERT_TRUE(sim.StartSi(args));
    ReaderProcess reader({QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"), sim.Link(),
                          QStringLiteral("--count"), QString::number(sent.size()), QStringLiteral("--timeout"),
                          QStringLiteral("20")});
    ASSERT_TRUE(reader.Finish());
    const QList<int> cards = reader.Cards();
    const bool readErrors = codesOf(reader.Errors()).contains(1);
    for (const auto& [version, number] : sent) {
        const auto times = cards.count(number);
        EXPECT_LE(times, 1) << number;
        if (times == 0) {
            EXPECT_TRUE(readErrors) << number << " neither read nor reported";
        }
    }
    for (int number : cards)
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto& s) { return s.second == number; }))
            << number << " was never sent";
}

TEST(ReadToolErrors, AReadOutThatRanOutOfTriesRestartsTheReader)
{
    // The station stops answering during a read-out: the exchange gives up
    // and closes the port. Once the station answers again the reader starts
    // anew and reads the next card.
    SimProcess sim;
    const QString a = WriteImage(sim.Dir(), QStringLiteral("a.bin"), SyntheticImage(10, 8132278, 40));
    const QString b = WriteImage(sim.Dir(), QStringLiteral("b.bin"), SyntheticImage(8, 2005331));
    ASSERT_TRUE(sim.StartSi({QStringLiteral("--card"), QStringLiteral("10:8132278:") + a, QStringLiteral("--card"),
                             QStringLiteral("8:2005331:") + b, QStringLiteral("--station-ms"), QStringLiteral("200"),
                             QStringLiteral("--interval-ms"), QStringLiteral("500")}));
    ReaderProcess reader({QStringLiteral("--system"), QStringLiteral("si"), QStringLiteral("--port"), sim.Link(),
                          QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("CARD 10 8132278"), 30000));
    sim.Write("silent on");
    // The read error comes once the tries are used up.
    ASSERT_TRUE(reader.WaitForOutput("\"error\""));
    sim.Write("silent off");
    sim.Write("remove");
    ASSERT_TRUE(reader.Finish());
    EXPECT_EQ(reader.proc.exitCode(), 0) << reader.proc.readAllStandardError().toStdString();
    ASSERT_FALSE(reader.Errors().isEmpty());
    EXPECT_EQ(reader.Errors().first()[QStringLiteral("code")].toInt(), 1);
    EXPECT_EQ(reader.Cards(), QList<int>{2005331});
}
