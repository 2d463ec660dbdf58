// A language switch translates captions but never what the operator typed.

#include "support/MlfFixture.h"
#include "i18n/MLTranslator.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

// The label, the edit with its placeholder, and the password edit all start as "Ziel". The
// language file maps "Ziel" to "Finish".
TEST(TranslateEditFields, TypedTextSurvivesALanguageSwitch)
{
    MlfFolder folder;
    // The first row names the columns. The second row's third column holds "Finish", which
    // SetLanguage(3) selects below.
    const QString file = folder.Write(QStringLiteral("station.MLF"),
                                      {{"Native", "Deutsch", "English"}, {"Ziel", "Ziel", "Finish"}});
    QWidget window;
    window.setObjectName(QStringLiteral("VNWindowsMainForm"));
    auto* caption = new QLabel(QStringLiteral("Ziel"), &window);
    caption->setObjectName(QStringLiteral("lbl_Name"));
    auto* name = new QLineEdit(QStringLiteral("Ziel"), &window);
    name->setObjectName(QStringLiteral("fld_CfgName"));
    name->setPlaceholderText(QStringLiteral("Ziel"));
    auto* password = new QLineEdit(QStringLiteral(" Ziel "), &window);
    password->setObjectName(QStringLiteral("fld_CfgPassword"));

    TMLTranslator translator(&window, QString(), file);
    // The native texts are saved before the switch, so SetLanguage(1) can restore the caption
    // later.
    translator.SaveOwnerNative();
    ASSERT_TRUE(translator.SetLanguage(3)) << translator.LastError().toStdString();
    EXPECT_EQ(caption->text(), QStringLiteral("Finish"));
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Finish"));
    EXPECT_EQ(name->text(), QStringLiteral("Ziel"));
    // The surrounding blanks show that typed text is not even trimmed, although it matches a line
    // only after trimming.
    EXPECT_EQ(password->text(), QStringLiteral(" Ziel ")) << "not even trimmed";
    ASSERT_TRUE(translator.SetLanguage(1));
    EXPECT_EQ(caption->text(), QStringLiteral("Ziel"));
    // Switching back leaves typed text alone too.
    EXPECT_EQ(name->text(), QStringLiteral("Ziel"));
}
