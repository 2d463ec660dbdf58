// The card workflow with a driver double and a server link double: each card
// the driver delivers, what is sent, what the answer shows, the chip log and
// the driver's errors.

#include "StationFixture.h"

#include "i18n/Translate.h"
#include "ui/PortLed.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QThread>

namespace {

// Adds three helpers on top of StationTest, whose window, link double, driver double, beep
// recorder and Pump() every test below uses.
class WorkflowTest : public StationTest {
protected:
    // Name and password are preset before Start() because the window reads them while starting.
    // The name "Ziel" comes back as the journal's "station" value. Clearing the beeps afterwards
    // means each test counts only the beeps its own cards cause.
    TVNWindowsMainForm& Ready()
    {
        Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel"));
        Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("pw"));
        TVNWindowsMainForm& w = Start();
        recorder->beeps.clear();
        return w;
    }
    // Hands one TestCard to the driver double, then pumps events so the workflow has handled it
    // before the next assertion. Passing valid=false makes the card a faulty read.
    void Card(qint32 nr, bool valid = true)
    {
        Driver().Deliver(std::make_shared<TestCard>(nr, valid));
        Pump();
    }
    // Splits the chip log text on newlines. A logged answer always gives two lines here: the
    // answer itself, then a line of 16 spaces followed by whatever comes after the ninth field.
    // When nothing follows, that second line holds only the spaces.
    QStringList LogLines() const { return Ui(*window).fld_ChipLog->toPlainText().split(QLatin1Char('\n')); }
};

TEST_F(WorkflowTest, CardIsSentAndAnswerShown)
{
    TVNWindowsMainForm& w = Ready();
    Card(8123456);
    ASSERT_EQ(link.sentCards.size(), 1);
    // The sent pair is (code, card number). With the settings from Ready() the code is 21;
    // presetting ChipSystem "0" makes it 22.
    EXPECT_EQ(link.sentCards[0], std::make_pair(21, 8123456));
    EXPECT_TRUE(w.Workflow()->IsChipReading);
    EXPECT_EQ(Ui(w).fld_ChipNr->text(), QStringLiteral("8123456"));
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), Translate(QStringLiteral("Warte auf den Varnel Server ...")));
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSBusy);
    // Once the workflow has taken the delivered card, it is no longer in the driver's list.
    EXPECT_TRUE(Driver().ControlcardListe.isEmpty());

    // A further card while one is in progress waits its turn.
    Driver().Deliver(std::make_shared<TestCard>(5));
    Pump();
    EXPECT_EQ(link.sentCards.size(), 1);
    // Only one card is in progress at a time, so the second card is counted as queued and not
    // sent.
    EXPECT_EQ(w.Workflow()->QueuedCards(), 1);

    // The fields are separated by semicolons: number, name, club, category, two fields no label
    // shows, time, status and comment. Here status "0" becomes the translated "OK", and the ninth
    // field "Bestzeit" makes the comment label visible.
    const QString answer = QStringLiteral("8123456;Anna Berg;OK Linne;D21;x;y;34:12;0;Bestzeit;");
    // ShowServerAnswer fills the labels and ends the reading, but it writes nothing to the chip
    // log. That is why the tests call WriteLog with the same text.
    EXPECT_TRUE(w.Workflow()->ShowServerAnswer(answer));
    w.WriteLog(answer);
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_TRUE(w.Workflow()->LetzterChipOK);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, 8123456);
    EXPECT_EQ(Ui(w).fld_ChipName->text(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), QStringLiteral("OK Linne"));
    EXPECT_EQ(Ui(w).fld_ChipKat->text(), QStringLiteral("D21"));
    EXPECT_EQ(Ui(w).fld_ChipZeit->text(), QStringLiteral("34:12"));
    EXPECT_EQ(Ui(w).fld_ChipStatus->text(), Translate(QStringLiteral("OK")));
    EXPECT_EQ(Ui(w).fld_ChipComment->text(), QStringLiteral("Bestzeit"));
    EXPECT_TRUE(Ui(w).fld_ChipComment->isVisibleTo(&w));
    // The answer signals the driver exactly once, with true.
    EXPECT_EQ(Driver().signals_, QList<bool>{true});
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    // The answer ends in ';' with nothing after the comment, so the second line holds only the 16
    // spaces.
    EXPECT_EQ(LogLines().size(), 2);

    // The waiting card goes out once the first is answered.
    Pump();
    // The queued card is sent on the next event pass and is not left waiting for another delivery.
    ASSERT_EQ(link.sentCards.size(), 2);
    EXPECT_EQ(link.sentCards[1], std::make_pair(21, 5));
    EXPECT_TRUE(w.Workflow()->IsChipReading);
    EXPECT_EQ(w.Workflow()->QueuedCards(), 0);
}

TEST_F(WorkflowTest, EmitCardGoesOutAsEmitMessage)
{
    // Preset comes before Ready() because Ready() starts the window, and that is when the chip
    // system setting is read.
    Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), QStringLiteral("0"));
    Ready();
    Card(456789);
    ASSERT_EQ(link.sentCards.size(), 1);
    EXPECT_EQ(link.sentCards[0], std::make_pair(22, 456789));
}

// Reading the same number again straight after its answer only signals the driver a second time;
// nothing is resent and the shown answer stays. Once a different card (43) has been answered in
// between, card 42 counts as new and is sent again, which makes three sends.
TEST_F(WorkflowTest, RepeatedCardIsOnlySignalled)
{
    TVNWindowsMainForm& w = Ready();
    Card(42);
    w.Workflow()->ShowServerAnswer(QStringLiteral("42;Name;Club;H21;;;12:00;3;;"));
    Card(42);
    EXPECT_EQ(link.sentCards.size(), 1) << "the server sees one message";
    EXPECT_EQ(Driver().signals_, (QList<bool>{true, true}));
    EXPECT_EQ(Ui(w).fld_ChipName->text(), QStringLiteral("Name")) << "the display keeps the answer";
    EXPECT_FALSE(w.Workflow()->IsChipReading);

    // With another card in between, the same card is sent again.
    Card(43);
    w.Workflow()->ShowServerAnswer(QStringLiteral("43;B;C;H21;;;12:00;0;;"));
    Card(42);
    EXPECT_EQ(link.sentCards.size(), 3);
}

// With the link disconnected, the card is dropped: nothing is sent, the red text and a Hand beep
// tell the operator, the driver gets no signal, and the LED goes back to ready instead of staying
// busy.
TEST_F(WorkflowTest, NoServerDropsCardWithoutSignal)
{
    TVNWindowsMainForm& w = Ready();
    link.connected = false;
    Card(7);
    EXPECT_TRUE(link.sentCards.isEmpty());
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), Translate(QStringLiteral("*** Kein Varnel Server verbunden!")));
    EXPECT_EQ(Ui(w).fld_ChipClub->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_EQ(recorder->beeps, QList<BeepKind>{BeepKind::Hand});
    EXPECT_TRUE(Driver().signals_.isEmpty());
    EXPECT_TRUE(Driver().ControlcardListe.isEmpty());
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
}

TEST_F(WorkflowTest, FaultyCardThenGoodCard)
{
    TVNWindowsMainForm& w = Ready();
    Card(9, false);
    EXPECT_TRUE(link.sentCards.isEmpty());
    // The expected text holds an escaped line-break sequence. The next check shows the label
    // contains a real newline, so the display converts the sequence before showing it.
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), Translate(QStringLiteral("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!")));
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(recorder->beeps.contains(BeepKind::Exclamation));
    EXPECT_FALSE(w.Workflow()->IsChipReading);

    // After a faulty read, the same number read cleanly is sent normally; a faulty read does not
    // count as a repeat.
    Card(9);
    EXPECT_EQ(link.sentCards.size(), 1);
    EXPECT_TRUE(w.Workflow()->IsChipReading);
}

TEST_F(WorkflowTest, SendFailureCountsAsFaultyCard)
{
    TVNWindowsMainForm& w = Ready();
    link.sendFails = true;
    // The spy is attached before the card is delivered, so it catches the single trace line
    // emitted while the send fails.
    QSignalSpy tethLog(w.Workflow(), &TCardWorkflow::TethLog);
    Card(11);
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    // The trace says why, not only that the card failed.
    ASSERT_EQ(tethLog.size(), 1);
    EXPECT_EQ(tethLog[0][0].toString(), QStringLiteral("*** Card 11 not sent: send failed"));
    EXPECT_TRUE(recorder->beeps.contains(BeepKind::Exclamation));
    // Only the first 8 characters of the faulty-card text are compared, so whatever follows them
    // on the label is left open.
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().startsWith(Translate(QStringLiteral("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!")).left(8)));
}

TEST_F(WorkflowTest, AnswersWithEightNineAndMoreFields)
{
    TVNWindowsMainForm& w = Ready();
    // A null comment means the comment label must be hidden. A null status means the status label
    // shows "? Not computed ?". logRest is what must follow the 16 spaces on the second log line.
    // Traced through the cases: the 8-field answer with status 2 shows VN_Aufgegeben with no
    // comment, an empty comment field counts as none, status 99 gives VN_Undefined, and status 17
    // gives no status word at all. In the status 3 case, the fields after the comment ("rest
    // one;rest two") move to the second log line.
    struct Case {
        const char* answer;
        const char* comment; // null: hidden
        const char* status;
        const char* logRest;
    } cases[] = {
        {"1;N;C;K;a;b;10:00;2", nullptr, "VN_Aufgegeben", ""},
        {"1;N;C;K;a;b;10:00;4;", nullptr, "VN_Disqualifiziert", ""},
        {"1;N;C;K;a;b;10:00;99;Kommentar;", "Kommentar", "VN_Undefined", ""},
        {"1;N;C;K;a;b;10:00;3;Fehlt 31;rest one;rest two", "Fehlt 31", "VN_Fehlstempel", "rest one;rest two"},
        {"1;N;C;K;a;b;10:00;17;;", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The log is cleared for each case so that the two expected lines come from this answer
        // alone.
        Ui(w).fld_ChipLog->clear();
        const QString answer = QString::fromLatin1(c.answer);
        EXPECT_TRUE(w.Workflow()->ShowServerAnswer(answer));
        w.WriteLog(answer);
        EXPECT_EQ(Ui(w).fld_ChipZeit->text(), QStringLiteral("10:00"));
        EXPECT_EQ(Ui(w).fld_ChipComment->isVisibleTo(&w), c.comment != nullptr);
        if (c.comment)
            EXPECT_EQ(Ui(w).fld_ChipComment->text(), QString::fromLatin1(c.comment));
        EXPECT_EQ(Ui(w).fld_ChipStatus->text(),
                  c.status ? Translate(QString::fromLatin1(c.status)) : QStringLiteral("? Not computed ?"));
        const QStringList lines = LogLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], QString(16, QLatin1Char(' ')) + QString::fromLatin1(c.logRest));
    }
    // Status colours: red fill for did not finish, orange otherwise.
    w.SetChipStatus(2);
    EXPECT_EQ(Ui(w).fld_ChipStatus->FillColor(), QColor(0xFF, 0, 0));
    EXPECT_EQ(Ui(w).fld_ChipStatus->FrameColor(), QColor(0xFF, 0, 0));
    EXPECT_EQ(Ui(w).fld_ChipStatus->TextColor(), QColor(Qt::white));
    w.SetChipStatus(0);
    EXPECT_EQ(Ui(w).fld_ChipStatus->FillColor(), QColor(0x90, 0xEE, 0x90));
    EXPECT_EQ(Ui(w).fld_ChipStatus->TextColor(), QColor(0x00, 0x64, 0x00));
    w.SetChipStatus(4);
    EXPECT_EQ(Ui(w).fld_ChipStatus->FillColor(), QColor(0xFF, 0xA5, 0x00));
    EXPECT_EQ(Ui(w).fld_ChipStatus->TextColor(), QColor(0x8B, 0x00, 0x00));
}

TEST_F(WorkflowTest, QuotedFieldKeepsSeparatorAndLogKeepsQuotes)
{
    TVNWindowsMainForm& w = Ready();
    // Double quotes hold a field together, so a semicolon inside them is not a separator. The
    // display drops the quotes ("Berg; Anna", "a;b"), while the log keeps them.
    const QString answer = QStringLiteral("5;\"Berg; Anna\";Club;K;;;1:00;0;\"a;b\";tail");
    EXPECT_TRUE(w.Workflow()->ShowServerAnswer(answer));
    w.WriteLog(answer);
    EXPECT_EQ(Ui(w).fld_ChipName->text(), QStringLiteral("Berg; Anna"));
    EXPECT_EQ(Ui(w).fld_ChipComment->text(), QStringLiteral("a;b"));
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    // The first log line ends with a space and the first nine fields exactly as received,
    // including the quotes and the ninth field's ';'. Whatever comes before that space is not
    // checked.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 5;\"Berg; Anna\";Club;K;;;1:00;0;\"a;b\";")));
    EXPECT_EQ(lines[1], QString(16, QLatin1Char(' ')) + QStringLiteral("tail"));
}

TEST_F(WorkflowTest, NonNumericStatusStopsAfterTimeButCountsAsAnswered)
{
    TVNWindowsMainForm& w = Ready();
    Card(31);
    // The status field "fast" is not a number, so ShowServerAnswer returns false. The time is
    // still shown, because it comes before the status field.
    EXPECT_FALSE(w.Workflow()->ShowServerAnswer(QStringLiteral("abc;N;C;K;;;9:59;fast;Kommentar;")));
    EXPECT_EQ(Ui(w).fld_ChipZeit->text(), QStringLiteral("9:59"));
    // Not a result: never the green "OK" look.
    EXPECT_EQ(Ui(w).fld_ChipStatus->text(), QStringLiteral("? Not computed ?"));
    EXPECT_EQ(Ui(w).fld_ChipStatus->FillColor(), QColor(0xFF, 0, 0));
    EXPECT_FALSE(Ui(w).fld_ChipComment->isVisibleTo(&w));
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    // Even without a valid result the reading ends and the driver gets true, because the card
    // counts as answered. LetzteChipNr stays -1 since "abc" does not parse as a number.
    EXPECT_TRUE(w.Workflow()->LetzterChipOK);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, -1) << "the number field was not a number";
    EXPECT_EQ(Driver().signals_, QList<bool>{true});
}

TEST_F(WorkflowTest, ReadErrorRestartsStation)
{
    TVNWindowsMainForm& w = Ready();
    const int starts = Driver().starts;
    // LetzterChipOK and LetzteChipNr are set first so the test can see the restart reset them.
    w.Workflow()->LetzterChipOK = true;
    w.Workflow()->LetzteChipNr = 5;
    Driver().FailWith(1);
    // A later error changed the driver's last code before this report is
    // handled: the report keeps its own code.
    Driver().LastErrorCode = 4;
    // The read error is handled only when the event loop runs, which is what lets the test change
    // LastErrorCode in between.
    Pump();
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().contains(Translate(QStringLiteral("Lesefehler"))));
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().endsWith(Translate(QStringLiteral("Bitte nochmal versuchen!"))));
    // Error code 1 restarts the station: one more driver start, and the port is active again.
    EXPECT_EQ(Driver().starts, starts + 1);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, -1) << "a restart forgets the last card";
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSReady);
    EXPECT_TRUE(port->Active());
}

TEST_F(WorkflowTest, ACardReadAfterAReadErrorSurvivesTheRestart)
{
    // The next card was read before the read error's message was handled.
    Ready();
    Driver().FailWith(1);
    // The card is delivered after the error but before the error has been handled. The restart
    // must not lose it: it is still sent once.
    Driver().Deliver(std::make_shared<TestCard>(2005331));
    Pump();
    ASSERT_EQ(link.sentCards.size(), 1);
    EXPECT_EQ(link.sentCards[0].second, 2005331);
}

TEST_F(WorkflowTest, OtherErrorClosesPort)
{
    TVNWindowsMainForm& w = Ready();
    Card(12);
    ASSERT_TRUE(w.Workflow()->IsChipReading);
    const int starts = Driver().starts;
    // Unlike code 1, code 2 causes no restart. The port is closed, the LED shows closed, and the
    // card in progress is ended with its number forgotten.
    Driver().FailWith(2);
    Pump();
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_EQ(w.Workflow()->LetzteChipNr, -1);
    EXPECT_TRUE(Ui(w).fld_ChipClub->text().contains(Translate(QStringLiteral("nicht bereit"))));
    EXPECT_FALSE(port->Active());
    EXPECT_EQ(Driver().starts, starts);
    EXPECT_EQ(Ui(w).ComportLED->LedState(), ChipLSClosed);
}

TEST_F(WorkflowTest, DisplayOperationsFromAnotherThreadRunInOrder)
{
    TVNWindowsMainForm& w = Ready();
    // The display calls run on a worker thread. They are queued to the window, so they take effect
    // only when the event loop runs, and in the order they were made.
    QThread* t = QThread::create([&w] {
        w.ShowChipComment(QStringLiteral("first"));
        w.ShowChipComment(QStringLiteral("second"));
        w.SetChipStatus(3);
    });
    t->start();
    t->wait();
    delete t;
    EXPECT_NE(Ui(w).fld_ChipComment->text(), QStringLiteral("second")) << "nothing runs off the UI thread";
    // After this pump, the later comment has replaced the earlier one, and status 3 shows as
    // VN_Fehlstempel.
    Pump();
    EXPECT_EQ(Ui(w).fld_ChipComment->text(), QStringLiteral("second"));
    EXPECT_EQ(Ui(w).fld_ChipStatus->text(), Translate(QStringLiteral("VN_Fehlstempel")));
}

TEST_F(WorkflowTest, TethLogGoesToDriverProtocolOnlyInDebugMode)
{
    TVNWindowsMainForm& w = Ready();
    RecordingSink sink;
    Driver().fld_Trace = &sink;
    // While Debugging is false, nothing reaches the sink.
    w.WriteTethLog(QStringLiteral("line"));
    EXPECT_TRUE(sink.lines.isEmpty());
    Driver().Debugging = true;
    w.WriteTethLog(QStringLiteral("line"));
    // An empty line is skipped even in debug mode, which is why only one line is recorded. The
    // recorded line ends with " line"; what comes before the space is not checked.
    w.WriteTethLog(QString());
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].endsWith(QStringLiteral(" line")));
    // The sink is a local variable, so the driver's pointer to it is cleared before the sink is
    // destroyed.
    Driver().fld_Trace = nullptr;
}

TEST_F(WorkflowTest, WorkCardAfterAnswerRendersItsColours)
{
    // The screenshot script runs this on a real X server and keeps the picture.
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Width"), QStringLiteral("557"));
    Preset(QStringLiteral("VNWindowsMainForm"), QStringLiteral("Height"), QStringLiteral("848"));
    TVNWindowsMainForm& w = Ready();
    // Marking the link as connected to a named server before ShowConnectionStatus() gives the
    // device status its connected colour, which is sampled below.
    w.ServerLink()->ServerConnecting = false;
    w.ServerLink()->Servername = QStringLiteral("Zielserver");
    w.ShowConnectionStatus();
    Card(2087654);
    const QString answer = QStringLiteral("2087654;Kari Nordmann;IL Tyrving;H21;1;2;47:13;0;Neue Bestzeit;Zwischenzeiten folgen");
    ASSERT_TRUE(w.Workflow()->ShowServerAnswer(answer));
    w.WriteLog(answer);
    w.raise();
    w.activateWindow();
    Pump();

    const QImage shot = w.grab().toImage();
    // Points are taken in window coordinates: 20 pixels above the centre of the status label, and
    // 3 pixels below the top of the device status at half its width. Multiplying by the grab's
    // device pixel ratio turns them into image pixels on high-density screens.
    const QPoint status = Ui(w).fld_ChipStatus->mapTo(&w, Ui(w).fld_ChipStatus->rect().center() + QPoint(0, -20));
    const QPoint device = Ui(w).fld_DeviceStatus->mapTo(&w, QPoint(Ui(w).fld_DeviceStatus->width() / 2, 3));
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(status * dpr), QColor(0x90, 0xEE, 0x90));
    EXPECT_EQ(shot.pixelColor(device * dpr), QColor(0x32, 0xCD, 0x32));
    // The picture is saved only when the environment variable is set; otherwise the test only
    // checks the two colours.
    const QString out = qEnvironmentVariable("VARNEL_SCREENSHOT");
    if (!out.isEmpty())
        EXPECT_TRUE(shot.save(out));
}

} // namespace

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Adds readers for the workflow's journal file. The file has one JSON object per line.
class JournalTest : public WorkflowTest {
protected:
    QList<QJsonObject> Journal() const
    {
        // A journal file that is missing or cannot be opened gives an empty list, and empty lines
        // are skipped.
        QList<QJsonObject> out;
        QFile f(window->Workflow()->Journal().CurrentFile());
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }
    // "event/reason" of each line after the card line with this id.
    QStringList Outcomes(const QString& id) const
    {
        QStringList out;
        for (const QJsonObject& o : Journal())
            if (o.value("id").toString() == id && o.value("event").toString() != QLatin1String("card"))
                out << (o.value("event").toString() + QLatin1Char('/') + o.value("reason").toString());
        return out;
    }
    QString LastCardId() const
    {
        // Returns the id of the last "card" line, or an empty string if there is none.
        QString id;
        for (const QJsonObject& o : Journal())
            if (o.value("event").toString() == QLatin1String("card"))
                id = o.value("id").toString();
        return id;
    }
};

TEST_F(JournalTest, EveryCardAndItsOutcomeAreJournaledBeforeTheSignal)
{
    TVNWindowsMainForm& w = Ready();
    TCardWorkflow& wf = *w.Workflow();
    // Whenever the station is signalled, the journal already says why.
    QStringList atSignal;
    // The hook runs at the moment the driver is signalled and records the outcomes already
    // journaled for the newest card. This proves each outcome line is written before the signal.
    Driver().onSignal = [&] { atSignal << Outcomes(LastCardId()).join(QLatin1Char(',')); };

    struct Case {
        const char* what;
        std::function<void()> run;
        const char* outcome;
        bool signalled;
    } cases[] = {
        {"answered", [&] { Card(101); wf.ShowServerAnswer(QStringLiteral("101;A;B;C;;;1:00;0;;")); }, "answer/", true},
        {"answered again", [&] { Card(101); }, "repeat/", true},
        {"no server", [&] { link.connected = false; Card(102); link.connected = true; }, "unanswered/no server", false},
        {"faulty", [&] { Card(103, false); }, "unanswered/faulty card", false},
        {"send failed", [&] { link.sendFails = true; Card(104); link.sendFails = false; }, "unanswered/send failed", false},
        {"error answer", [&] { Card(105); emit w.ServerLink()->ErrorAnswer(QStringLiteral("x#9999#"), QStringLiteral("nein")); },
         "error answer/", true},
        {"unmatched answer",
         [&] { Card(106); emit w.ServerLink()->UnmatchedAnswer(QStringLiteral("test#21#"), QStringLiteral("y#21#"), QStringLiteral("?")); },
         "unanswered/unmatched answer", true},
        {"server lost", [&] { Card(107); emit w.ServerLink()->ServerLost(); }, "unanswered/server lost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int signalsBefore = int(Driver().signals_.size());
        atSignal.clear();
        c.run();
        Pump();
        const QString id = LastCardId();
        // Each case leaves exactly one outcome line for its card, and the card is no longer being
        // read.
        EXPECT_EQ(Outcomes(id), QStringList{QString::fromLatin1(c.outcome)});
        EXPECT_EQ(Driver().signals_.size() > signalsBefore, c.signalled);
        if (c.signalled)
            EXPECT_EQ(atSignal, QStringList{QString::fromLatin1(c.outcome)});
        EXPECT_FALSE(wf.IsChipReading);
    }
    // The card lines carry what a resend needs.
    const QJsonObject first = Journal().first();
    EXPECT_EQ(first.value("ChipNr").toInt(), 101);
    EXPECT_EQ(first.value("code").toInt(), 21);
    EXPECT_EQ(first.value("system").toString(), QStringLiteral("SI"));
    EXPECT_EQ(first.value("station").toString(), QStringLiteral("Ziel"));
    EXPECT_EQ(first.value("hint").toString(), QStringLiteral("test#21#"));
    // The record field holds the card's raw record as hex; for TestCard 101 that decodes to "101".
    EXPECT_EQ(QByteArray::fromHex(first.value("record").toString().toLatin1()), QByteArray("101"));
    // Eight cases each write one card line and one outcome line: 8 × 2 = 16.
    EXPECT_EQ(Journal().size(), 16);
}

TEST_F(JournalTest, LostServerNamesTheUnansweredCardsInRed)
{
    TVNWindowsMainForm& w = Ready();
    Card(201);
    Card(202); // waits behind the first
    ASSERT_EQ(w.Workflow()->QueuedCards(), 1);
    emit w.ServerLink()->ServerLost();
    // Both unanswered numbers are listed, the sent one and the queued one, joined by ", " ahead of
    // the translated text. The queue is emptied and nothing is signalled.
    const QString text = QStringLiteral("201, 202: ") + Translate(QStringLiteral("nicht beantwortet - Chip noch einmal lesen!"));
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), text);
    EXPECT_EQ(Ui(w).fld_ChipClub->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_NE(Ui(w).fld_ChipStatus->text(), Translate(QStringLiteral("OK"))) << "an error never keeps the OK look";
    EXPECT_TRUE(Driver().signals_.isEmpty());
    EXPECT_EQ(w.Workflow()->QueuedCards(), 0);
    EXPECT_EQ(link.sentCards.size(), 1);
}

TEST_F(JournalTest, ErrorAfterAnAnswerLeavesNoOkLook)
{
    TVNWindowsMainForm& w = Ready();
    Card(301);
    w.Workflow()->ShowServerAnswer(QStringLiteral("301;A;B;C;;;1:00;0;;"));
    ASSERT_EQ(Ui(w).fld_ChipStatus->text(), Translate(QStringLiteral("OK")));
    link.connected = false;
    Card(302);
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), Translate(QStringLiteral("*** Kein Varnel Server verbunden!")));
    // An error after an OK answer clears the status word and its green fill, so the earlier result
    // cannot be mistaken for the new card's.
    EXPECT_TRUE(Ui(w).fld_ChipStatus->text().isEmpty());
    EXPECT_NE(Ui(w).fld_ChipStatus->FillColor(), QColor(0x90, 0xEE, 0x90));
}

TEST_F(JournalTest, UnwritableJournalIsShownOnceAndCardsGoOn)
{
    TVNWindowsMainForm& w = Ready();
    // An empty regular file named "blocker" means no folder can be created below it, so the
    // journal cannot be written.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w.Workflow()->SetJournalFolder(dir.filePath(QStringLiteral("blocker/Journal")));
    // The beeps are cleared after the folder change, so the count covers only the two cards.
    recorder->beeps.clear();
    Card(401);
    w.Workflow()->ShowServerAnswer(QStringLiteral("401;A;B;C;;;1:00;0;;"));
    Card(402);
    EXPECT_EQ(link.sentCards.size(), 2);
    // Journal failures do not stop cards: both are sent and the answered one is signalled. Card
    // 402 is still waiting for its answer.
    EXPECT_EQ(Driver().signals_.size(), 1);
    EXPECT_TRUE(Ui(w).MainStatusHint->text().startsWith(Translate(QStringLiteral("Journal kann nicht geschrieben werden:"))));
    EXPECT_EQ(Ui(w).MainStatusHint->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_EQ(recorder->beeps.count(BeepKind::Hand), 1) << "said once, not for every line";
}

} // namespace

namespace {

TEST_F(JournalTest, CardSentBeforeARestartIsUnansweredOnceTheNextGoesOut)
{
    TVNWindowsMainForm& w = Ready();
    Card(501);
    const QString first = LastCardId();
    w.ComportLEDClick(); // a restart ends the card in progress
    // The restart writes no outcome yet, because a late answer for card 501 could still arrive.
    EXPECT_TRUE(Outcomes(first).isEmpty()) << "its answer may still come";
    Card(502);
    // Only when the next card goes out is card 501 closed as unanswered.
    EXPECT_EQ(Outcomes(first), QStringList{QStringLiteral("unanswered/no answer")});
    EXPECT_EQ(link.sentCards.size(), 2);
}

} // namespace
