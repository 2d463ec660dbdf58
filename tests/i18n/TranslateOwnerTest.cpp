// Translating a window: the string properties of the owner and its named
// descendants, remembered German texts, the property filter.
#include "support/MlfFixture.h"

#include "i18n/MLTranslator.h"
#include "i18n/TranslatableProperties.h"
#include "i18n/Translate.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// A component with the kinds of string properties a control has.
class Caption : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString toolTip MEMBER toolTip)
    Q_PROPERTY(QString passwordChar MEMBER passwordChar)
    Q_PROPERTY(QString fieldName MEMBER fieldName)
    Q_PROPERTY(QString styleSheet MEMBER styleSheet)
    Q_PROPERTY(QString shownText READ shownText)
    Q_PROPERTY(int count MEMBER count)
public:
    // The parent owns the new object through QObject, which is why the tests create components
    // with new and never delete them; the window deletes them when it is destroyed.
    Caption(QObject* parent, const QString& name, const QString& t = QString()) : QObject(parent), text(t)
    {
        setObjectName(name);
    }
    // Read-only, so StringProperties leaves it out even though it is a string.
    QString shownText() const { return text; }

    // text and toolTip are the translatable ones; passwordChar, fieldName and styleSheet are
    // writable strings the name filter rejects, and count is not a string, so each field tests a
    // different exclusion.
    QString text;
    QString toolTip;
    QString passwordChar;
    QString fieldName;
    QString styleSheet;
    int count = 0;
};

// A window stand-in: painting can be frozen, as a widget's can.
class Window : public Caption {
    Q_OBJECT
    Q_PROPERTY(bool updatesEnabled MEMBER updatesEnabled)
public:
    using Caption::Caption;
    // A property so that painting can be switched through the meta-object; the tests expect it
    // false while texts are written and true afterwards, with repaints counting calls of the
    // repaint slot.
    bool updatesEnabled = true;
    int repaints = 0;
public slots:
    void repaint()
    {
        ++repaints;
    }
};

// Records whether the window could paint at the moment its text was written.
class FreezeProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    // Named so it is a translatable descendant; its initial text has a row, so switching to
    // English writes it exactly once.
    explicit FreezeProbe(Window* w) : QObject(w), window_(w) { setObjectName("lbl_Probe"); }
    QString text() const { return text_; }
    void setText(const QString& t)
    {
        text_ = t;
        // Recorded at each write, so the test sees the window's state at that moment.
        updatesSeenOnWrite << window_->updatesEnabled;
    }
    QList<bool> updatesSeenOnWrite;

private:
    Window* window_;
    QString text_ = "Einstellungen";
};

// Header plus rows; "Nur Englisch" has an empty Deutsch field, so in language 2 it keeps its
// native text.
QList<QStringList> WindowRows()
{
    return {
        {"Native", "Deutsch", "English"},
        {"Einstellungen", "Einstellungen", "Settings"},
        {"Uebernehmen", QString::fromUtf8("Übernehmen"), "Apply"},
        {"Nur Englisch", "", "English only"},
        {"Passwort", "Passwort", "Password"},
        {"Feld", "Feld", "Field"},
    };
}

class TranslateOwnerTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder exists before the file is written into
    // it, and destroyed in reverse, so the window and its components go first and the folder last.
    MlfFolder folder;
    QString file = folder.Write("w.MLF", WindowRows());
    // The owner itself: its own text property is translated as well as its descendants'.
    Window window{nullptr, "VNWindowsMainForm", "Einstellungen"};
};

TEST_F(TranslateOwnerTest, SwitchingLanguagesRestoresGermanInBetween)
{
    auto* apply = new Caption(&window, "btn_Apply", "Uebernehmen");
    auto* only = new Caption(&window, "lbl_Only", "Nur Englisch");
    apply->toolTip = "Einstellungen";
    auto* t = new TMLTranslator(&window, QString(), file);
    // Records the German texts before any switch; switching back then restores them instead of
    // translating the English on screen.
    t->SaveOwnerNative();

    ASSERT_TRUE(t->SetLanguage(3));
    EXPECT_EQ(window.text, "Settings");
    EXPECT_EQ(apply->text, "Apply");
    EXPECT_EQ(apply->toolTip, "Settings");
    EXPECT_EQ(only->text, "English only");

    // Deutsch has no text for lbl_Only: it shows the German native text, not
    // the English one that was on screen.
    ASSERT_TRUE(t->SetLanguage(2));
    EXPECT_EQ(apply->text, QString::fromUtf8("Übernehmen"));
    EXPECT_EQ(only->text, "Nur Englisch");

    ASSERT_TRUE(t->SetLanguage(3));
    EXPECT_EQ(only->text, "English only");
    // Saved texts are looked up by component and upper-case property name; fieldName is not
    // translatable, so nothing was saved for it.
    EXPECT_EQ(t->FindOwnerNative(apply, "TEXT"), "Uebernehmen");
    EXPECT_EQ(t->FindOwnerNative(apply, "FIELDNAME"), "");
}

TEST_F(TranslateOwnerTest, FailedSwitchLeavesTheGermanTexts)
{
    auto* apply = new Caption(&window, "btn_Apply", "Uebernehmen");
    const QString dup = folder.Write("dup.MLF", {{"Native", "Deutsch", "English"},
                                                 {"Uebernehmen", "x", "Apply"},
                                                 {"UEBERNEHMEN", "x", "Apply"}});
    auto* t = new TMLTranslator(&window, QString(), dup);
    t->SaveOwnerNative();
    apply->text = "Apply"; // as an earlier language left it
    // The duplicate key makes the English load fail, yet the saved German is written back to every
    // component.
    EXPECT_FALSE(t->SetLanguage(3));
    EXPECT_EQ(apply->text, "Uebernehmen");
    EXPECT_EQ(window.text, "Einstellungen");
}

TEST_F(TranslateOwnerTest, TabsAreRemovedWhetherOrNotATranslationExists)
{
    // Tabs are stripped before the lookup, so "\tUeber\tnehmen" becomes "Uebernehmen" and finds
    // Apply, while a text without a row keeps its tab-free form; no SaveOwnerNative call is needed
    // for this.
    auto* known = new Caption(&window, "lbl_Known", "\tUeber\tnehmen");
    auto* unknown = new Caption(&window, "lbl_Unknown", "Spalte\tA");
    auto* t = new TMLTranslator(&window, QString(), file);
    ASSERT_TRUE(t->SetLanguage(3));
    EXPECT_EQ(known->text, "Apply");
    EXPECT_EQ(unknown->text, "SpalteA");
}

TEST_F(TranslateOwnerTest, OnlyNamedComponentsAndTranslatableProperties)
{
    // Unnamed components and names beginning with qt_ are skipped, yet a named child of an unnamed
    // one is still reached; the filtered properties keep their German although each has a row.
    auto* unnamed = new Caption(&window, "", "Einstellungen");
    auto* inner = new Caption(&window, "qt_inner_label", "Einstellungen");
    auto* nested = new Caption(unnamed, "lbl_Nested", "Einstellungen");
    auto* filtered = new Caption(&window, "fld_Cfg", "-");
    filtered->passwordChar = "Passwort";
    filtered->fieldName = "Feld";
    filtered->styleSheet = "Einstellungen";
    auto* t = new TMLTranslator(&window, QString(), file);
    ASSERT_TRUE(t->SetLanguage(3));
    EXPECT_EQ(unnamed->text, "Einstellungen");
    EXPECT_EQ(inner->text, "Einstellungen");
    EXPECT_EQ(nested->text, "Settings");
    EXPECT_EQ(filtered->text, "-");
    EXPECT_EQ(filtered->passwordChar, "Passwort");
    EXPECT_EQ(filtered->fieldName, "Feld");
    EXPECT_EQ(filtered->styleSheet, "Einstellungen");
}

TEST_F(TranslateOwnerTest, ComponentsWithTheSameNameInDifferentPlacesKeepTheirOwnTexts)
{
    auto* left = new Caption(&window, "spMainMenu");
    auto* right = new Caption(&window, "spAppSettings");
    // Both children are named lblCaption; each must return to its own German after a round trip
    // through English, so saved texts are told apart by more than the object name.
    auto* a = new Caption(left, "lblCaption", "Einstellungen");
    auto* b = new Caption(right, "lblCaption", "Uebernehmen");
    auto* t = new TMLTranslator(&window, QString(), file);
    t->SaveOwnerNative();
    ASSERT_TRUE(t->SetLanguage(3));
    ASSERT_TRUE(t->SetLanguage(1));
    EXPECT_EQ(a->text, "Einstellungen");
    EXPECT_EQ(b->text, "Uebernehmen");
}

TEST_F(TranslateOwnerTest, PaintingIsFrozenWhileTextsChange)
{
    // The probe's text must be written while the window's updatesEnabled is false; afterwards
    // painting is on again and repaint has run once.
    auto* probe = new FreezeProbe(&window);
    auto* t = new TMLTranslator(&window, QString(), file);
    t->SaveOwnerNative();
    ASSERT_TRUE(t->SetLanguage(3));
    EXPECT_EQ(probe->text(), "Settings");
    EXPECT_EQ(probe->updatesSeenOnWrite, QList<bool>({false}));
    EXPECT_TRUE(window.updatesEnabled);
    EXPECT_EQ(window.repaints, 1);
}

TEST_F(TranslateOwnerTest, TranslateFormTranslatesAWindowCreatedLater)
{
    auto* t = new TMLTranslator(&window, QString(), file);
    ASSERT_TRUE(t->SetLanguage(3));
    // A window outside the translator's owner, created after the switch; TranslateForm applies the
    // current translator's language to it.
    Caption dialog(nullptr, "QMMessageDlgForm", "Fehler");
    auto* ok = new Caption(&dialog, "btnOK", "Uebernehmen");
    TranslateForm(&dialog);
    EXPECT_EQ(ok->text, "Apply");
    // Deleting the translator leaves no current one, so the next TranslateForm changes nothing.
    delete t;
    ok->text = "Uebernehmen";
    TranslateForm(&dialog); // no translator: nothing happens
    EXPECT_EQ(ok->text, "Uebernehmen");
}

TEST(TranslatablePropertiesTest, NamesWithTheExcludedFragmentsAreNeverTranslated)
{
    // "text" and "title" are translated while "plainText", "actionText" and "textSettings" are
    // not, so the rule is not simply whether a name contains text.
    struct Case {
        const char* name;
        bool translated;
    } cases[] = {
        {"text", true},           {"title", true},           {"toolTip", true},
        {"windowTitle", true},    {"placeholderText", true}, {"statusTip", true},
        {"objectName", false},    {"accessibleName", false}, {"itemName", false},
        {"dataField", false},     {"lookupKey", false},      {"appVersion", false},
        {"keyTip", false},        {"groups", false},         {"groupIndex", false},
        {"applicationId", false}, {"touchMode", false},      {"actionText", false},
        {"helpKeyword", false},   {"padding", false},        {"margins", false},
        {"popupMenu", false},     {"position", false},       {"rotation", false},
        {"scaleMode", false},     {"fontSize", false},       {"focusControl", false},
        {"textSettings", false},  {"profileType", false},    {"passwordChar", false},
        {"allowedAdapters", false}, {"plainText", false},    {"html", false},
        {"styleSheet", false},    {"inputMask", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslatableProperties::IsTranslatable(c.name), c.translated) << c.name;
}

TEST(TranslatablePropertiesTest, StringPropertiesAreTheWritableStringOnes)
{
    Caption c(nullptr, "x");
    QStringList names;
    for (const QMetaProperty& p : TranslatableProperties::StringProperties(&c))
        names << QString::fromLatin1(p.name());
    // Order follows the Q_PROPERTY declarations; objectName, a writable string from QObject, is
    // absent because the name filter rejects it, as are the read-only shownText and the filtered
    // names.
    EXPECT_EQ(names, QStringList({"text", "toolTip"}));
}

} // namespace

#include "TranslateOwnerTest.moc"
