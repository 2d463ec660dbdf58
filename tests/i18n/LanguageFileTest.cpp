// Reading the language file: fields, header, encoding, line ends.
#include "support/MlfFixture.h"

#include "i18n/LanguageFile.h"
#include "i18n/MLTranslator.h"
#include "platform/AppPaths.h"
#include "platform/SettingsPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// A one-character string holding the field terminator, so lines can be built here without writing
// that character itself.
const QString Bar = QString(QChar(LanguageFile::FieldEnd));

TEST(LanguageFileTest, FieldsAreTheTextsBeforeEachTerminator)
{
    // Four terminated fields and a trailing "tail" with none: text after the last terminator is
    // not a field, so field 5 and field 0 are empty and the count is 4; blanks inside a field are
    // kept, trimming being a separate step.
    const QString line = "a" + Bar + " b " + Bar + Bar + "d" + Bar + "tail";
    struct Case {
        int k;
        QString field;
    } cases[] = {{1, "a"}, {2, " b "}, {3, ""}, {4, "d"}, {5, ""}, {0, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(LanguageFile::Field(line, c.k), c.field) << "field " << c.k;
    EXPECT_EQ(LanguageFile::CountFields(line), 4);
    // Text with no terminator has no fields at all.
    EXPECT_EQ(LanguageFile::Field("no bars", 1), "");
}

TEST(LanguageFileTest, TrimRemovesBlanksAndControlCharactersOnly)
{
    EXPECT_EQ(LanguageFile::TrimBlanks(" \t Bereit \r\n"), "Bereit");
    // The no-break space is neither removed nor treated as a blank, at either end.
    EXPECT_EQ(LanguageFile::TrimBlanks(QString::fromUtf8("\u00A0x\u00A0")), QString::fromUtf8("\u00A0x\u00A0"));
    EXPECT_EQ(LanguageFile::TrimBlanks("  "), "");
}

TEST(LanguageFileTest, DecodesWindows1252AndEveryKindOfLineEnd)
{
    MlfFolder folder;
    // "Übernehmen" with the broken bar as byte A6, lines ended by CR LF, LF and CR.
    const QString path = folder.WriteBytes("t.MLF", QByteArray("A\xA6" "B\xA6\r\n" "\xDC" "bernehmen\xA6x\xA6\n" "c\xA6\rd\xA6"));
    QStringList lines;
    ASSERT_TRUE(LanguageFile::ReadLines(path, lines, nullptr));
    // Each of the three line-end kinds splits a line and the last line counts even without one;
    // the exact comparisons below show the returned lines hold no line-end characters.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(LanguageFile::Field(lines[1], 1), QString::fromUtf8("Übernehmen"));
    EXPECT_EQ(lines[2], "c" + Bar);
    EXPECT_EQ(lines[3], "d" + Bar);
}

TEST(LanguageFileTest, MissingFileIsAnError)
{
    QStringList lines;
    QString error;
    // Reading a missing file returns false and puts the file name into the error.
    EXPECT_FALSE(LanguageFile::ReadLines("/nonexistent/x.MLF", lines, &error));
    EXPECT_TRUE(error.contains("x.MLF"));
}

TEST(LanguageFileTest, HeaderGivesTheLanguagesWhenItHasTwoToSixteen)
{
    // Seventeen names, one more than a header may have; the first sixteen of them form the largest
    // valid header.
    const QStringList seventeen = [] {
        QStringList l;
        for (int i = 1; i <= 17; ++i)
            l << QString("L%1").arg(i);
        return l;
    }();
    const QStringList defaults{"Native", "Deutsch", "English"};
    // A header counts only with 2 to 16 terminated fields and then starts in language 1; otherwise
    // the translator falls back to Native, Deutsch, English and starts in language 3. Blanks
    // around a name are trimmed, as " Deutsch " shows.
    struct Case {
        const char* what;
        QByteArray header;
        QStringList languages;
        int language;
    } cases[] = {
        {"two", "Native\xA6 Deutsch \xA6", {"Native", "Deutsch"}, 1},
        {"four", "N\xA6" "D\xA6" "E\xA6" "F\xA6", {"N", "D", "E", "F"}, 1},
        {"two names, one separator", "Native\xA6" "Deutsch", defaults, 3},
        {"seventeen", LanguageFile::Encode({seventeen.join(Bar) + Bar}).trimmed(), defaults, 3},
        {"sixteen", LanguageFile::Encode({seventeen.mid(0, 16).join(Bar) + Bar}).trimmed(), seventeen.mid(0, 16), 1},
        {"empty file", "", defaults, 3},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, so each header is read from its own file.
        MlfFolder folder;
        TMLTranslator t(nullptr, QString(), folder.WriteBytes("h.MLF", c.header + "\n"));
        EXPECT_EQ(t.LanguageList, c.languages) << c.what;
        EXPECT_EQ(t.Language(), c.language) << c.what;
    }
}

TEST(LanguageFileTest, MissingFileGivesTheDefaultLanguages)
{
    // The defaults and start language are the same as for a malformed header.
    TMLTranslator t(nullptr, QString(), "/nonexistent/varnel.MLF");
    EXPECT_EQ(t.LanguageList, QStringList({"Native", "Deutsch", "English"}));
    EXPECT_EQ(t.Language(), 3);
    // Texts stay German until a language is loaded, and loading fails.
    EXPECT_EQ(t.Lookup("Bereit"), "Bereit");
    EXPECT_FALSE(t.SetLanguage(3));
    EXPECT_TRUE(t.LastError().contains("varnel.MLF"));
}
} // namespace

namespace {
TEST(LanguageFileTest, DefaultFileIsBesideTheProgramElseInTheDataFolder)
{
    QTemporaryDir beside, data;
    // Points the search at two temporary folders, the first standing for the program's folder; the
    // reset at the end keeps later tests from searching folders deleted when this test ends.
    AppPaths::SetDataSearchDirs({beside.path(), data.path()});
    // The expected name is the running test program's own file name with its extension changed to
    // .MLF.
    const QString name = ChangeFileExt(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), ".MLF");
    EXPECT_EQ(LanguageFile::DefaultFileName(), beside.filePath(name)); // neither exists: beside the program
    // Opening for writing creates an empty file, closed when the temporary QFile is destroyed;
    // existence alone decides which folder wins.
    QFile(data.filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(LanguageFile::DefaultFileName(), data.filePath(name));
    QFile(beside.filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(LanguageFile::DefaultFileName(), beside.filePath(name));
    AppPaths::SetDataSearchDirs({});
}
} // namespace
