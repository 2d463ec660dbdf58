// The INI file as the settings have always been stored: case-insensitive
// names, 0/1 Booleans, Windows-1252 text, unknown entries kept, owner-only
// permissions, and no caching between calls.
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("Cfg/varnel-station.ini");
};

TEST_F(IniFileTest, MissingFileGivesDefaults)
{
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "Name", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("General", "Language", 3), 3);
    EXPECT_TRUE(ini.ReadBool("General", "UseWindowsFont", true));
    EXPECT_FALSE(ini.SectionExists("General"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IniFileTest, NamesIgnoreCaseAndValuesAreReadLikeTheProfileApi)
{
    QDir().mkpath(dir.filePath("Cfg"));
    writeAll(path, "[general]\r\nlanguage = 5\r\nUseWindowsFont=1\r\n"
                   "[Settings]\nName=\"Ziel 1\"\nChipSystem=$1F\nEmitType=abc\nOff=0\n");
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("GENERAL", "Language", 3), 5);
    EXPECT_TRUE(ini.ReadBool("General", "usewindowsfont", false));
    EXPECT_FALSE(ini.ReadBool("Settings", "Off", true));
    EXPECT_EQ(ini.ReadString("settings", "NAME", ""), "Ziel 1");
    EXPECT_EQ(ini.ReadInteger("Settings", "ChipSystem", 1), 31);
    EXPECT_EQ(ini.ReadInteger("Settings", "EmitType", 7), 7);
}

TEST_F(IniFileTest, WritesKeepEverythingElseAndAreSeenAtOnce)
{
    QDir().mkpath(dir.filePath("Cfg"));
    writeAll(path, "; kept comment\n[Unknown]\nFoo=bar\n[General]\nLanguage=3\nOther=x\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.WriteInteger("general", "LANGUAGE", 4));
    EXPECT_TRUE(ini.WriteBool("General", "UseWindowsFont", true));
    EXPECT_TRUE(ini.WriteBool("General", "Flag", false));
    EXPECT_TRUE(ini.WritesOk());

    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains("; kept comment")) << text.constData();
    EXPECT_TRUE(text.contains("[Unknown]\nFoo=bar")) << text.constData();
    EXPECT_TRUE(text.contains("Other=x")) << text.constData();
    EXPECT_TRUE(text.contains("UseWindowsFont=1")) << text.constData();
    EXPECT_TRUE(text.contains("Flag=0")) << text.constData();
    EXPECT_EQ(IniFile(path).ReadInteger("General", "Language", 0), 4);

    // Another program changes the file: the same object reads the new value.
    writeAll(path, "[General]\nLanguage=6\n");
    EXPECT_EQ(ini.ReadInteger("General", "Language", 0), 6);

    EXPECT_TRUE(ini.DeleteKey("General", "Language"));
    EXPECT_FALSE(ini.ValueExists("General", "Language"));
    EXPECT_TRUE(ini.EraseSection("General"));
    EXPECT_FALSE(ini.SectionExists("General"));
}

TEST_F(IniFileTest, TextIsWindows1252WithoutByteOrderMark)
{
    IniFile ini(path);
    const QString name = QString::fromUtf8("Läufer Øst €");
    ASSERT_TRUE(ini.WriteString("Settings", "Name", name));
    const QByteArray bytes = readAll(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("Name=L\xE4" "ufer \xD8st \x80")) << bytes.toHex().constData();
    EXPECT_EQ(ini.ReadString("Settings", "Name", ""), name);
}

TEST_F(IniFileTest, FileIsReadableByItsOwnerOnlyAfterEveryWrite)
{
    const mode_t old = umask(022);
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("Settings", "Password", "geheim"));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An existing file that others could read (an old copy, a restored
    // backup) is closed to them by the next write, whatever the write is.
    for (const mode_t loose : {mode_t(0644), mode_t(0666), mode_t(0640)}) {
        ASSERT_EQ(chmod(path.toLocal8Bit().constData(), loose), 0);
        ASSERT_TRUE(ini.WriteString("Settings", "Name", "Ziel"));
        ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << loose;
    }
}

TEST_F(IniFileTest, FileThatCannotBeReadIsNotReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QDir().mkpath(dir.filePath("Cfg"));
    writeAll(path, "[Settings]\nName=Ziel\nPassword=geheim\n");
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0), 0);
    IniFile ini(path);
    EXPECT_FALSE(ini.WriteInteger("General", "Language", 4));
    EXPECT_FALSE(ini.WritesOk());
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(IniFile(path).ReadString("Settings", "Password", ""), "geheim");
}

TEST_F(IniFileTest, OversizedFileIsNeitherReadNorReplaced)
{
    QDir().mkpath(dir.filePath("Cfg"));
    QByteArray big("[Settings]\nName=Ziel\n");
    big += QByteArray(16 * 1024 * 1024, ';');
    writeAll(path, big);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "Name", "def"), "def");
    EXPECT_FALSE(ini.WriteInteger("General", "Language", 4));
    EXPECT_EQ(QFileInfo(path).size(), big.size());
}

// Settings are written at every start and close, mostly unchanged: the same
// bytes are not written again, but a write is still refused where it could
// not be made.
TEST_F(IniFileTest, UnchangedWriteLeavesTheFileButIsStillChecked)
{
    auto inode = [this] {
        struct stat st {};
        return stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("Settings", "Name", "Ziel"));
    const ino_t first = inode();
    ASSERT_TRUE(ini.WriteString("Settings", "name", "Ziel"));
    EXPECT_EQ(inode(), first) << "the same bytes were written again";
    ASSERT_TRUE(ini.WriteString("Settings", "Name", "Start"));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(IniFile(path).ReadString("Settings", "Name", ""), "Start");

    if (geteuid() != 0) { // root writes into every folder
        const QByteArray folder = dir.filePath("Cfg").toLocal8Bit();
        ASSERT_EQ(chmod(folder.constData(), 0500), 0);
        EXPECT_FALSE(ini.WriteString("Settings", "Name", "Start"));
        ASSERT_EQ(chmod(folder.constData(), 0700), 0);
    }
}

TEST_F(IniFileTest, WriteThatFailsIsReported)
{
    writeAll(dir.filePath("plainfile"), "x");
    IniFile ini(dir.filePath("plainfile/sub/x.ini")); // a file where a folder must be
    EXPECT_FALSE(ini.WriteString("A", "B", "C"));
    EXPECT_FALSE(ini.WritesOk());
}

// A header that lost its closing bracket (a hand edit, a cut-off copy) still
// opens its section: the keys below it keep their values, writes repair the
// header instead of stretching it, and a value written there reads back.
TEST_F(IniFileTest, HeaderWithoutClosingBracketKeepsItsKeys)
{
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"plain", "[General]\nLanguage=5\n[Settings\nName=Ziel 1\nChipSystem=0\n"},
        {"crlf and blanks", "[General]\r\nLanguage=5\r\n  [Settings  \r\nName=Ziel 1\r\nChipSystem=0\r\n"},
        {"first line", "[Settings\nName=Ziel 1\nChipSystem=0\n[General]\nLanguage=5\n"},
        {"last line without break", "[General]\nLanguage=5\nName=x\n[Settings\nName=Ziel 1\nChipSystem=0"},
        {"two damaged", "[General\nLanguage=5\n[Settings\nName=Ziel 1\nChipSystem=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(dir.filePath("Cfg"));
        writeAll(path, c.text);
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString("Settings", "Name", "def"), "Ziel 1");
        EXPECT_EQ(ini.ReadInteger("Settings", "ChipSystem", 1), 0);
        EXPECT_EQ(ini.ReadInteger("General", "Language", 3), 5);

        // Several saves: the file settles after the first and stays put.
        ASSERT_TRUE(ini.WriteString("Settings", "Password", "geheim"));
        const QByteArray once = readAll(path);
        ASSERT_TRUE(ini.WriteString("Settings", "Password", "geheim"));
        ASSERT_TRUE(ini.WriteInteger("General", "Language", 5));
        EXPECT_EQ(readAll(path), once);
        EXPECT_TRUE(once.contains("[Settings]")) << once.constData();
        EXPECT_EQ(ini.ReadString("Settings", "Password", ""), "geheim");
        EXPECT_EQ(ini.ReadString("Settings", "Name", "def"), "Ziel 1");
        EXPECT_EQ(ini.ReadSections().filter("Settings", Qt::CaseInsensitive), QStringList{"Settings"});
    }
}

// Whatever is written either reads back exactly or the write says it failed;
// a refused write leaves the file as it was.
TEST_F(IniFileTest, WrittenValueReadsBackOrTheWriteFails)
{
    struct Case {
        QString section, key, value;
        bool stored;
    };
    const Case cases[] = {
        {"Settings", "Name", "  Ziel 1 ", true},
        {"Settings", "Password", "\"geheim\"", true},
        {"Settings", "Password", "'x'", true},
        {"Settings", "Password", "a=b;c#d[e]", true},
        {"Settings", "Name", "", true},
        {"Settings", "Name", "Ziel\n[General]\nLanguage=9", false},
        {"Settings", "Name", "a\rb", false},
        {"Settings]\n[General", "Language", "9", false},
        {"Settings", "Language=9\nName", "x", false},
        {"Settings", "", "x", false},
        {"Settings", "=x", "x", false},
        {"Settings", ";Name", "x", false},
        {"Settings", "[Name", "x", false},
        {" Settings", "Name", "x", false},
        {"Settings", "Name ", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.section + "/" + c.key + "=" + c.value).toStdString());
        QDir().mkpath(dir.filePath("Cfg"));
        writeAll(path, "[General]\nLanguage=3\n[Settings]\nName=alt\n");
        IniFile ini(path);
        EXPECT_EQ(ini.WriteString(c.section, c.key, c.value), c.stored);
        if (c.stored) {
            EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.value);
        } else {
            EXPECT_EQ(readAll(path), "[General]\nLanguage=3\n[Settings]\nName=alt\n");
            EXPECT_FALSE(ini.WritesOk());
        }
        EXPECT_EQ(ini.ReadInteger("General", "Language", 0), 3);
    }
}

// Keys below a header without a name stay in that nameless section through
// every save; saved below another section they would join it.
TEST_F(IniFileTest, NamelessSectionKeepsItsKeysApart)
{
    IniText ini;
    ASSERT_TRUE(ini.load("[Settings]\nName=Ziel 1\n[]\nExtra=1\n[General]\nLanguage=5\n"));
    ASSERT_TRUE(ini.setValue("Settings", "Password", "geheim"));
    IniText again;
    ASSERT_TRUE(again.load(ini.save()));
    EXPECT_EQ(again.value("", "Extra"), "1");
    EXPECT_TRUE(again.value("Settings", "Extra").isNull()) << ini.save().constData();
    EXPECT_EQ(again.value("Settings", "Password"), "geheim");
    EXPECT_EQ(again.value("General", "Language"), "5");
}

// Every file made of up to four lines from a set of troublesome kinds
// (damaged and nameless headers, comments, blank lines, a stray bracket):
// a save keeps every entry where it was, the file stops changing after the
// second save, and a value written to any of its sections reads back.
TEST_F(IniFileTest, EveryDamagedFileSettlesAndKeepsItsEntries)
{
    const QByteArray kinds[] = {"[a]", "[a", "[]", "[", "k=v", "x=1", ";c", "", " [b ", "]"};
    const auto entries = [](const IniText& ini) {
        QStringList out;
        for (const QString& s : ini.sections())
            for (const QString& k : ini.keys(s))
                out << s + "/" + k + "=" + ini.value(s, k);
        out.sort();
        return out;
    };
    QList<QByteArray> files{QByteArray()};
    for (int length = 1; length <= 4; ++length) {
        QList<QByteArray> longer;
        for (const QByteArray& f : std::as_const(files))
            if (f.count('\n') == length - 1)
                for (const QByteArray& k : kinds)
                    longer << f + k + "\n";
        files << longer;
    }
    for (const QByteArray& file : std::as_const(files)) {
        SCOPED_TRACE(file.toStdString());
        IniText first;
        ASSERT_TRUE(first.load(file));
        IniText second;
        ASSERT_TRUE(second.load(first.save()));
        ASSERT_EQ(entries(second), entries(first)) << first.save().constData();
        IniText third;
        ASSERT_TRUE(third.load(second.save()));
        ASSERT_EQ(third.save(), second.save());
        for (const QString& s : second.sections()) {
            if (!second.setValue(s, "Name", " Ziel 1 "))
                continue;
            IniText after;
            ASSERT_TRUE(after.load(second.save()));
            ASSERT_EQ(after.value(s, "Name"), " Ziel 1 ") << "section [" << s.toStdString() << "]";
            EXPECT_EQ(after.sections(), second.sections());
        }
    }
}

} // namespace

namespace {

// Keys saved together reach the disk in one write at the batch's end; until
// then the file is untouched and reads see the held values. A write refused
// or failing inside the batch is reported by its commit, never lost.
TEST_F(IniFileTest, BatchWritesEachFileOnceAndReportsFailures)
{
    QDir().mkpath(dir.filePath("Cfg"));
    writeAll(path, "[Settings]\nName=Ziel\n");
    const QString other = dir.filePath("Cfg/other.ini");
    {
        IniWriteBatch batch;
        IniFile ini(path);
        EXPECT_TRUE(ini.WriteInteger("General", "Language", 4));
        EXPECT_TRUE(ini.WriteString("Settings", "Name", "Ziel 2"));
        EXPECT_TRUE(ini.DeleteKey("Settings", "Missing"));
        EXPECT_TRUE(IniFile(other).WriteBool("A", "B", true));
        {
            IniWriteBatch inner; // joins the outer one
            EXPECT_TRUE(ini.WriteString("Settings", "Password", "pw"));
        }
        EXPECT_EQ(readAll(path), "[Settings]\nName=Ziel\n");
        EXPECT_FALSE(QFile::exists(other));
        EXPECT_EQ(ini.ReadString("Settings", "Name", ""), "Ziel 2");
        EXPECT_EQ(ini.ReadInteger("General", "Language", 0), 4);
        EXPECT_TRUE(batch.Commit());
    }
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "Name", ""), "Ziel 2");
    EXPECT_EQ(ini.ReadString("Settings", "Password", ""), "pw");
    EXPECT_EQ(ini.ReadInteger("General", "Language", 0), 4);
    EXPECT_TRUE(IniFile(other).ReadBool("A", "B", false));

    const struct {
        const char* what;
        std::function<bool()> write;
    } failures[] = {
        {"a value the file cannot hold", [&] { return IniFile(path).WriteString("Settings", "Name", "two\nlines"); }},
        {"a file where a folder must be",
         [&] {
             writeAll(dir.filePath("plainfile"), "x");
             return IniFile(dir.filePath("plainfile/sub/x.ini")).WriteString("A", "B", "C");
         }},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        IniWriteBatch batch;
        f.write();
        EXPECT_TRUE(IniFile(path).WriteString("Settings", "Club", "OK Linné"));
        EXPECT_FALSE(batch.Commit());
        EXPECT_FALSE(LastIniWriteError().isEmpty());
    }
    // The good writes beside the failures were kept.
    EXPECT_EQ(IniFile(path).ReadString("Settings", "Club", ""), "OK Linné");
    EXPECT_EQ(IniFile(path).ReadString("Settings", "Name", ""), "Ziel 2");
}

} // namespace
