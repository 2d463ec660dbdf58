// Every text the station puts on a widget (captions, labels, items, tool tips,
// window titles) has a line in the shipped language file, or is one of the
// few texts that are never translated. The walk runs over the live widgets,
// so a text reaches the check however the code put it there.

#include "StationFixture.h"

#include "app/MessageDialog.h"
#include "app/TraceWindow.h"
#include "i18n/LanguageFile.h"
#include "i18n/MLTranslator.h"
#include "support/NeverTranslated.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSet>
#include <QTextDocumentFragment>

namespace {


// Widgets whose texts are data: the station's name and address, device and
// server lists, the language names (from the file's header), the chip log,
// and the status lines that join data to translated words (those words are
// checked where the code passes them to Translate).
const QSet<QString> kDataFields = {
    QStringLiteral("fld_ProfileId"),   QStringLiteral("fld_CSDeviceSI"), QStringLiteral("fld_CSDeviceEmit"),
    QStringLiteral("fld_Servers"),     QStringLiteral("fld_Language"),   QStringLiteral("fld_ChipLog"),
    QStringLiteral("OwnerFormTitle"),  QStringLiteral("fld_Connected"),  QStringLiteral("fld_DeviceStatus"),
    QStringLiteral("lbl_ProgramVersion"), // the build's version number
};

struct WidgetText {
    QString where;
    QString text;
};

QString pathOf(const QWidget* w)
{
    QStringList steps;
    for (const QWidget* p = w; p; p = p->parentWidget())
        steps.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return steps.join(QLatin1Char('/'));
}

bool isData(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (kDataFields.contains(p->objectName()))
            return true;
    return false;
}

// Every text a window and its widgets show.
QList<WidgetText> WidgetTexts(QWidget* root)
{
    QList<WidgetText> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (isData(w))
            continue;
        const QString where = pathOf(w);
        auto add = [&](const QString& what, QString text) {
            if (!text.trimmed().isEmpty())
                out << WidgetText{where + QLatin1Char('.') + what, text};
        };
        if (w->isWindow())
            add(QStringLiteral("windowTitle"), w->windowTitle());
        add(QStringLiteral("toolTip"), w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QString t = l->text();
            if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
                t = QTextDocumentFragment::fromHtml(t).toPlainText();
            add(QStringLiteral("text"), t);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            add(QStringLiteral("text"), b->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            add(QStringLiteral("title"), g->title());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(QStringLiteral("item%1").arg(i), c->itemText(i));
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(QStringLiteral("placeholderText"), e->placeholderText());
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                add(QStringLiteral("item%1").arg(i), list->item(i)->text());
        }
    }
    return out;
}

class WidgetTextCoverageTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        QStringList lines;
        QString error;
        ASSERT_TRUE(LanguageFile::ReadLines(languageFile, lines, &error)) << error.toStdString();
        for (int i = 1; i < lines.size(); ++i)
            known_.insert(LanguageFile::TrimBlanks(LanguageFile::Field(lines.at(i), 1)).toUpper());
        for (const QString& t : NeverTranslatedTexts())
            known_.insert(t.toUpper());
    }

    // Texts of the windows that have no line and are not in the list above.
    QStringList Untranslated(const QList<QWidget*>& roots) const
    {
        QStringList missing;
        for (QWidget* root : roots)
            for (const WidgetText& t : WidgetTexts(root)) {
                // A text with line breaks is stored with the break escape.
                QString native = LanguageFile::TrimBlanks(t.text);
                native.replace(QStringLiteral("\r\n"), QStringLiteral("\\\\n")).replace(u'\n', QStringLiteral("\\\\n"));
                if (!known_.contains(native.toUpper()))
                    missing << QStringLiteral("%1: \"%2\"").arg(t.where, t.text);
            }
        return missing;
    }

    // The station in its own (native) language, so every text is the one the
    // code wrote.
    TVNWindowsMainForm& StartNative()
    {
        Preset(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("1"));
        TVNWindowsMainForm& w = Start();
        EXPECT_EQ(w.Translator()->Language(), 1);
        return w;
    }

    QSet<QString> known_;
};

TEST_F(WidgetTextCoverageTest, EveryWidgetTextOfEveryWindowHasALine)
{
    TVNWindowsMainForm& w = StartNative();
    // Both chip systems' choosers and status texts, and each card.
    Ui(w).fld_CsEmit->setChecked(true);
    w.btnSaveChipSystemClick();
    w.ShowDeviceSelection();
    for (QWidget* card : {Ui(w).MainChipLogCard, Ui(w).MainAboutCard, Ui(w).MainWorkCard})
        Ui(w).MainCardPanel->setCurrentWidget(card);

    QList<QWidget*> roots{&w};
    for (TQMMsgDlgTyp typ : {mdtFehler, mdtMeldung, mdtFrageAbbruchAlle, mdtFrageIstOK})
        roots << new TQMMessageDlgForm(&w, typ, QStringLiteral("Fehler"), QStringLiteral("Lesefehler"));
    roots << new TOLChipDebugForm(&w);

    const QStringList missing = Untranslated(roots);
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " widget text(s) have no line in "
                                   << languageFile.toStdString() << " and are not in the never-translated list:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();
}

TEST_F(WidgetTextCoverageTest, ANewUntranslatedTextIsReported)
{
    TVNWindowsMainForm& w = StartNative();
    ASSERT_TRUE(Untranslated({&w}).isEmpty());
    auto* label = new QLabel(QStringLiteral("Ganz neuer Text"), Ui(w).MainWorkCard);
    label->setObjectName(QStringLiteral("lbl_Neu"));
    Ui(w).miConnect->setToolTip(QStringLiteral("Neuer Hinweis"));
    Ui(w).fld_EmTyp->addItem(QStringLiteral("Neues Geraet"));
    const QStringList missing = Untranslated({&w});
    ASSERT_EQ(missing.size(), 3) << missing.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(missing[0].contains(QStringLiteral("Neue"))) << missing[0].toStdString();
    EXPECT_TRUE(missing.join(QString()).contains(QStringLiteral("lbl_Neu.text: \"Ganz neuer Text\"")));
    EXPECT_TRUE(missing.join(QString()).contains(QStringLiteral("miConnect.toolTip: \"Neuer Hinweis\"")));
    EXPECT_TRUE(missing.join(QString()).contains(QStringLiteral("fld_EmTyp.item5: \"Neues Geraet\"")));
}

} // namespace
