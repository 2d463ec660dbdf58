// A language file someone edited by hand and damaged: the station still
// starts in the chosen language; what the damage took shows in German,
// everything else stays translated.

#include "support/window/StationFixture.h"

#include "i18n/MLTranslator.h"
#include "i18n/Translate.h"

#include <QFile>

namespace {

TEST_F(StationTest, LanguageFileMissingALineStartsAndShowsOnlyThatTextInGerman)
{
    QFile shipped(languageFile);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = shipped.readAll().split('\n');
    const QByteArray sep("\xA6"); // the file's field terminator (windows-1252)
    const QByteArray damaged = "Einstellungen" + sep;
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(damaged))
            at = i;
    ASSERT_GT(at, 0);

    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray&)> line; // what is left of the line
        const char* english;                                // the text shown in English then (never half a text)
    } cases[] = {
        {"line left out", [](const QByteArray&) { return QByteArray(); }, "Einstellungen"},
        {"line cut after the German text",
         [&](const QByteArray&) { return "Einstellungen" + sep + "Einstellungen" + sep; }, "Einstellungen"},
        {"line without its last terminator", [](const QByteArray& l) { return l.left(l.lastIndexOf('\xA6')); },
         "Settings"},
        {"line cut in the middle of a text",
         [&](const QByteArray&) { return "Einstellungen" + sep + "Einstellungen" + sep + "Sett"; }, "Einstellungen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> edited = lines;
        const QByteArray rest = c.line(lines[at]);
        if (rest.isEmpty())
            edited.removeAt(at);
        else
            edited[at] = rest;
        languageFile = dir.filePath(QStringLiteral("damaged.MLF"));
        QFile out(languageFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(edited.join('\n'));
        out.close();
        Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
        Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("geheim"));
        recorder->dialogs.clear();
        portBeforeStart = std::make_unique<FakeComPort>();
        port = portBeforeStart.get();
        port->devices = {UsbDevice("ttyUSB0", "CP2102 USB to UART")};

        TVNWindowsMainForm& w = Start();
        ASSERT_TRUE(w.Started());
        EXPECT_TRUE(recorder->dialogs.isEmpty()) << recorder->dialogs.value(0).text.toStdString();
        ASSERT_EQ(w.Translator()->LanguageList.value(2), QStringLiteral("English"));
        EXPECT_EQ(w.Translator()->Language(), 3);
        EXPECT_EQ(Translate(QStringLiteral("Einstellungen")), QString::fromLatin1(c.english));
        // The lines around it are untouched.
        EXPECT_EQ(Translate(QStringLiteral("Netzwerk")), QStringLiteral("Network"));
        EXPECT_EQ(Translate(QStringLiteral("Uebernehmen")), QStringLiteral("Apply"));
        // Cards are read as ever.
        Driver().Deliver(std::make_shared<TestCard>(1201));
        Pump();
        EXPECT_EQ(link.sentCards.size(), 1u);
        link.sentCards.clear();
        window.reset();
    }
}

} // namespace
