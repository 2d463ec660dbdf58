// The station window against peers on the network that do not play fair:
// a server without the event password, an impostor under the real server's
// identifier, a meddler between station and server, a server that floods
// the station with error answers, and what a listener on the wire sees.
// All on 127.0.0.1; the read-out station is the scripted driver.

#include "support/ServerProcess.h"
#include "support/window/StationFixture.h"

#include "chip/StempelRec.h"
#include "chip/si/SiControlCard.h"
#include "i18n/Translate.h"
#include "link/TethAppProfile.h"
#include "link/TethInfo.h"
#include "link/TethManager.h"
#include "link/TethText.h"
#include "link/TethWire.h"
#include "support/RogueServer.h"
#include "support/TcpRelay.h"
#include "ui/TextPanel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>

namespace {

class HostileNetworkTest : public LinkedStationTest {
protected:
    QString EntriesFile() { return LinkedStationTest::EntriesFile("card;name;club;class\n1061511;Anna Berg;OK Nord;D21\n"); }
    // The window with stored name and password; it opens the station and
    // searches the discovery ports from `searchBase` on 127.0.0.1 at once.
    TVNWindowsMainForm& StartStation(quint16 searchBase)
    {
        TStationOptions o = LinkedOptions(kEventPassword, 1000);
        o.Link.DiscoveryPortBase = searchBase;
        return StartScripted(std::move(o));
    }
    // Everything the window shows of a card.
    QString CardFields() const
    {
        return QStringList{Ui(*window).fld_ChipNr->text(), Ui(*window).fld_ChipName->text(), Ui(*window).fld_ChipClub->text()}.join('|');
    }
};

} // namespace

TEST_F(HostileNetworkTest, ServerWithoutThePasswordGetsNoCardNoScreenNoAcknowledge)
{
    RogueServer rogue(base, RogueServer::Identity{}, QStringLiteral("Rate-mal"));
    TVNWindowsMainForm& w = StartStation(base);
    const QString refused = Translate(QStringLiteral("*** Falsches Passwort fuer Varnel Server:")) + QLatin1Char(' ')
                            + TethShortId(RogueServer::Identity{}.id);
    ASSERT_TRUE(WaitUntil([&] { return DialogsWith(refused) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return rogue.StationHungUp(); }));
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_TRUE(w.StationLink()->ClientManager.RemoteProfiles().isEmpty());

    // A card now: nothing goes anywhere, nothing is acknowledged.
    Driver().Deliver(FinishedSICard(1061511));
    Spin(500);
    EXPECT_TRUE(Driver().signals_.isEmpty());
    EXPECT_FALSE(CardFields().contains(QStringLiteral("Anna")));

    // The rogue holds the station's proof, and nothing else: no sealed frame,
    // no card. Its guess check works on no word but its single online guess.
    ASSERT_EQ(rogue.Transcripts().size(), 1);
    const RogueServer::Transcript& t = rogue.Transcripts().first();
    ASSERT_EQ(t.after.size(), 1);
    EXPECT_EQ(t.after.first().type, TethMsg::Refuse);
    for (const QString& word : {kEventPassword, QStringLiteral("zentrale-77"), QStringLiteral("Palkov"), QStringLiteral("Rate-mal")}) {
        EXPECT_EQ(rogue.CanCheck(t, word), word == QStringLiteral("Rate-mal")) << word.toStdString();
        EXPECT_FALSE(rogue.GuessMatches(t, word)) << word.toStdString();
    }
}

TEST_F(HostileNetworkTest, ImpostorUnderTheServersIdentifierNeitherPushesItOutNorIsChosen)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    RogueServer rogue(base, {server.ManagerId(), kTethServerManagerText, QHostInfo::localHostName()}, QStringLiteral("Rate-mal"));
    TVNWindowsMainForm& w = StartStation(base);
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    // Both answers were kept; the station connected by itself only to the
    // one that proved the password.
    ASSERT_TRUE(WaitUntil([&] { return w.StationLink()->ClientManager.RemoteManagers().size() == 2; }));
    const auto& connected = w.StationLink()->ClientApp.ConnectedProfiles();
    ASSERT_EQ(connected.size(), 1);
    EXPECT_EQ(TethProfileConnection(connected.first()), QStringLiteral("127.0.0.1$%1").arg(server.PairingPort()));
    EXPECT_FALSE(Ui(w).pnServers->isVisible());

    Driver().Deliver(FinishedSICard(1061511));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Anna Berg"); }));
    EXPECT_EQ(Driver().signals_, QList<bool>{true});
    EXPECT_EQ(server.Events("card").size(), 1);
    for (const RogueServer::Transcript& t : rogue.Transcripts())
        for (const TethMessage& m : t.after)
            EXPECT_EQ(m.type, TethMsg::Refuse) << "the impostor got something besides the refusal";
}

TEST_F(HostileNetworkTest, ServersSharingAnIdentifierAreListedWithFullAddressAndSaidToBeSo)
{
    TVNWindowsMainForm& w = StartStation(base); // nobody answers there
    TStationLink& link = *w.StationLink();
    auto profile = [](const QString& id, const QString& connection) {
        TTethProfileInfo p;
        p.ManagerIdentifier = id;
        p.ProfileIdentifier = QStringLiteral("{P}");
        TTethAllowedConnection c;
        c.Connection = connection;
        p.AllowedConnections << c;
        return p;
    };
    link.ClientManager.RemoteProfiles() = {profile("{1A2B3C4D-1}", "10.0.0.5$47001"), profile("{99887766-2}", "10.0.0.6$47001"),
                                           profile("{1A2B3C4D-1}", "10.0.0.9$47002")};
    link.FillServerList();
    const QString note = Translate(QStringLiteral("zwei Server mit dieser Kennung"));
    EXPECT_EQ(link.ServerList(), (QStringList{QStringLiteral("1A2B3C4D [10.0.0.5:47001] ") + note,
                                              QStringLiteral("99887766 [10.0.0.6]"),
                                              QStringLiteral("1A2B3C4D [10.0.0.9:47002] ") + note}));
    EXPECT_EQ(Ui(w).fld_Servers->count(), 3);
    link.ClientManager.RemoteProfiles().clear();
}

TEST_F(HostileNetworkTest, MeddlerFlippingOneByteEndsTheConnectionAndShowsNothingOfIt)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    // The meddler announces the server on a port range of its own and relays
    // the station's connection to the server.
    const quint16 meddlerBase = DiscoveryPortBase();
    TcpRelay relay(server.PairingPort());
    TTethDiscoveryResponder announce(nullptr, [&] {
        return TTethDiscoveryResponder::Identity{server.ManagerId(), kTethServerManagerText, QHostInfo::localHostName(),
                                                 relay.Port()};
    });
    ASSERT_TRUE(announce.Bind(QHostAddress(QHostAddress::LocalHost), meddlerBase, TTethManager::kDiscoveryPortCount, nullptr));
    TVNWindowsMainForm& w = StartStation(meddlerBase);
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));

    // The answer to the card is altered on its way down.
    bool flip = true;
    relay.EditDown = [&](const QByteArray& d) {
        QByteArray x = d;
        if (flip && x.size() > 40) {
            x[x.size() - 5] = char(x[x.size() - 5] ^ 0x20);
            flip = false;
        }
        return x;
    };
    Driver().Deliver(FinishedSICard(1061511));
    const QString notAnswered = Translate(QStringLiteral("nicht beantwortet - Chip noch einmal lesen!"));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipClub->text().contains(notAnswered); }));
    EXPECT_FALSE(w.ServerLink()->ServerConnected());
    EXPECT_TRUE(LogHas(QStringLiteral("fails to open")));
    EXPECT_NE(Ui(w).fld_ChipName->text(), QStringLiteral("Anna Berg"));
    EXPECT_TRUE(Ui(w).fld_ChipLog->toPlainText().isEmpty());
    EXPECT_TRUE(Driver().signals_.isEmpty());
    EXPECT_EQ(server.Events("card").size(), 1);

    // Everything the station sent, played to the server again on a new
    // connection: refused at the proof; no second card.
    const QByteArray recorded = relay.Up();
    QTcpSocket replay;
    replay.connectToHost(QHostAddress(QHostAddress::LocalHost), server.PairingPort());
    ASSERT_TRUE(WaitUntil([&] { return replay.state() == QAbstractSocket::ConnectedState; }));
    replay.write(recorded);
    ASSERT_TRUE(WaitUntil([&] {
        replay.readAll();
        return replay.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(server.Events("card").size(), 1);
    EXPECT_EQ(server.Events("paired").size(), 1);
}

TEST_F(HostileNetworkTest, BurstOfErrorAnswersNeitherFreezesTheWindowNorTheNextCard)
{
    // A server on the tethering layer in this process: it answers the first
    // card with 2,000 error answers at once and the next one normally.
    constexpr int kBurst = 2000;
    TTethManager server;
    server.SetText(kTethServerManagerText);
    server.SetPassword(kEventPassword);
    server.OnRequestManagerPassword = [](const QString&, QString& pw) { pw = kTethStationManagerPassword; };
    server.SetDiscoveryPortBase(base);
    TTethAppProfile app(&server);
    ASSERT_TRUE(server.Listen(QHostAddress(QHostAddress::LocalHost)));
    int cards = 0;
    QObject::connect(&app, &TTethAppProfile::OnAfterConnectProfile, [&](const TTethProfileInfo& p) {
        app.SendString(p, TethBuildHint(app.Identifier(), TethCodeHandshake), TethJoinFields(kTethAppVersion, "Flut"));
    });
    QObject::connect(&app, &TTethAppProfile::OnResourceReceived, [&](const TTethProfileInfo& p, const TTethRemoteResource& r) {
        QString id;
        int code = 0;
        if (!TethParseHint(r.Hint, id, code) || (code != TethCodeSICard && code != TethCodeEmitCard))
            return;
        if (++cards == 1) {
            for (int i = 0; i < kBurst; ++i)
                app.SendString(p, TethBuildHint(id, TethCodeError), QStringLiteral("Fehler %1").arg(i));
        } else {
            app.SendString(p, r.Hint, QStringLiteral("1061512;Nora Neu;TuS;H21;;;0:31:05;0;;"));
        }
    });

    TVNWindowsMainForm& w = StartStation(base);
    ASSERT_TRUE(Identified(QStringLiteral("Flut")));
    Driver().startMs = 150; // each restart of the read-out station blocks this long
    // A repaint is asked for every 20 ms; the longest wait for one is kept.
    QElapsedTimer asked;
    qint64 longest = 0;
    int painted = 0;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        if (asked.isValid()) {
            longest = std::max(longest, asked.elapsed());
            asked.invalidate();
            ++painted;
        }
    };
    Ui(w).fld_ChipNr->installEventFilter(&watch);
    QTimer ask;
    QObject::connect(&ask, &QTimer::timeout, [&] {
        if (!asked.isValid())
            asked.start();
        Ui(w).fld_ChipNr->update();
    });
    ask.start(20);

    Driver().Deliver(FinishedSICard(1061511));
    const QString last = QStringLiteral("Fehler %1").arg(kBurst - 1);
    // A safety net only: the checked build on a loaded machine takes minutes.
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipClub->text().endsWith(last); }, 300000));
    ask.stop();
#ifndef VARNEL_SANITIZE
    EXPECT_LT(longest, 500) << "the window waited " << longest << " ms for a repaint";
#endif
    EXPECT_GT(painted, 5);

    // The next card is read and answered.
    Driver().Deliver(FinishedSICard(1061512));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Nora Neu"); }));
    EXPECT_EQ(cards, 2);
    EXPECT_TRUE(w.ServerLink()->ServerConnected());
}

TEST_F(HostileNetworkTest, ListenerOnTheLoopbackSeesNoPasswordNameOrCardNumber)
{
    const QString tcpdump = QStandardPaths::findExecutable(QStringLiteral("tcpdump"));
    if (tcpdump.isEmpty())
        GTEST_SKIP() << "tcpdump is not installed";
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(base, {"--name", "Zielserver", "--entries", EntriesFile()}));
    const QString capture = dir.filePath(QStringLiteral("loopback.pcap"));
    QProcess dump;
    dump.start(tcpdump, {"-i", "lo", "-U", "--immediate-mode", "-n", "-s", "0", "-w", capture, "tcp", "port", QString::number(server.PairingPort())});
    QByteArray said;
    const bool listening = WaitUntil([&] {
        said += dump.readAllStandardError();
        return said.contains("listening on") || dump.state() == QProcess::NotRunning;
    });
    if (!listening || dump.state() == QProcess::NotRunning)
        GTEST_SKIP() << "tcpdump cannot capture here: " << said.constData();

    TVNWindowsMainForm& w = StartStation(base);
    ASSERT_TRUE(Identified(QStringLiteral("Zielserver")));
    Driver().Deliver(FinishedSICard(1061511));
    ASSERT_TRUE(WaitUntil([&] { return Ui(w).fld_ChipName->text() == QStringLiteral("Anna Berg"); }));
    // The capture holds at least the record's bytes before it is stopped.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(capture).size() > 4000; })) << QFileInfo(capture).size();
    ::kill(pid_t(dump.processId()), SIGINT);
    ASSERT_TRUE(dump.waitForFinished(10000));

    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wire = f.readAll();
    ASSERT_GT(wire.size(), 2504) << "the card's record went over the captured connection; port "
                                 << server.PairingPort() << ": " << (said + dump.readAllStandardError()).constData();
    for (const QByteArray& secret : {kEventPassword.toUtf8(), QByteArray("Anna Berg"), QByteArray("Anna"), QByteArray("1061511"),
                                     QByteArray("OK Nord")})
        EXPECT_FALSE(wire.contains(secret)) << secret.constData();
}
