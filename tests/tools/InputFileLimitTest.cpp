// Every input file the tools and the simulators read keeps its size limit
// whatever kind of file it is: an endless device or a FIFO says nothing about
// its size up front, and must neither grow memory nor slip past the check.

#include "support/ProgramRun.h"
#include "support/SiCardImages.h"
#include "support/SimProcess.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

ProgramRun runProgram(const QString& program, const QStringList& args)
{
    return RunProgram(program, args);
}

// A FIFO whose writer (a child process) copies `source` into it.
struct FedFifo {
    FedFifo(const QString& path, const QString& source)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return;
        made = true;
        // The reader may stop early; the writer then ends on SIGPIPE.
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec head -c 100000000 \"$0\" > \"$1\""), source, path});
    }
    ~FedFifo()
    {
        writer.kill();
        writer.waitForFinished(5000);
    }
    bool made = false;
    QProcess writer;
};

} // namespace

TEST(InputFileLimit, EndlessAndUnsizedInputsStopAtTheLimit)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("line"));
    const QString tool = VarnelToolPath(), sim = VarnelSimPath();
    struct Case {
        const char* name;
        QString program;
        QStringList args; // the input file follows them
        int exitCode = 1; // 2: the file is an option's value the usage check reads
    };
    const QList<Case> cases{
        {"decode-si", tool, {"decode-si", "--card-version", "9"}},
        {"si-split", tool, {"si-split"}},
        {"replay", tool, {"replay", "--system", "emit", "--emit-type", "1"}},
        {"sim si --card", sim, {"si", "--link", link, "--card"}, 2},
        {"sim si --punches", sim, {"si", "--link", link, "--punches"}},
        {"sim emit --replay", sim, {"emit", "--link", link, "--replay"}},
    };
    for (const Case& c : cases) {
        for (const bool fifo : {false, true}) {
            const std::string what = std::string(c.name) + (fifo ? " (FIFO of zeros)" : " (/dev/zero)");
            QString input = QStringLiteral("/dev/zero");
            std::unique_ptr<FedFifo> feed;
            if (fifo) {
                input = dir.filePath(QStringLiteral("fifo-%1").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))));
                feed = std::make_unique<FedFifo>(input, QStringLiteral("/dev/zero"));
                ASSERT_TRUE(feed->made) << what;
            }
            QStringList args = c.args;
            args << (args.last() == QLatin1String("--card") ? QStringLiteral("9:1061511:") + input : input);
            const ProgramRun r = runProgram(c.program, args);
            EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("is larger than"))) << what << "\n" << r.err.toStdString();
            EXPECT_FALSE(r.out.contains(QStringLiteral("READY"))) << what;
        }
    }
}

TEST(InputFileLimit, AFifoWithinTheLimitIsReadWhole)
{
    // A FIFO has no size: its content is read to the writer's end, not
    // mistaken for an empty file.
    QTemporaryDir dir;
    const QString image = WriteImage(dir.path(), QStringLiteral("9.bin"), SyntheticImage(9, 1061511));
    const QString fifo = dir.filePath(QStringLiteral("image"));
    FedFifo feed(fifo, image);
    ASSERT_TRUE(feed.made);
    const ProgramRun r = runProgram(VarnelToolPath(), {QStringLiteral("decode-si"), QStringLiteral("--card-version"),
                                                QStringLiteral("9"), fifo});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("1061511"))) << r.out.toStdString();
}
