// varnel-tool resend against varnel-server on 127.0.0.1: which cards of a
// station journal go out again, what is printed and appended.

#include "ToolRun.h"
#include "app/ServerProcess.h"

#include "chip/StempelRec.h"
#include "chip/si/SiControlCard.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds a version 9 SI card with start 100 and finish 60100 and returns its record as lowercase
// hex, the form a journal line carries.
QString SIRecordHex(qint32 nr)
{
    TSIControlCard card;
    card.ChipNr = nr;
    card.SCVersion = 9;
    card.PointerOK = true;
    card.StartStempel = TStempelRec{0, -1, 100};
    card.ZielStempel = TStempelRec{0, -1, 60100};
    return QString::fromLatin1(card.WriteToRec().toHex());
}

// One compact, newline-terminated journal card line; station "Ziel 1" is what the server's
// handshake must report, and valid = false marks a card the tool must not send.
QByteArray CardLine(const char* id, qint32 nr, bool valid = true)
{
    QJsonObject o{{"id", id},           {"event", "card"}, {"code", 21},   {"ChipNr", nr},
                  {"valid", valid},     {"station", "Ziel 1"}, {"hint", QStringLiteral("{AB12}#21#")},
                  {"record", SIRecordHex(nr)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray OutcomeLine(const char* id, const char* event, const char* reason = nullptr)
{
    QJsonObject o{{"id", id}, {"event", event}};
    // reason is written only when given, so OutcomeLine("b", "answer") has just id and event.
    if (reason)
        o.insert("reason", reason);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

TEST(ResendTool, SendsTheCardsWithoutAnswerInJournalOrder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Journal"));
    QDir().mkpath(folder);
    const QString day = folder + QStringLiteral("/2026-12-12.jsonl");
    QFile f(day);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only a (unanswered) and e (error answer) lack a real answer; c is invalid, d is answered in
    // the next day's file, f's repeat counts as answered, and the closing non-JSON line must not
    // stop the run.
    f.write(CardLine("a", 7001) + OutcomeLine("a", "unanswered", "no server")   // resent
            + CardLine("b", 7002) + OutcomeLine("b", "answer")                  // answered
            + CardLine("c", 7003, false) + OutcomeLine("c", "unanswered", "faulty card") // never sent
            + CardLine("d", 7004)                                               // answered next day
            + CardLine("e", 7005) + OutcomeLine("e", "error answer")            // resent
            + CardLine("f", 7006) + OutcomeLine("f", "repeat")                  // acknowledged again
            + "not json\n");
    f.close();
    // d's answer lives only here, so d stays unsent only if the tool reads the folder's later
    // journal files too.
    QFile next(folder + QStringLiteral("/2026-12-13.jsonl"));
    ASSERT_TRUE(next.open(QIODevice::WriteOnly));
    next.write(OutcomeLine("d", "answer"));
    next.close();

    const quint16 base = FreeDiscoveryPortBase();
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {}));
    const QStringList args{"resend", "--journal", day, "--password", "Zentrale-77", "--discovery", "127.0.0.1",
                           "--discovery-port-base", QString::number(base)};
    const ToolRun run = RunTool(args, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_EQ(run.lines[0].value("id").toString(), QStringLiteral("a"));
    EXPECT_EQ(run.lines[1].value("id").toString(), QStringLiteral("e"));
    for (const QJsonObject& l : run.lines)
        EXPECT_TRUE(l.value("answer").toString().startsWith(QString::number(l.value("ChipNr").toInt()) + ';'));
    QList<int> sent;
    for (const QJsonObject& o : server.Events("card"))
        sent << o.value("ChipNr").toInt();
    EXPECT_EQ(sent, (QList<int>{7001, 7005}));
    EXPECT_EQ(server.Events("handshake").value(0).value("name").toString(), QStringLiteral("Ziel 1"));

    // The answers are appended, marked as resent; a second run has nothing to do.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so the split has no empty last element and the last two
    // entries are the appended answers.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    f.close();
    ASSERT_GE(lines.size(), 2);
    for (const QByteArray& line : lines.mid(lines.size() - 2)) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(o.value("event").toString(), QStringLiteral("answer"));
        EXPECT_TRUE(o.value("resent").toBool());
    }
    // Same journal again: the appended answers now cover a and e, so nothing is printed.
    const ToolRun again = RunTool(args, 60000);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.lines.isEmpty());
}

TEST(ResendTool, UsageAndUnreadableJournal)
{
    // The first three break usage (no password, no journal, an address of three parts); only the
    // last gets as far as the journal and fails to open it.
    struct Case {
        QStringList args;
        bool errorLine; // the journal's failure as a JSON line; usage on stderr
    } cases[] = {
        {{"resend", "--journal", "x.jsonl"}, false},
        {{"resend", "--password", "pw"}, false},
        {{"resend", "--journal", "j", "--password", "pw", "--discovery", "10.0.0"}, false},
        {{"resend", "--journal", "/nonexistent/j.jsonl", "--password", "pw"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = RunTool(c.args);
        // Usage errors end with 2, a journal that cannot be read with 1.
        EXPECT_EQ(run.exitCode, c.errorLine ? 1 : 2);
        EXPECT_EQ(run.lines.size(), c.errorLine ? 1 : 0);
        // The isEmpty guard keeps the index valid when the line count check above has already
        // failed.
        if (c.errorLine && !run.lines.isEmpty())
            EXPECT_TRUE(run.lines[0].value("error").toObject().value("text").toString().contains("j.jsonl"));
    }
}

} // namespace
