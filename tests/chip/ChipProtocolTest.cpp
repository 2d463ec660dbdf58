// Debug mode from the key file, and the hex dump of line traffic.

#include "support/TestTreiber.h"

#include "platform/AppPaths.h"
#include "support/FakeComPort.h"
#include "support/Recorders.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary directory as the only data search directory, so CHIPDEB.CFG is
// looked up there alone. TearDown clears the list so later tests do not see this directory.
class Protocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::SetDataSearchDirs({dir.path()});
    }
    void TearDown() override { AppPaths::SetDataSearchDirs({}); }

    void writeKeyFile(const QByteArray& content)
    {
        QFile f(dir.filePath(QStringLiteral("CHIPDEB.CFG")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Builds the test driver with the recording owner, an ini path inside the temporary directory,
    // the fake port, no LED and chip system 1.
    std::unique_ptr<TestTreiber> make()
    {
        return TBaseChipTreiber::Create<TestTreiber>(
            TChipTreiberArgs{&owner, dir.filePath(QStringLiteral("x.ini")), &port, nullptr, 1, false});
    }

    QTemporaryDir dir;
    RecordingOwner owner;
    FakeComPort port;
    // Collects the dialogs the driver raises; tests clear it before each driver is made.
    DialogRecorder dialogs;
};

TEST_F(Protocol, KeyFileDecidesDebugMode)
{
    const QByteArray key = TBaseChipTreiber::DebugKey.toLatin1();
    struct Case {
        const char* name;
        QByteArray content; // empty name = no file
        bool debugging;
        int dialogs;
    };
    // Only the exact key on the first line turns on debug mode; a UTF-8 byte-order mark before it
    // and a missing line break are accepted. A trailing blank, a change of case or undecodable
    // bytes count as a wrong key and raise one dialog. A missing file is silent.
    const Case cases[] = {
        {"missing", {}, false, 0},
        {"right key", key + "\r\nmore lines\n", true, 0},
        {"right key, byte-order mark", "\xEF\xBB\xBF" + key + "\n", true, 0},
        {"right key, no line break", key, true, 0},
        {"trailing blank", key + " \n", false, 1},
        {"lower case", key.toLower() + "\n", false, 1},
        {"not UTF-8", "\xE4\xF6\n", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key file is removed before every case, so the "missing" case and each written file
        // start from nothing.
        QFile::remove(dir.filePath(QStringLiteral("CHIPDEB.CFG")));
        if (!c.content.isEmpty())
            writeKeyFile(c.content);
        dialogs.dialogs.clear();
        // The owner is shared across iterations, so its debug-form counter is reset before each
        // driver is made.
        owner.debugForms = 0;
        auto d = make();
        EXPECT_EQ(d->Debugging, c.debugging);
        EXPECT_EQ(dialogs.dialogs.size(), c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(dialogs.dialogs[0].text,
                      QStringLiteral("Der Debug-Schluessel ist falsch.\\\\nMelden Sie sich bitte beim Autor!"));
        }
        // Debug mode opens exactly one debug form and sets a trace sink; without it there is
        // neither.
        EXPECT_EQ(owner.debugForms, c.debugging ? 1 : 0);
        EXPECT_EQ(d->fld_Trace != nullptr, c.debugging);
    }
}

TEST_F(Protocol, HexDumpLines)
{
    writeKeyFile(TBaseChipTreiber::DebugKey.toLatin1());
    auto d = make();
    ASSERT_TRUE(d->Debugging);
    auto& lines = owner.trace.lines;
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));

    // The first line starts with an hh:mm:ss time and then a direction mark. Each byte is written
    // as a space plus two uppercase hex digits, giving " S  02 F0 03" for a sent block.
    d->Protokoll(false, true, QByteArray("\x02\xF0\x03", 3));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(time.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" S  02 F0 03"))) << lines[0].toStdString();

    struct Mark {
        bool in, intern;
        QString mark;
    };
    // The direction mark is chosen from the two flags: received and intern gives " RR ", received
    // and not intern gives " RE ", and sent gives " S ".
    for (const Mark& m : {Mark{true, true, " RR "}, Mark{true, false, " RE "}, Mark{false, false, " S "}}) {
        lines.clear();
        d->Protokoll(m.in, m.intern, QByteArray("\xAB", 1));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(m.mark + QStringLiteral(" AB"))) << lines[0].toStdString();
    }

    lines.clear();
    // Lines hold 84 bytes each. For 168 = 2 * 84 bytes, the first line carries the prefix and 84
    // bytes, the second holds the remaining 84, and a third empty line follows.
    d->Protokoll(true, true, QByteArray(168, '\x11'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(time.match(lines[0]).hasMatch());
    EXPECT_EQ(lines[1], QString(" 11").repeated(84)) << "later lines carry no prefix";
    EXPECT_EQ(lines[2], QString()) << "a multiple of 84 bytes ends in an empty line";

    lines.clear();
    // 85 bytes split into 84 on the prefixed line and one byte on the next line, with no trailing
    // empty line.
    d->Protokoll(true, true, QByteArray(85, '\x22'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QString(" 22").repeated(84)));
    EXPECT_EQ(lines[1], QStringLiteral(" 22"));

    lines.clear();
    d->Protokoll(false, true, QByteArray());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" S "))) << "an empty block gives the prefix alone";
}

TEST_F(Protocol, SwitchesAndErrorLines)
{
    writeKeyFile(TBaseChipTreiber::DebugKey.toLatin1());
    auto d = make();
    auto& lines = owner.trace.lines;
    // With DebugShowHex off, Protokoll writes nothing even though debug mode is on.
    d->DebugShowHex = false;
    d->Protokoll(false, true, QByteArray("\x02", 1));
    EXPECT_TRUE(lines.isEmpty());
    d->KeepQuiet = true;
    d->CSNAme = QStringLiteral("Emit");
    // ReportError still reaches the trace, formatted as "*** Fehler: " plus CSNAme and the text
    // for code 1.
    d->ReportError(1, {});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("*** Fehler: Emit: Lesefehler"));

    // Once Debugging is off, WritetoProtokoll drops the line, so the count stays at 1.
    d->Debugging = false;
    d->WritetoProtokoll(QStringLiteral("hidden"));
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(Protocol, SendAndWaitTracesItsAttempts)
{
    writeKeyFile(TBaseChipTreiber::DebugKey.toLatin1());
    auto d = make();
    // A one-second timeout keeps the test short. Every frame is answered with the same single
    // byte, which makes SendAndWait retry; only retries get an attempt header, so the first
    // attempt has none.
    d->TImeOutSek = 1;
    port.answer = [](const QByteArray&) { return QByteArray("\x15", 1); };
    QByteArray answer;
    d->SendAndWait("\x02q\x03", answer);
    const QStringList& lines = owner.trace.lines;
    EXPECT_TRUE(lines.contains(QStringLiteral("   ## 2. Attempt ##")));
    EXPECT_TRUE(lines.contains(QStringLiteral("   ## 3. Attempt ##")));
    EXPECT_FALSE(lines.contains(QStringLiteral("   ## 1. Attempt ##")));
}

} // namespace
