// Peers on the network that do not play fair: a server without the password,
// an impostor under the real server's identifier, a paired peer that was not
// chosen, a flood of frames, idle sockets, password guessing.
#include "support/LinkPair.h"

#include "link/TethBackoff.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "support/RogueServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct RogueRun {
    LinkPair link;
    std::unique_ptr<RogueServer> rogue;
    QList<TTethManagerInfo> found;

    explicit RogueRun(const QString& rogueGuess, bool copyIdentity = false)
    {
        RogueServer::Identity who;
        if (copyIdentity)
            who = {link.server.Identifier(), link.server.Text(), link.server.ManagerName()};
        rogue = std::make_unique<RogueServer>(link.base, who, rogueGuess);
    }
    // Until both the server and the rogue have answered.
    bool Discover()
    {
        const bool ok = DiscoverUntil(link.station, [&] { return link.station.RemoteManagers().size() >= 2; });
        found = link.station.RemoteManagers();
        return ok;
    }
};

} // namespace

TEST(TethHostilePeer, ServerWithoutThePasswordGetsNothingToGuessWith)
{
    const QString password = QStringLiteral("Zentrale-77");
    struct Case {
        const char* what;
        const char* rogueGuess;
    } cases[] = {
        {"the rogue guesses wrong", "Rate-mal"},
        // Only to show that the check below is a real one: had the rogue's one
        // online guess been right, the check would confirm it.
        {"the rogue's single online guess is the password", "Zentrale-77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString guess = QString::fromUtf8(c.rogueGuess);
        RogueRun run(guess);
        run.link.server.SetText(QStringLiteral("Quillmark Kasse")); // only the rogue is a chip server
        ASSERT_TRUE(run.Discover());
        ASSERT_TRUE(TethPairServers(run.link.station));
        ASSERT_TRUE(WaitUntil([&] { return !run.link.stationAuthErrors.isEmpty(); }));
        ASSERT_TRUE(WaitUntil([&] { return run.rogue->StationHungUp(); }));

        // No pairing, no profile, nothing to connect or send to.
        EXPECT_EQ(run.link.stationAuthErrors, QStringList{RogueServer::Identity{}.id});
        EXPECT_TRUE(run.link.station.PairedManagers().isEmpty());
        EXPECT_TRUE(run.link.station.RemoteProfiles().isEmpty());
        EXPECT_EQ(run.link.stationProfileEnds, 0);
        ASSERT_EQ(run.rogue->Transcripts().size(), 1);
        const RogueServer::Transcript& t = run.rogue->Transcripts().first();
        // After its proof the station said only that it refuses: nothing sealed,
        // no profile, no card.
        ASSERT_EQ(t.after.size(), 1);
        EXPECT_EQ(t.after.first().type, TethMsg::Refuse);

        // Offline: a dictionary that holds the password. The transcript lets
        // the rogue check no word but the one it built its share on.
        const QStringList dictionary{QStringLiteral("1234"), QStringLiteral("Palkov"), QStringLiteral("Rate-mal"), password,
                                     QStringLiteral("Zentrale-78"), QStringLiteral("zentrale-77")};
        for (const QString& word : dictionary) {
            SCOPED_TRACE(word.toStdString());
            EXPECT_EQ(run.rogue->CanCheck(t, word), word == guess);
            EXPECT_EQ(run.rogue->GuessMatches(t, word), word == guess && guess == password);
        }
    }
}

TEST(TethHostilePeer, ImpostorUnderTheServersIdentifierCannotPushItOut)
{
    RogueRun run(QStringLiteral("Rate-mal"), true);
    ASSERT_TRUE(run.Discover());
    // Both answers are kept, each with its own address.
    QStringList where;
    for (const TTethManagerInfo& m : std::as_const(run.found)) {
        EXPECT_EQ(m.ManagerIdentifier, run.link.server.Identifier());
        where << m.ConnectionString;
    }
    where.sort();
    QStringList expected{QStringLiteral("127.0.0.1$%1").arg(run.link.server.PairingPort()),
                         QStringLiteral("127.0.0.1$%1").arg(run.rogue->PairingPort())};
    expected.sort();
    EXPECT_EQ(where, expected);
    EXPECT_EQ(run.link.station.RemoteManagers().size(), 2);

    ASSERT_TRUE(TethPairServers(run.link.station));
    ASSERT_TRUE(WaitUntil([&] { return run.link.stationProfileEnds == 1 && run.link.stationAuthErrors.size() == 1; }));
    // Only the real server pairs, and its profile is the only one to connect to.
    ASSERT_EQ(run.link.station.PairedManagers().size(), 1);
    const QString real = QStringLiteral("127.0.0.1$%1").arg(run.link.server.PairingPort());
    EXPECT_EQ(run.link.station.PairedManagers().first().ConnectionString, real);
    ASSERT_EQ(run.link.station.RemoteProfiles().size(), 1);
    EXPECT_EQ(TethProfileConnection(run.link.station.RemoteProfiles().first()), real);
    ASSERT_TRUE(run.link.stationApp.Connect(run.link.station.RemoteProfiles().first()));
    ASSERT_TRUE(WaitUntil([&] { return run.link.serverConnects.size() == 1; }));
}

TEST(TethHostilePeer, ManagerThatIsNotTheAnnouncedOneIsLeft)
{
    // Discovery said one thing, the manager at the address says another.
    struct Case {
        const char* what;
        std::function<void(TTethManagerInfo&)> change;
    } cases[] = {
        {"another identifier", [](TTethManagerInfo& m) { m.ManagerIdentifier = QStringLiteral("{00000000-1}"); }},
        {"another text", [](TTethManagerInfo& m) { m.ManagerText = QStringLiteral("Quillmark Chip Server 2"); }},
        {"another name", [](TTethManagerInfo& m) { m.ManagerName = QStringLiteral("fremder-host"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkPair link;
        TTethManagerInfo announced = link.ServerAt(link.server.PairingPort());
        c.change(announced);
        ASSERT_TRUE(link.station.PairManager(announced));
        ASSERT_TRUE(WaitUntil([&] { return link.stationProfileEnds == 1; }));
        EXPECT_TRUE(link.station.PairedManagers().isEmpty());
        EXPECT_TRUE(link.station.RemoteProfiles().isEmpty());
        EXPECT_TRUE(link.stationAuthErrors.isEmpty());
    }
}

TEST(TethHostilePeer, ProfileThatOnlyConnectsOutRefusesAPairedPeer)
{
    LinkPair link;
    link.stationApp.SetAcceptsIncoming(false);
    QStringList stationLog;
    QObject::connect(&link.station, &TTethManager::OnLog, [&](const QString& l) { stationLog << l; });
    ASSERT_TRUE(link.PairAll());
    ASSERT_TRUE(WaitUntil([&] { return link.server.RemoteProfiles().size() == 1; }));
    // The server pushes a connection to the station's profile by itself.
    const TTethProfileInfo station = link.server.RemoteProfiles().first();
    ASSERT_TRUE(link.serverApp.Connect(station));
    ASSERT_TRUE(WaitUntil([&] { return link.serverDisconnects.size() == 1; }));
    EXPECT_TRUE(link.stationConnects.isEmpty());
    EXPECT_TRUE(link.stationApp.ConnectedProfiles().isEmpty());
    EXPECT_FALSE(link.serverApp.SendString(station, "X#21#", "eingeschmuggelt"));
    Spin(200);
    EXPECT_TRUE(link.stationGot.isEmpty());
    EXPECT_TRUE(stationLog.filter("refused").size() == 1) << qPrintable(stationLog.join('\n'));

    // Connecting out to the server still works.
    ASSERT_TRUE(link.stationApp.Connect(link.station.RemoteProfiles().first()));
    ASSERT_TRUE(WaitUntil([&] { return link.serverConnects.size() == 1; }));
}

TEST(TethHostilePeer, FloodOfFramesIsHandedOnAFewPerTurn)
{
    LinkPair link;
    RawPeer peer(link.server.PairingPort());
    ASSERT_TRUE(peer.PairAndConnect(link));
    const QByteArray &to = peer.to, &from = peer.from;

    // The first resource starts a timer that fires on the next turn of the
    // event loop; it must fire long before the flood is through.
    int markerAt = -1;
    QObject::connect(&link.serverApp, &TTethAppProfile::OnResourceReceived, [&] {
        if (link.serverGot.size() == 1)
            QTimer::singleShot(0, [&] { markerAt = int(link.serverGot.size()); });
    });
    constexpr int kFlood = 400;
    QByteArray burst;
    for (int i = 0; i < kFlood; ++i)
        burst += peer.SealedFrame(TethMsg::Resource, {from, to, "S", "h#9999#", QByteArray::number(i)});
    peer.socket.write(burst);
    ASSERT_TRUE(WaitUntil([&] { return link.serverGot.size() == kFlood; }));
    ASSERT_GT(markerAt, 0);
    EXPECT_LE(markerAt, 3 * TTethSession::kFramesPerTurn);
    EXPECT_EQ(link.serverGot.last().AsString(), QString::number(kFlood - 1)); // in order, none lost
}

TEST(TethHostilePeer, IdleSocketsDoNotLockAStationOut)
{
    LinkPair link;
    // Idle sockets never time out during this test: only the cap makes room.
    TTethTimings t = link.server.timings();
    t.handshakeMs = 120000;
    link.server.SetTimings(t);
    int dropped = 0;
    QObject::connect(&link.server, &TTethManager::OnLog, [&](const QString& l) { dropped += l.contains("dropped: too many"); });
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), link.server.PairingPort());
    }
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState; });
    }));
    // The server keeps a few of those it took and drops the rest.
    ASSERT_TRUE(WaitUntil([&] { return dropped > 0; }));
    EXPECT_TRUE(link.ConnectAll());
}

TEST(TethHostilePeer, BackoffDoublesPerAddressAndTakesTurns)
{
    TTethPairingBackoff::Settings s;
    s.baseMs = 100;
    s.maxMs = 1000;
    s.forgetMs = 60000;
    s.maxAddresses = 3;
    TTethPairingBackoff b(s);
    struct Step {
        const char* what;
        std::function<qint64()> act;
        qint64 expected;
    } steps[] = {
        {"a new address waits not", [&] { return b.Reserve("10.0.0.1", 0); }, 0},
        {"first failure", [&] { return b.Failed("10.0.0.1", 0); }, 100},
        {"its next attempt waits for it", [&] { return b.Reserve("10.0.0.1", 10); }, 90},
        {"a parallel attempt waits one more turn", [&] { return b.Reserve("10.0.0.1", 10); }, 190},
        {"second failure doubles", [&] { return b.Failed("10.0.0.1", 100); }, 200},
        {"third", [&] { return b.Failed("10.0.0.1", 300); }, 400},
        {"fourth", [&] { return b.Failed("10.0.0.1", 700); }, 800},
        {"capped", [&] { return b.Failed("10.0.0.1", 1500); }, 1000},
        {"another address is not slowed", [&] { return b.Reserve("10.0.0.2", 1500); }, 0},
        {"after its wait the address may try", [&] { return b.Reserve("10.0.0.1", 2500); }, 0},
        {"quiet long enough, it starts afresh", [&] { b.Failed("10.0.0.3", 0); return b.Reserve("10.0.0.3", 70000); }, 0},
        {"success clears", [&] { b.Succeeded("10.0.0.1"); return b.Reserve("10.0.0.1", 2600); }, 0},
    };
    for (const Step& st : steps)
        EXPECT_EQ(st.act(), st.expected) << st.what;

    // A flood from many addresses keeps only a bounded number of them.
    for (int i = 0; i < 100; ++i)
        b.Failed(QStringLiteral("10.1.0.%1").arg(i), 3000 + i);
    EXPECT_LE(b.Tracked(), s.maxAddresses);
    EXPECT_EQ(b.Failures("10.1.0.99"), 1);
}

TEST(TethHostilePeer, WrongPasswordsFromOneAddressAreSlowedDown)
{
    LinkPair link;
    TTethTimings t = link.server.timings();
    t.backoffBaseMs = 200;
    t.handshakeMs = 2000;
    t.tickMs = 50;
    link.server.SetTimings(t);
    QList<qint64> waits;
    QObject::connect(&link.server, &TTethManager::OnPairingBackoff,
                     [&](const QString& address, int, qint64 wait) {
                         EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
                         waits << wait;
                     });
    // A guesser that tries as fast as it is let, for a fixed time.
    QElapsedTimer clock;
    clock.start();
    int attempts = 0, challenged = 0;
    while (clock.elapsed() < 2500 && attempts < 1000) {
        ++attempts;
        RawPeer peer(link.server.PairingPort());
        if (!peer.Pair(QStringLiteral("Rate-%1").arg(attempts)) && peer.challenge.type == TethMsg::Challenge)
            ++challenged;
        peer.challenge = {};
        peer.socket.abort();
    }
    // Without a back-off this runs hundreds of guesses; with it, a handful:
    // 200 + 400 + 800 ms of waiting fit into the time, 1600 more do not.
    EXPECT_LE(challenged, 5) << attempts << " attempts";
    ASSERT_GE(waits.size(), 2);
    for (int i = 1; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], std::min<qint64>(2 * waits[i - 1], t.backoffMaxMs));
    EXPECT_EQ(waits.first(), 200);
}

TEST(TethHostilePeer, FailedPairingsLeaveNoSessionOrSocketBehind)
{
    // Every way a pairing we start can fail on the network, many times over:
    // nothing of them may stay alive once the failures are reported, or a
    // long event of unreachable servers grows the station's memory.
    LinkPair link;
    TTethTimings t = link.station.timings();
    t.pairingMs = 400; // the silent peer's pairings end soon
    t.tickMs = 50;
    link.station.SetTimings(t);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    // Accepting peers: one hangs up at once, one talks nonsense, one says nothing.
    enum class Peer { HangsUp, Garbage, Silent };
    QTcpServer hangsUp, garbage, silent;
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    for (auto [server, kind] : {std::pair{&hangsUp, Peer::HangsUp}, {&garbage, Peer::Garbage}, {&silent, Peer::Silent}}) {
        ASSERT_TRUE(server->listen(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(server, &QTcpServer::newConnection, [server, kind = kind, &kept] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                kept.emplace_back(s);
                if (kind == Peer::HangsUp)
                    s->abort();
                else if (kind == Peer::Garbage)
                    s->write(QByteArray(64, '\xEE'));
            }
        });
    }
    const struct {
        const char* what;
        quint16 port;
    } cases[] = {
        {"nobody listens", deadPort},
        {"peer hangs up", hangsUp.serverPort()},
        {"peer talks nonsense", garbage.serverPort()},
        {"peer says nothing", silent.serverPort()},
    };
    constexpr int kRounds = 25;
    int started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < kRounds; ++i) {
            TTethManagerInfo m;
            m.ManagerIdentifier = QStringLiteral("{FA11ED00-%1}").arg(started);
            m.ConnectionString = QStringLiteral("127.0.0.1$%1").arg(c.port);
            ASSERT_TRUE(link.station.PairManager(m));
            ++started;
        }
        ASSERT_TRUE(WaitUntil([&] { return link.stationProfileEnds == started; }, 60000)) << link.stationProfileEnds;
        // A connected socket may linger a moment to deliver its last words.
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return link.station.findChildren<TTethSession*>().isEmpty()
                   && link.station.findChildren<QTcpSocket*>().isEmpty();
        })) << link.station.findChildren<TTethSession*>().size() << " sessions, "
            << link.station.findChildren<QTcpSocket*>().size() << " sockets";
    }
    EXPECT_TRUE(link.stationAuthErrors.isEmpty());
    EXPECT_TRUE(link.station.PairedManagers().isEmpty());
    // The station still pairs with the real server.
    EXPECT_TRUE(link.ConnectAll());
}

TEST(TethHostilePeer, PeerThatStopsReadingIsDroppedAndOthersGoOn)
{
    LinkPair link;
    TTethTimings t = link.server.timings();
    t.maxPendingWrite = 256 * 1024;
    link.server.SetTimings(t);
    QStringList ended;
    QObject::connect(&link.server, &TTethManager::OnLog, [&](const QString& l) {
        if (l.contains(QStringLiteral("ended:")))
            ended << l;
    });
    RawPeer peer(link.server.PairingPort());
    ASSERT_TRUE(peer.Pair(QStringLiteral("Zentrale-77")));
    peer.SendSealed(TethMsg::Connect, {TTethManager::packedProfile(peer.myProfile), link.serverApp.Identifier().toUtf8()});
    ASSERT_TRUE(WaitUntil([&] { return link.serverApp.ConnectedProfiles().size() == 1; }));
    const TTethProfileInfo stalled = link.serverApp.ConnectedProfiles().first();
    // From here on the peer takes nothing off the wire.
    peer.socket.setReadBufferSize(1);

    // The server goes on sending until its unsent data reaches the cap; what
    // the kernel buffers hold comes on top, so allow a generous amount.
    const QByteArray chunk(TTethAppProfile::kMaxResourceValue, 'a');
    qint64 sent = 0;
    while (link.serverDisconnects.isEmpty() && sent < 256LL * 1024 * 1024) {
        if (!link.serverApp.SendStream(stalled, QStringLiteral("h#11#"), chunk))
            break;
        sent += chunk.size();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitUntil([&] { return link.serverDisconnects.size() == 1; })) << sent << " bytes sent";
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended.first().contains(QStringLiteral("peer does not read its data"))) << ended.first().toStdString();
    EXPECT_FALSE(link.serverApp.SendStream(stalled, QStringLiteral("h#11#"), chunk));
    EXPECT_TRUE(link.server.PairedManagers().isEmpty());

    // Another station pairs and exchanges as ever.
    ASSERT_TRUE(link.ConnectAll());
    const TTethProfileInfo station = link.serverApp.ConnectedProfiles().first();
    ASSERT_TRUE(link.serverApp.SendString(station, QStringLiteral("X#11#"), QStringLiteral("still here")));
    ASSERT_TRUE(WaitUntil([&] { return !link.stationGot.isEmpty(); }));
    EXPECT_EQ(link.stationGot.first().AsString(), QStringLiteral("still here"));
}
