// The station window with its real server link against varnel-server
// processes on 127.0.0.1: search, pairing, choosing, handshake, cards and
// answers, refused passwords and a server that goes away. The read-out
// station is the scripted driver of the window tests.

#include "ServerProcess.h"
#include "StationFixture.h"

#include "chip/StempelRec.h"
#include "chip/emit/EmitControlCard.h"
#include "chip/si/SiControlCard.h"
#include "i18n/Translate.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "ui/SlidePanel.h"
#include "ui/TextPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The card numbers in these entries are the ones the tests deliver, and the server's answers are
// expected to carry the matching names and clubs.
const QString kEntries = QStringLiteral("card;name;club;class\n"
                                        "1061511;Anna Berg;OK Nord;D21\n"
                                        "504977;Per Lund;IF Syd;H35\n");

// Times are in hundredths of a second: start at 10:00:00 and finish at 10:31:05, which the station
// is expected to show as 0:31:05.
std::shared_ptr<TBaseControlCard> SICard(qint32 nr)
{
    auto card = std::make_shared<TSIControlCard>();
    card->ChipNr = nr;
    card->SCVersion = 9;
    card->PointerOK = true;
    card->StartStempel = TStempelRec{0, -1, 10 * 3600 * 100};
    card->ZielStempel = TStempelRec{0, -1, (10 * 3600 + 31 * 60 + 5) * 100};
    return card;
}

// All Posten slots from 1 to Count are first cleared to kNoTime; then slot 1 gets time 0 and slot
// 2 gets 250 with 42 minutes, which the station is expected to show as 0:42:00.
std::shared_ptr<TBaseControlCard> EmitCard(qint32 nr)
{
    auto card = std::make_shared<TEmitControlCard>();
    card->ChipNr = nr;
    card->StartNr = -1;
    for (int i = 1; i <= TPostenArray::Count; ++i)
        card->Posten[i] = TStempelRec{0, -1, kNoTime};
    card->Posten[1] = TStempelRec{0, -1, 0};
    card->Posten[2] = TStempelRec{250, -1, 42 * 60 * 100};
    return card;
}

class ServerLinkTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // A free discovery port base for each test keeps servers from other runs out of the
        // search.
        base = FreeDiscoveryPortBase();
    }

    // The entries file is rewritten on each call, and its path is passed to the server with
    // --entries.
    QString EntriesFile()
    {
        const QString path = dir.filePath(QStringLiteral("entries.csv"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(kEntries.toUtf8());
        return path;
    }

    // Starts the window with a stored name and password, so it opens the
    // station and searches 127.0.0.1 at once; the tethering log is recorded.
    TVNWindowsMainForm& StartStation(const QString& password = QStringLiteral("Zentrale-77"),
                                     const QString& chipSystem = QStringLiteral("1"), int connectDelayMs = 300)
    {
        // Name, password and chip system are preset before the window is built, since the comment
        // above has the window open the station and start searching as soon as it is created.
        Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
        Preset(QStringLiteral("Settings"), QStringLiteral("Password"), password);
        Preset(QStringLiteral("Settings"), QStringLiteral("ChipSystem"), chipSystem);
        TStationOptions o;
        o.ProgramFile = dir.filePath(QStringLiteral("varnel-station"));
        o.LanguageFile = languageFile;
        o.ChipSystems = std::make_unique<TestChipSystems>(&systems);
        // release() hands the fake port to the options, while port keeps pointing at it for the
        // test; portBeforeStart must therefore be refilled before the next start.
        o.ComPort = portBeforeStart.release();
        // UnreadableSearchTargetsAreReported clears targetsOption so that only the settings key
        // supplies the targets.
        o.Link.DiscoveryTargets = targetsOption;
        o.Link.DiscoveryPortBase = base;
        o.Link.DiscoveryTimeoutMs = 1500;
        // The default is 300 ms; the two-server test passes 3000 and then expects the chooser with
        // both servers rather than a connection.
        o.Link.ConnectDelayMs = connectDelayMs;
        window = std::make_unique<TVNWindowsMainForm>(std::move(o));
        window->show();
        Pump();
        EXPECT_TRUE(window->ChipDriver());
        // Debugging plus fld_Trace send the driver's log lines into trace, which LogHas searches.
        if (window->ChipDriver()) {
            window->ChipDriver()->Debugging = true;
            window->ChipDriver()->fld_Trace = &trace;
        }
        return *window;
    }
    TStationLink& Link() { return *window->StationLink(); }
    bool Connected() { return WaitUntil([&] { return window->ServerLink()->ServerConnected(); }); }
    bool Identified(const QString& name)
    {
        return WaitUntil([&] { return window->ServerLink()->Servername == name; });
    }
    bool LogHas(const QString& part)
    {
        // LogHas waits up to 10 s, since log lines can follow long after the event that causes
        // them.
        return WaitUntil([&] {
            for (const QString& l : trace.lines)
                if (l.contains(part))
                    return true;
            return false;
        }, 10000);
    }
    bool ClubShows(const QString& part)
    {
        return WaitUntil([&] { return Ui(*window).fld_ChipClub->text().contains(part); });
    }
    // Translated so the comparison holds with whatever language file is loaded.
    QString NotConnectedText() { return Translate(QStringLiteral("Keine Verbindung zum Varnel Server")); }

    quint16 base = 0;
    QString targetsOption = QStringLiteral("127.0.0.1");
    RecordingSink trace;
};

TEST_F(ServerLinkTest, HandshakeThenCardsAnswersAndErrors)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    TVNWindowsMainForm& w = StartStation();
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    EXPECT_EQ(Ui(w).fld_Connected->text(),
              Translate(QStringLiteral("Verbunden mit:")) + QStringLiteral(" Zielserver [127.0.0.1]"));
    EXPECT_TRUE(LogHas(QStringLiteral("+++ Server-Version OK: Zielserver")));
    // The station answered the handshake with its version and name.
    ASSERT_TRUE(WaitUntil([&] { return server.Events("handshake").size() == 1; }));
    EXPECT_EQ(server.Events("handshake")[0].value("version").toString(), QStringLiteral("VN120AB"));
    EXPECT_EQ(server.Events("handshake")[0].value("name").toString(), QStringLiteral("Ziel 1"));
    // An empty LastSentMsg means no message is waiting for an answer.
    EXPECT_TRUE(w.ServerLink()->LastSentMsg.isEmpty());

    // A card goes out as its 2504-byte record and the answer is shown.
    Driver().Deliver(SICard(1061511));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Anna Berg"); }))
        << Ui(w).fld_ChipClub->text().toStdString();
    // The hint the server must send back with its answer is built from the client identifier and
    // the SI card code.
    const QString hint = TethBuildHint(Link().ClientApp.Identifier(), TethCodeSICard);
    ASSERT_EQ(server.Events("card").size(), 1);
    EXPECT_EQ(server.Events("card")[0].value("size").toInt(), TSIControlCard::RecSize);
    EXPECT_EQ(server.Events("card")[0].value("code").toInt(), 21);
    EXPECT_EQ(server.Events("answer").last().value("hint").toString(), hint);
    EXPECT_EQ(Ui(w).fld_ChipClub->text(), QStringLiteral("OK Nord"));
    EXPECT_EQ(Ui(w).fld_ChipZeit->text(), QStringLiteral("0:31:05"));
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_TRUE(w.ServerLink()->LastSentMsg.isEmpty());
    // A good answer gives the driver exactly one signal, with the value true.
    EXPECT_EQ(Driver().signals_, QList<bool>{true});
    // Splitting on newlines gives two parts after this one card.
    EXPECT_EQ(Ui(w).fld_ChipLog->toPlainText().split(QLatin1Char('\n')).size(), 2);
    EXPECT_TRUE(LogHas(QStringLiteral("*Send: $Zielserver$21$1061511$")));
    EXPECT_TRUE(LogHas(QStringLiteral("*Received: $Zielserver#21$1061511;Anna Berg;")));

    // The server refuses the next card: its text in red, signal and restart.
    server.Command("answer error");
    const int startsBefore = Driver().starts;
    Driver().Deliver(SICard(504977));
    const QString errorPrefix = Translate(QStringLiteral("Fehlerantwort vom Varnel Server:"));
    ASSERT_TRUE(ClubShows(errorPrefix + QStringLiteral(" Karte wird nicht angenommen")));
    EXPECT_EQ(Driver().signals_.size(), 2);
    // The starts counter grows, so the driver was restarted after the refusal.
    EXPECT_GT(Driver().starts, startsBefore);
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_TRUE(w.ServerLink()->LastSentMsg.isEmpty());
    EXPECT_TRUE(LogHas(QStringLiteral("*** ") + errorPrefix + QStringLiteral(" $Karte wird nicht angenommen")));

    // An answer that matches nothing: the station stands for a late answer
    // to an earlier message by expecting another hint. The card is handed
    // over directly, so the answer cannot arrive before the hint changes.
    server.Command("answer normal");
    // A predicate that is never true turns WaitUntil into a 300 ms spin of the event loop.
    WaitUntil([] { return false; }, 300); // the command reaches the server first
    // The card goes into the driver's list and WMChipRead is called directly instead of Deliver,
    // so the send happens within this call and LastSentMsg can be overwritten before any answer is
    // read.
    Driver().ControlcardListe << SICard(504977);
    w.Workflow()->WMChipRead();
    ASSERT_EQ(w.ServerLink()->LastSentMsg, TethBuildHint(Link().ClientApp.Identifier(), TethCodeSICard));
    // Swapping in a hint for code 11 makes the real answer match nothing; the test expects a
    // receive error, a third signal, the read and the pending message cleared, and the link still
    // up.
    w.ServerLink()->LastSentMsg = TethBuildHint(Link().ClientApp.Identifier(), 11);
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("Varnel Server: Fehler beim Empfang"))));
    EXPECT_EQ(Driver().signals_.size(), 3);
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    EXPECT_TRUE(w.ServerLink()->LastSentMsg.isEmpty());
    EXPECT_TRUE(LogHas(QStringLiteral("$504977;Per Lund;")));
    EXPECT_TRUE(w.ServerLink()->ServerConnected());
}

TEST_F(ServerLinkTest, EmitCardGoesOutAs2512Bytes)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    // With "0" stored as chip system, EmitChosen must be true.
    TVNWindowsMainForm& w = StartStation(QStringLiteral("Zentrale-77"), QStringLiteral("0"));
    ASSERT_TRUE(w.EmitChosen());
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    Driver().Deliver(EmitCard(504977));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Per Lund"); }))
        << Ui(w).fld_ChipClub->text().toStdString();
    ASSERT_EQ(server.Events("card").size(), 1);
    EXPECT_EQ(server.Events("card")[0].value("size").toInt(), TEmitControlCard::RecSize);
    EXPECT_EQ(server.Events("card")[0].value("code").toInt(), 22);
    EXPECT_EQ(server.Events("answer").last().value("hint").toString(),
              TethBuildHint(Link().ClientApp.Identifier(), TethCodeEmitCard));
    EXPECT_EQ(Ui(w).fld_ChipZeit->text(), QStringLiteral("0:42:00"));
}

TEST_F(ServerLinkTest, ServerVersionIsChecked)
{
    struct Case {
        const char* version;
        bool accepted;
    };
    // The lower-case "vn120ab" is accepted, so the check ignores case; "VN119ZZ" is refused.
    for (const Case& c : {Case{"vn120ab", true}, Case{"VN119ZZ", false}}) {
        SCOPED_TRACE(c.version);
        // A new port base and an empty trace for each case keep the second run from seeing the
        // first server or its log lines.
        base = FreeDiscoveryPortBase();
        trace.lines.clear();
        VarnelServerProcess server;
        ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--version", c.version}));
        TVNWindowsMainForm& w = StartStation();
        // Either way the station's reply goes out before the check.
        ASSERT_TRUE(WaitUntil([&] { return server.Events("handshake").size() == 1; }));
        EXPECT_EQ(server.Events("handshake")[0].value("version").toString(), QStringLiteral("VN120AB"));
        if (c.accepted) {
            ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
            EXPECT_TRUE(w.ServerLink()->ServerConnected());
        } else {
            ASSERT_TRUE(ClubShows(Translate(QStringLiteral("Varnel Server: App-Version falsch"))));
            // The refusal text is shown in pure red.
            EXPECT_EQ(Ui(w).fld_ChipClub->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
            EXPECT_TRUE(LogHas(QStringLiteral("*** Varnel Server: App-Version falsch VN119ZZ;Zielserver;")));
            EXPECT_FALSE(w.ServerLink()->ServerConnected());
            EXPECT_TRUE(w.ServerLink()->Servername.isEmpty());
            EXPECT_EQ(Ui(w).fld_Connected->text(), NotConnectedText());
            // After the refusal the station drops the connection, and the server logs exactly one
            // disconnect.
            EXPECT_TRUE(WaitUntil([&] { return server.Events("disconnect").size() == 1; }));
        }
        // Tears down the window and gives the next case's StartStation a new fake port, because
        // the last start released portBeforeStart.
        window.reset();
        portBeforeStart = std::make_unique<FakeComPort>();
        port = portBeforeStart.get();
        port->devices = {UsbDevice("ttyUSB0", "CP2102 USB to UART")};
    }
}

TEST_F(ServerLinkTest, TwoServersOpenTheChooserAndOtherTextsAreIgnored)
{
    // Three servers share one port base; b's manager text differs only in letter case, while
    // other's has an extra " 2", and only a and b are expected in the chooser and paired.
    VarnelServerProcess a, b, other;
    ASSERT_TRUE(a.Start(base, {"--name", "Server A"}));
    ASSERT_TRUE(b.Start(base, {"--name", "Server B", "--manager-text", "quillmark CHIP server"}));
    ASSERT_TRUE(other.Start(base, {"--name", "Fremd", "--manager-text", "Quillmark Chip Server 2"}));
    TVNWindowsMainForm& w = StartStation(QStringLiteral("Zentrale-77"), QStringLiteral("1"), 3000);
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).pnServers->isVisible(); }));
    EXPECT_EQ(Ui(w).fld_Servers->count(), 2);
    EXPECT_EQ(Ui(w).fld_Servers->currentRow(), 0);
    // Each row ends with the server's address in brackets.
    EXPECT_EQ(Ui(w).fld_Servers->item(0)->text().right(11), QStringLiteral("[127.0.0.1]"));
    // While the chooser is up, the link counts as connecting but not connected.
    EXPECT_TRUE(w.ServerLink()->ServerConnecting);
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_TRUE(other.Events("paired").isEmpty());
    EXPECT_EQ(a.Events("paired").size(), 1);
    EXPECT_EQ(b.Events("paired").size(), 1);

    // A click on the second entry connects to that server and closes the menu.
    QListWidgetItem* second = Ui(w).fld_Servers->item(1);
    Ui(w).fld_Servers->setCurrentItem(second);
    // Emitting itemClicked directly stands in for a mouse click on the row.
    emit Ui(w).fld_Servers->itemClicked(second);
    ASSERT_TRUE(Connected());
    EXPECT_FALSE(Ui(w).pnServers->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !w.ServerLink()->Servername.isEmpty(); }));
    // Exactly one connect across the two listed servers.
    EXPECT_EQ(a.Events("connect").size() + b.Events("connect").size(), 1);
    EXPECT_TRUE(other.Events("connect").isEmpty());

    // Choosing the connected server once more changes nothing.
    QStringList rows;
    for (int i = 0; i < Ui(w).fld_Servers->count(); ++i)
        rows << Ui(w).fld_Servers->item(i)->text();
    // Reopens the chooser with the same rows it showed before.
    w.ShowServerChooser(rows);
    ASSERT_TRUE(Ui(w).pnServers->isVisible());
    QListWidgetItem* same = Ui(w).fld_Servers->item(1);
    Ui(w).fld_Servers->setCurrentItem(same);
    emit Ui(w).fld_Servers->itemClicked(same);
    // Clicking the server already connected closes the menu and keeps the link, and the connect
    // count stays at one even after pumping.
    EXPECT_TRUE(w.ServerLink()->ServerConnected());
    EXPECT_FALSE(Ui(w).pnServers->isVisible());
    Pump();
    EXPECT_TRUE(w.ServerLink()->ServerConnected());
    EXPECT_EQ(a.Events("connect").size() + b.Events("connect").size(), 1);
}

TEST_F(ServerLinkTest, RefusedPasswordEitherWay)
{
    struct Case {
        const char* what;
        QString stationPassword;
        QStringList serverArgs;
    };
    // Two routes to the same refusal: the station presents the wrong password to a default server,
    // or the right password to a server started with a different station password.
    const QList<Case> cases{
        {"station presents a wrong password", QStringLiteral("Falsch-1"), {}},
        {"server does not know the station's password", QStringLiteral("Zentrale-77"),
         {"--station-password", "Palkow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base = FreeDiscoveryPortBase();
        trace.lines.clear();
        recorder->dialogs.clear();
        VarnelServerProcess server;
        ASSERT_TRUE(server.Start(base, c.serverArgs));
        TVNWindowsMainForm& w = StartStation(c.stationPassword);
        // The dialog and log text ends with the short form of the refusing server's manager id.
        const QString text = Translate(QStringLiteral("*** Falsches Passwort fuer Varnel Server:")) + QLatin1Char(' ')
                             + TethShortId(server.ManagerId());
        // The recorder collects the dialogs the station would show; exactly one must carry this
        // text.
        ASSERT_TRUE(WaitUntil([&] { return DialogsWith(text) == 1; })) << text.toStdString();
        EXPECT_TRUE(LogHas(text));
        // Nothing follows the refusal: no connection, no chooser.
        WaitUntil([] { return false; }, 1500);
        EXPECT_FALSE(w.ServerLink()->ServerConnected());
        EXPECT_FALSE(w.ServerLink()->ServerConnecting);
        EXPECT_FALSE(Ui(w).pnServers->isVisible());
        EXPECT_EQ(Ui(w).fld_Connected->text(), NotConnectedText());
        EXPECT_TRUE(server.Events("connect").isEmpty());
        window.reset();
        portBeforeStart = std::make_unique<FakeComPort>();
        port = portBeforeStart.get();
        port->devices = {UsbDevice("ttyUSB0", "CP2102 USB to UART")};
    }
}

TEST_F(ServerLinkTest, ServerGoneWhileCardOutstandingThenVerbindenReconnects)
{
    auto server = std::make_unique<VarnelServerProcess>();
    // With --answer none the server takes the card but never answers, so the read stays
    // outstanding.
    ASSERT_TRUE(server->Start(base, {"--name", "Zielserver", "--answer", "none"}));
    TVNWindowsMainForm& w = StartStation();
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    Driver().Deliver(SICard(1061511));
    ASSERT_TRUE(WaitUntil([&] { return server->Events("card").size() == 1; }));
    EXPECT_TRUE(w.Workflow()->IsChipReading);

    // Kill ends the server process while the card is still waiting for its answer.
    server->Kill();
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_Connected->text() == NotConnectedText(); }));
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_TRUE(LogHas(QStringLiteral("--- Disconnected from server: Zielserver [127.0.0.1]")));
    // The station keeps reading: the next card is told there is no server.
    EXPECT_FALSE(w.Workflow()->IsChipReading);
    Driver().Deliver(SICard(504977));
    ASSERT_TRUE(ClubShows(Translate(QStringLiteral("*** Kein Varnel Server verbunden!"))));

    // A new server and "Verbinden": connected again.
    server = std::make_unique<VarnelServerProcess>();
    ASSERT_TRUE(server->Start(base, {"--name", "Zweiter"}));
    // miConnect starts a new search even though the last one ended with the link lost.
    Ui(w).miConnect->click();
    ASSERT_TRUE(Identified(QStringLiteral("Zweiter")));

    // "Verbinden" while connected: the old connection and pairing end first.
    trace.lines.clear();
    Ui(w).miConnect->click();
    // These hold right after the click, before any events are processed: the old link is already
    // down and the new search has started.
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_TRUE(w.ServerLink()->ServerConnecting);
    ASSERT_TRUE(WaitUntil([&] { return server->Events("disconnect").size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return server->Events("connect").size() == 2 && w.ServerLink()->Servername == "Zweiter"; }));
    // Two pairings, one for each connect.
    EXPECT_EQ(server->Events("paired").size(), 2);
    // A reconnect the user asked for must not log the "Disconnected from server" line that a lost
    // server logs.
    for (const QString& l : trace.lines)
        EXPECT_FALSE(l.contains(QStringLiteral("Disconnected from server"))) << l.toStdString();

    // New network settings end the connection; the search waits for "Verbinden".
    Ui(w).fld_CfgName->setText(QStringLiteral("Ziel 2"));
    // Saving the network settings stores the new name and drops the link.
    Ui(w).btn_CfgSaveNetzwerk->click();
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_EQ(Ui(w).fld_Connected->text(), NotConnectedText());
    EXPECT_EQ(IniValue(QStringLiteral("Settings"), QStringLiteral("Name")), QStringLiteral("Ziel 2"));
    ASSERT_TRUE(WaitUntil([&] { return server->Events("disconnect").size() == 2; }));
    // A two-second spin shows that no new connect and no search follow until "Verbinden" is used.
    WaitUntil([] { return false; }, 2000);
    EXPECT_EQ(server->Events("connect").size(), 2);
    EXPECT_FALSE(w.ServerLink()->ServerConnecting);
}

} // namespace

#include "tools/SiCardImages.h"
#include "tools/SimProcess.h"

namespace {

// Everything real: the SPORTident simulator on a pty, the product driver on a
// real serial port, the window, and varnel-server; the search targets come
// from the settings key.
TEST_F(ServerLinkTest, SimulatorCardTravelsToTheServerAndBack)
{
    SimProcess sim;
    ASSERT_TRUE(sim.StartSi({}));
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    Preset(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Ziel 1"));
    Preset(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("Zentrale-77"));
    Preset(QStringLiteral("Settings"), QStringLiteral("DiscoveryTargets"), QStringLiteral("127.0.0.1"));
    // The stored port under VNWindowsMainForm_ChipSystem is the simulator's link, the same path
    // listed in o.Ports.
    Preset(QStringLiteral("VNWindowsMainForm_ChipSystem"), QStringLiteral("Port"), sim.Link());
    TStationOptions o;
    o.ProgramFile = dir.filePath(QStringLiteral("varnel-station"));
    o.LanguageFile = languageFile;
    // Unlike StartStation, no ComPort, ChipSystems or DiscoveryTargets are set in the options.
    o.Ports = {sim.Link()};
    o.Link.DiscoveryPortBase = base;
    o.Link.DiscoveryTimeoutMs = 1500;
    o.Link.ConnectDelayMs = 300;
    window = std::make_unique<TVNWindowsMainForm>(std::move(o));
    window->show();
    TVNWindowsMainForm& w = *window;
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    ASSERT_TRUE(w.ComPort()->Active()) << Ui(w).fld_ChipClub->text().toStdString();

    // A synthetic image for card version 9 and number 1061511 is written into the simulator's
    // folder; the insert command names version, number and file, separated by colons.
    const QString image = WriteImage(sim.Dir(), QStringLiteral("si9.bin"), SyntheticImage(9, 1061511));
    sim.Write(QStringLiteral("insert 9:1061511:%1").arg(image).toUtf8());
    // Up to 30 s, because the read goes through the real serial path and the real server.
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Anna Berg"); }, 30000))
        << Ui(w).fld_ChipClub->text().toStdString();
    EXPECT_EQ(Ui(w).fld_ChipNr->text(), QStringLiteral("1061511"));
    // Waits up to 10 s for the simulator's ACK line naming this card.
    ASSERT_TRUE(sim.WaitForLine(QStringLiteral("ACK 1061511"), 10000));
    WaitUntil([] { return false; }, 500);
    ASSERT_EQ(server.Events("card").size(), 1);
    EXPECT_EQ(server.Events("card")[0].value("ChipNr").toInt(), 1061511);
    EXPECT_EQ(server.Events("card")[0].value("size").toInt(), TSIControlCard::RecSize);
}

TEST_F(ServerLinkTest, UnreadableSearchTargetsAreReported)
{
    // "10.0.0" has only three parts and cannot be read, and the single dialog must quote the whole
    // stored value.
    Preset(QStringLiteral("Settings"), QStringLiteral("DiscoveryTargets"), QStringLiteral("127.0.0.1,10.0.0"));
    // With the option cleared, the settings key is the only source of search targets.
    targetsOption.clear();
    TVNWindowsMainForm& w = StartStation();
    EXPECT_EQ(recorder->dialogs.size(), 1);
    ASSERT_FALSE(recorder->dialogs.isEmpty());
    EXPECT_TRUE(recorder->dialogs[0].text.contains(QStringLiteral("DiscoveryTargets = 127.0.0.1,10.0.0")));
    // With the targets refused, no search starts and the connection line keeps its not-connected
    // text.
    EXPECT_FALSE(w.ServerLink()->ServerConnecting);
    EXPECT_EQ(Ui(w).fld_Connected->text(), NotConnectedText());
}

} // namespace
