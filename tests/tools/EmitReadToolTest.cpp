// varnel-tool read --system emit against varnel-sim emit: both real programs.

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Programs {
    explicit Programs(const QStringList& simArgs)
    {
        link = dir.filePath(QStringLiteral("emit-device"));
        sim.start(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sim/varnel-sim"),
                  QStringList{QStringLiteral("emit"), QStringLiteral("--link"), link} + simArgs);
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !simOut.contains("READY")) {
            sim.waitForReadyRead(50);
            simOut += sim.readAllStandardOutput();
        }
    }
    ~Programs()
    {
        sim.terminate();
        if (!sim.waitForFinished(5000))
            sim.kill();
        sim.waitForFinished(2000);
    }
    // Runs the reader to its end; its JSON lines.
    QList<QJsonObject> Read(const QStringList& args, int& exitCode)
    {
        QProcess tool;
        tool.start(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-tool/varnel-tool"),
                   QStringList{QStringLiteral("read"), QStringLiteral("--system"), QStringLiteral("emit"),
                               QStringLiteral("--port"), link} + args);
        exitCode = tool.waitForFinished(60000) ? tool.exitCode() : -1;
        QList<QJsonObject> lines;
        for (const QByteArray& l : tool.readAllStandardOutput().split('\n'))
            if (!l.trimmed().isEmpty())
                lines << QJsonDocument::fromJson(l).object();
        return lines;
    }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
    QByteArray simOut;
};

} // namespace

TEST(EmitReadTool, CardsFromEachFamily)
{
    for (const char* typ : {"1", "2", "5"}) {
        Programs p({QStringLiteral("--type"), QLatin1String(typ), QStringLiteral("--interval-ms"), QStringLiteral("200"),
                    QStringLiteral("--card"), QStringLiteral("208560:27:14:0/0,31/168"), QStringLiteral("--card"),
                    QStringLiteral("206853")});
        ASSERT_TRUE(p.simOut.contains("READY"));
        int rc = -1;
        const auto lines = p.Read({QStringLiteral("--emit-type"), QLatin1String(typ), QStringLiteral("--count"),
                                   QStringLiteral("2"), QStringLiteral("--timeout"), QStringLiteral("15")},
                                  rc);
        EXPECT_EQ(rc, 0) << typ;
        ASSERT_EQ(lines.size(), 2) << typ;
        const QJsonObject first = lines[0][QStringLiteral("card")].toObject();
        EXPECT_EQ(first[QStringLiteral("ChipNr")].toInt(), 208560) << typ;
        EXPECT_EQ(first[QStringLiteral("emTyp")].toInt(), QByteArray(typ).toInt());
        EXPECT_EQ(first[QStringLiteral("Posten")].toArray().size(), 2) << typ;
        EXPECT_EQ(lines[1][QStringLiteral("card")].toObject()[QStringLiteral("ChipNr")].toInt(), 206853) << typ;
    }
}

TEST(EmitReadTool, WrongEmitagKindIsRefused)
{
    Programs p({QStringLiteral("--type"), QStringLiteral("5"), QStringLiteral("--kind"), QStringLiteral("ETS")});
    int rc = -1;
    const auto lines = p.Read({QStringLiteral("--emit-type"), QStringLiteral("5"), QStringLiteral("--timeout"),
                               QStringLiteral("3")},
                              rc);
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0][QStringLiteral("error")].toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("Hier koennen nur ECU oder MTR5 verwendet werden!"));
}
