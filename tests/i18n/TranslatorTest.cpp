// The lookup: language tables, trimming, case, the line-break escape, errors,
// the override file and the global Translate.
#include "support/MlfFixture.h"

#include "i18n/MLTranslator.h"
#include "i18n/MLTranslatorCfg.h"
#include "i18n/Translate.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

namespace {

class TranslatorTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder holding the three-language file built from
    // ThreeLanguageRows.
    MlfFolder folder;
    QString file = folder.Write("v.MLF", ThreeLanguageRows());
};

TEST_F(TranslatorTest, NativeLanguageLoadsNothingButStillTrimsAndBreaksLines)
{
    TMLTranslator t(nullptr, QString(), file);
    ASSERT_TRUE(t.SetLanguage(1));
    // Language 1 is the native column, so no table is loaded, yet Lookup still trims and turns the
    // two-backslash n escape into CR LF.
    EXPECT_EQ(t.TextCount(), 0);
    EXPECT_EQ(t.Lookup("  Bereit "), "Bereit");
    EXPECT_EQ(t.Lookup("Zeile eins\\\\nZeile zwei"), "Zeile eins\r\nZeile zwei");
}

TEST_F(TranslatorTest, LookupIgnoresCaseAndSurroundingBlanks)
{
    TMLTranslator t(nullptr, QString(), file);
    ASSERT_TRUE(t.SetLanguage(3));
    // Keys match after trimming and ignoring case; a text without a row comes back trimmed, in its
    // own case, with its escape still turned into CR LF.
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"Bereit", "Ready"},
        {" bereit ", "Ready"},
        {"\tBEREIT\r\n", "Ready"},
        {"Uebernehmen", "Apply"},
        {"Mit Rand", "With margin"},          // both fields trimmed
        {"Zweizeilig\\\\nText", "Two\r\nlines"}, // escape in key and translation
        {"  Unbekannt  ", "Unbekannt"},       // unknown: trimmed German
        {"Neu\\\\nZeile", "Neu\r\nZeile"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.Lookup(c.in), c.out) << c.in.toStdString();
}

TEST_F(TranslatorTest, EmptyTranslationFieldKeepsTheNativeText)
{
    TMLTranslator t(nullptr, QString(), file);
    ASSERT_TRUE(t.SetLanguage(2));
    // An empty field in the chosen column means no entry, and the native text is returned.
    EXPECT_EQ(t.Lookup("Uebernehmen"), QString::fromUtf8("Übernehmen"));
    EXPECT_EQ(t.Lookup("Nur Englisch"), "Nur Englisch");
    // A language beyond the file's fields has no texts at all.
    ASSERT_TRUE(t.SetLanguage(9));
    // The switch to index 9 still succeeds; the translator just holds no texts.
    EXPECT_EQ(t.TextCount(), 0);
}

TEST_F(TranslatorTest, DuplicateNativeTextStopsLoadingWithAnError)
{
    const QString dup = folder.Write("dup.MLF", {{"Native", "Deutsch", "English"},
                                                 {"Bereit", "Bereit", "Ready"},
                                                 {"Eins", "Eins", "One"},
                                                 {" BEREIT ", "Bereit", "Ready again"},
                                                 {"Zwei", "Zwei", "Two"}});
    TMLTranslator t(nullptr, QString(), dup);
    EXPECT_FALSE(t.SetLanguage(3));
    EXPECT_TRUE(t.LastError().contains("BEREIT")) << t.LastError().toStdString();
    EXPECT_TRUE(t.LastError().contains("line 4")) << t.LastError().toStdString();
    // What was loaded before the duplicate stays; nothing after it.
    EXPECT_EQ(t.Lookup("Eins"), "One");
    EXPECT_EQ(t.Lookup("Bereit"), "Ready");
    EXPECT_EQ(t.Lookup("Zwei"), "Zwei");
    // The language is still switched, and a later good switch clears the error.
    EXPECT_EQ(t.Language(), 3);
    EXPECT_TRUE(t.SetLanguage(1));
    EXPECT_TRUE(t.LastError().isEmpty());
}

TEST_F(TranslatorTest, DuplicateWithoutTranslationInTheChosenLanguageIsNoError)
{
    // Both rows share a key, but only the English column fills both, so only loading English meets
    // the duplicate.
    const QString dup = folder.Write("dup2.MLF", {{"Native", "Deutsch", "English"},
                                                  {"Bereit", "", "Ready"},
                                                  {"bereit", "", "ready"}});
    TMLTranslator t(nullptr, QString(), dup);
    EXPECT_TRUE(t.SetLanguage(2));
    EXPECT_FALSE(t.SetLanguage(3));
}

TEST_F(TranslatorTest, OverrideFileReplacesTheLanguageFilesTranslation)
{
    const QString overrides = folder.Path("overrides.ini");
    {
        // The block ends cfg's lifetime before the file is read back below.
        TMLTranslatorCfg cfg;
        cfg.Open(overrides);
        // The key is trimmed when saved, so the later lookup of "Bereit" finds it; an empty
        // translation deletes the entry and an empty key is ignored.
        cfg.SaveTranslation("  Bereit ", "Good to go");
        cfg.SaveTranslation("Uebernehmen", "Take over");
        cfg.SaveTranslation("Uebernehmen", ""); // removes it again
        cfg.SaveTranslation("", "ignored");
        EXPECT_EQ(cfg.Translate("Bereit"), "Good to go");
        EXPECT_EQ(cfg.Translate(""), "");
        cfg.Close();
        // After Close no overrides are held, so lookups return empty.
        EXPECT_EQ(cfg.Translate("Bereit"), "");
    }
    // The removal reached the file: the Overrides section has no Uebernehmen value.
    EXPECT_FALSE(IniFile(overrides).ValueExists("Overrides", "Uebernehmen"));

    // A non-empty override path switches the override file on; an override wins over the language
    // file, and a removed one falls back to the file's English.
    TMLTranslator withOverrides(nullptr, overrides, file);
    EXPECT_TRUE(withOverrides.AllowMLTranslatorCfg);
    ASSERT_TRUE(withOverrides.SetLanguage(3));
    EXPECT_EQ(withOverrides.Lookup("Bereit"), "Good to go");
    EXPECT_EQ(withOverrides.Lookup("Uebernehmen"), "Apply");

    TMLTranslator without(nullptr, QString(), file);
    EXPECT_FALSE(without.AllowMLTranslatorCfg);
    ASSERT_TRUE(without.SetLanguage(3));
    EXPECT_EQ(without.Lookup("Bereit"), "Ready");
}

TEST_F(TranslatorTest, UnreadableOverrideFileGivesNoOverride)
{
    // A path in a folder that does not exist yields no overrides and does not stop the language
    // from loading.
    TMLTranslator t(nullptr, folder.Path("missing/overrides.ini"), file);
    ASSERT_TRUE(t.SetLanguage(3));
    EXPECT_EQ(t.Lookup("Bereit"), "Ready");
}

TEST_F(TranslatorTest, GlobalTranslateFollowsTheLivingTranslator)
{
    const QString escaped = "Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!";
    // Before start-up finished: the text untouched, escape and blanks included.
    EXPECT_EQ(Translate(" Bereit "), " Bereit ");
    EXPECT_EQ(Translate(escaped), escaped);
    {
        // Constructing a translator makes it the current one that the global Translate consults,
        // which then trims and ignores case like Lookup.
        auto* t = new TMLTranslator(nullptr, QString(), file);
        ASSERT_TRUE(t->SetLanguage(3));
        EXPECT_EQ(TMLTranslator::Current(), t);
        EXPECT_EQ(Translate(" bereit "), "Ready");
        EXPECT_EQ(Translate(escaped), "Fehlerhafter Chip.\r\nLesen Sie diesen Chip noch einmal!");

        // An installed function replaces the translator's lookup until an empty one is set.
        SetTranslateFunction([](const QString& s) { return "fixed:" + s; });
        EXPECT_EQ(Translate("Bereit"), "fixed:Bereit");
        SetTranslateFunction({});
        EXPECT_EQ(Translate("Bereit"), "Ready");
        // Deleting the translator clears Current, and Translate returns its input unchanged again.
        delete t;
    }
    EXPECT_EQ(TMLTranslator::Current(), nullptr);
    EXPECT_EQ(Translate("Bereit"), "Bereit");
}

} // namespace
