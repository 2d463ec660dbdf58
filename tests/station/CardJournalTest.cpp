// The station's journal file: one complete JSON line per call, on the disk
// when Append returns, in the day's file, and a plain failure when the
// folder cannot be written.

#include "station/CardJournal.h"
#include "support/Recorders.h"

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Both lines go to Journal/<today as yyyy-MM-dd>.jsonl. Each line keeps the caller's id and gains
// a time with milliseconds and either Z or a ±hh:mm offset.
TEST(CardJournal, LinesGoToTheDayFileWithTimeAndOffset)
{
    QTemporaryDir dir;
    TCardJournal journal(dir.filePath(QStringLiteral("Journal")));
    const QString id = TCardJournal::NewId();
    ASSERT_TRUE(journal.Append({{"id", id}, {"event", "card"}, {"record", "00ff"}}));
    // Semicolons and quotes inside a value must come back unchanged from the JSON line.
    ASSERT_TRUE(journal.Append({{"id", id}, {"event", "answer"}, {"text", "1;A;\"B; C\";"}}));
    EXPECT_EQ(journal.CurrentFile(),
              dir.filePath(QStringLiteral("Journal/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".jsonl"));
    const auto lines = ReadJsonLines(journal.CurrentFile());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].value("text").toString(), QStringLiteral("1;A;\"B; C\";"));
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$)"));
    for (const QJsonObject& l : lines) {
        EXPECT_EQ(l.value("id").toString(), id);
        EXPECT_TRUE(time.match(l.value("time").toString()).hasMatch()) << l.value("time").toString().toStdString();
    }
    // Every NewId call gives a new id.
    EXPECT_NE(TCardJournal::NewId(), id);

    // Another journal on the same folder appends, it does not replace.
    TCardJournal second(dir.filePath(QStringLiteral("Journal")));
    // Its line lands in the first journal's day file, after the earlier two.
    ASSERT_TRUE(second.Append({{"event", "card"}}));
    EXPECT_EQ(ReadJsonLines(journal.CurrentFile()).size(), 3);
    // The static AppendToFile adds to a named file without a journal object.
    ASSERT_TRUE(TCardJournal::AppendToFile(journal.CurrentFile(), {{"event", "answer"}, {"resent", true}}));
    EXPECT_EQ(ReadJsonLines(journal.CurrentFile()).size(), 4);
}

TEST(CardJournal, UnwritableFolderFailsWithReason)
{
    QTemporaryDir dir;
    // A plain file named "file" means "file/Journal" can never become a folder. Append fails and
    // fills in the error text, and AppendToFile fails for a path under it as well.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TCardJournal journal(dir.filePath(QStringLiteral("file/Journal")));
    QString error;
    EXPECT_FALSE(journal.Append({{"event", "card"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(TCardJournal::AppendToFile(dir.filePath(QStringLiteral("file/x.jsonl")), {{"event", "card"}}, &error));
}

} // namespace
