// The shipped language file against the code: every German text the sources
// pass to Translate has a line, and every line is translated into every
// language the file names.
#include "TranslateCalls.h"

#include "i18n/LanguageFile.h"
#include "i18n/MLTranslator.h"
#include "support/NeverTranslated.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Built from the VARNEL_SOURCE_DIR macro at compile time, so every test here reads the language
// file in the source tree rather than an installed copy.
const QString ShippedFile = QStringLiteral(VARNEL_SOURCE_DIR "/data/varnel-station.MLF");

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void; on a read failure the error is reported and the caller gets whatever ReadLines left in the
// list, which may be empty.
QStringList shippedLines()
{
    QStringList lines;
    QString error;
    EXPECT_TRUE(LanguageFile::ReadLines(ShippedFile, lines, &error)) << error.toStdString();
    return lines;
}

// The C++ files below dir, in a fixed order so that reports compare.
QStringList SourceFiles(const QString& dir)
{
    // Recurses into every subfolder and keeps only regular files matching the two patterns; the
    // order it yields depends on the file system, hence the sort below.
    QDirIterator it(dir, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The normal form used to compare native texts: blanks trimmed by the language file's own rule,
// then upper-cased, so " bereit " and "BEREIT" both give "BEREIT", matching the translator's
// lookup, which ignores case and surrounding blanks.
QString key(const QString& text)
{
    return LanguageFile::TrimBlanks(text).toUpper();
}

// The sample covers each case the scanner must tell apart: literals bare, wrapped, prefixed with u
// and suffixed with _s; calls in line and block comments; a Translate( inside a string literal,
// which yields nothing because a backslash, not a quote, follows the parenthesis; names that
// merely contain Translate; arguments that are not a whole literal; and NativeText inside an
// initializer.
TEST(TranslateCallsTest, FindsLiteralArgumentsInEveryForm)
{
    const QString source = QStringLiteral(R"src(
        Translate(QStringLiteral("Bereit"));
        x = Translate("Lesefehler") + Translate( u"Zeit"_s );
        // Translate("im Kommentar")
        /* Translate("auch
           im Kommentar") */
        Translate(QLatin1String("Fehlerhafter Chip.\\\\n" "Lesen Sie diesen Chip noch einmal!"));
        TranslateOwner(form); MyTranslate("nein"); Translate(text); Translate("a" + b);
        static const char* names[] = {NativeText("Ziel"), "kein Text"};
        s = "Translate(\"im Text\")";
        Translate("Befehl unbekannt: ");
    )src");
    const QList<TranslateCall> calls = FindTranslateCalls(source, "x.cpp");
    QStringList texts;
    for (const TranslateCall& c : calls)
        texts << c.text;
    // One level of escapes is resolved: the four backslashes in the raw source become the
    // two-backslash n that the language file's keys hold, and the two adjacent literals are joined
    // into one text.
    EXPECT_EQ(texts, QStringList({"Bereit", "Lesefehler", "Zeit",
                                  "Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!", "Ziel",
                                  "Befehl unbekannt: "}));
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0].line, 2);
    EXPECT_EQ(calls[3].line, 7);
}

TEST(ShippedLanguageFileTest, EveryLineIsTranslatedIntoEveryLanguage)
{
    const QStringList lines = shippedLines();
    ASSERT_FALSE(lines.isEmpty());
    // The header's field count is the number of languages; data lines are checked against it
    // rather than against a fixed six, so the next assertion alone pins the count.
    const int n = LanguageFile::CountFields(lines.first());
    ASSERT_EQ(n, 6) << "header: Native, Deutsch, English, Français, Norsk, Svenska";
    QStringList problems;
    QHash<QString, int> seen;
    // Starts at 1 to skip the header; messages report i + 1 so they show the 1-based line of the
    // file.
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QString native = LanguageFile::TrimBlanks(LanguageFile::Field(line, 1));
        // A line without a native text cannot be keyed or named, so it gets one message and no
        // further checks.
        if (native.isEmpty()) {
            problems << QString("line %1: no native text").arg(i + 1);
            continue;
        }
        if (LanguageFile::CountFields(line) != n)
            problems << QString("line %1 (%2): %3 fields instead of %4")
                            .arg(i + 1).arg(native).arg(LanguageFile::CountFields(line)).arg(n);
        // Field 1 is the native key; fields 2 to n must each hold a translation, and the header's
        // field at the same position names the missing language in the message.
        for (int k = 2; k <= n; ++k)
            if (LanguageFile::TrimBlanks(LanguageFile::Field(line, k)).isEmpty())
                problems << QString("line %1 (%2): no %3 text")
                                .arg(i + 1).arg(native, LanguageFile::TrimBlanks(LanguageFile::Field(lines.first(), k)));
        // Compared by normalized key, so "Bereit" and " BEREIT " count as duplicates; insert
        // overwrites the stored line, so a third copy is reported against the second.
        if (seen.contains(key(native)))
            problems << QString("line %1 (%2): already on line %3").arg(i + 1).arg(native).arg(seen.value(key(native)));
        seen.insert(key(native), i + 1);
    }
    EXPECT_TRUE(problems.isEmpty()) << "Language file " << ShippedFile.toStdString() << ":\n  "
                                    << problems.join("\n  ").toStdString();
}

TEST(ShippedLanguageFileTest, LoadsInEveryLanguage)
{
    // Null owner and empty override path, so only the file is exercised; the list's first entry is
    // the native column, hence mid(1) for the five language names.
    TMLTranslator t(nullptr, QString(), ShippedFile);
    ASSERT_EQ(t.LanguageList.size(), 6);
    EXPECT_EQ(t.LanguageList.mid(1), QStringList({"Deutsch", "English", QString::fromUtf8("Français"), "Norsk", "Svenska"}));
    // Every index from 1, the native column, to 6 must load without error.
    for (int language = 1; language <= 6; ++language)
        EXPECT_TRUE(t.SetLanguage(language)) << language << ": " << t.LastError().toStdString();
    ASSERT_TRUE(t.SetLanguage(2));
    // Spot checks: the German column gives the umlaut spelling, and in English the two-backslash n
    // escape comes out as CR LF.
    EXPECT_EQ(t.Lookup("Uebernehmen"), QString::fromUtf8("Übernehmen"));
    EXPECT_EQ(t.Lookup("VN_Fehlstempel"), "Fehlstempel");
    ASSERT_TRUE(t.SetLanguage(3));
    EXPECT_EQ(t.Lookup("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!"),
              "Faulty chip.\r\nPlease read this chip again!");
}

TEST(ShippedLanguageFileTest, EveryTextTheSourcesTranslateHasALine)
{
    QSet<QString> known;
    const QStringList lines = shippedLines();
    // Field 1 of every data line, normalized the same way as the scanned texts.
    for (int i = 1; i < lines.size(); ++i)
        known.insert(key(LanguageFile::Field(lines.at(i), 1)));

    const QString srcDir = QStringLiteral(VARNEL_SOURCE_DIR "/src");
    QStringList missing;
    int found = 0;
    for (const QString& path : SourceFiles(srcDir)) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // srcDir ends in "/src", so cutting at its length minus 3 keeps the path from "src" on:
        // "<root>/src/app/x.cpp" is reported as "src/app/x.cpp". Sources are decoded as UTF-8.
        for (const TranslateCall& c : FindTranslateCalls(QString::fromUtf8(f.readAll()), path.mid(srcDir.size() - 3))) {
            ++found;
            const QString k = key(c.text);
            // Empty or blank literals, such as Translate("  "), need no line and are not reported.
            if (k.isEmpty() || known.contains(k))
                continue;
            missing << QString("%1:%2: \"%3\"").arg(c.file).arg(c.line).arg(c.text);
        }
    }
    // Guards against a pass caused by a wrong folder or a scanner that matches nothing, since an
    // empty missing list would then prove nothing.
    EXPECT_GT(found, 0) << "no Translate calls found below " << srcDir.toStdString();
    // The message gives the file's encoding and the layout a new line must have, one terminated
    // field per language, so the missing texts can be added directly.
    EXPECT_TRUE(missing.isEmpty())
        << missing.size() << " text(s) passed to Translate have no line in " << ShippedFile.toStdString()
        << " (Windows-1252; one line per text: native\xC2\xA6" "Deutsch\xC2\xA6" "English\xC2\xA6"
        << "Fran\xC3\xA7" "ais\xC2\xA6" "Norsk\xC2\xA6" "Svenska\xC2\xA6):\n  " << missing.join("\n  ").toStdString();
}

TEST(TranslateCallsTest, FindsLiteralsPutOnWidgets)
{
    // Checks which arguments count: a literal followed by further arguments (MakeGroup,
    // QRadioButton) is taken, while a literal already inside Translate, a variable, a
    // concatenation, a commented call and a constructor without text give nothing.
    const QString source = QStringLiteral(R"src(
        label->setText(QStringLiteral("Bereit"));
        b->setToolTip("Hinweis"); w->setWindowTitle(u"Titel"_s);
        auto* g = MakeGroup(QStringLiteral("Netzwerk"), parent);
        auto* r = new QRadioButton(QStringLiteral("Emit"), cs);
        combo->addItem(QStringLiteral("Eintrag"));
        label->setText(Translate(QStringLiteral("schon uebersetzt")));
        label->setText(name); label->setText(QStringLiteral("a") + b);
        // label->setText("im Kommentar");
        auto* l = new QLabel(parent);
    )src");
    QStringList texts;
    for (const TranslateCall& c : FindWidgetLiterals(source, "x.cpp"))
        texts << c.text;
    EXPECT_EQ(texts, QStringList({"Bereit", "Hinweis", "Titel", "Netzwerk", "Emit", "Eintrag"}));
}

TEST(ShippedLanguageFileTest, EveryLiteralPutOnAWidgetHasALineOrIsNeverTranslated)
{
    QSet<QString> known;
    const QStringList lines = shippedLines();
    for (int i = 1; i < lines.size(); ++i)
        known.insert(key(LanguageFile::Field(lines.at(i), 1)));
    // Texts deliberately left untranslated count as known, keyed the same way as the file's lines.
    for (const QString& t : NeverTranslatedTexts())
        known.insert(key(t));

    QStringList missing;
    int found = 0;
    // Only the application and user-interface folders are scanned for widget literals; Translate
    // calls are checked across all of src by EveryTextTheSourcesTranslateHasALine.
    for (const char* folder : {"/src/app", "/src/ui"}) {
        const QString dir = QStringLiteral(VARNEL_SOURCE_DIR) + QLatin1String(folder);
        for (const QString& path : SourceFiles(dir)) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            // Path relative to the source root, the + 1 dropping the slash, giving names such as
            // "src/ui/x.cpp".
            const QString name = path.mid(QStringLiteral(VARNEL_SOURCE_DIR).size() + 1);
            for (const TranslateCall& c : FindWidgetLiterals(QString::fromUtf8(f.readAll()), name)) {
                ++found;
                const QString k = key(c.text);
                if (k.isEmpty() || known.contains(k))
                    continue;
                missing << QString("%1:%2: \"%3\"").arg(c.file).arg(c.line).arg(c.text);
            }
        }
    }
    EXPECT_GT(found, 0) << "no widget literals found";
    EXPECT_TRUE(missing.isEmpty()) << missing.size()
                                   << " text(s) put on widgets have no line in the language file and are not in "
                                      "the never-translated list:\n  "
                                   << missing.join("\n  ").toStdString();
}

} // namespace
