// The tethering layer over loopback: discovery, pairing in both directions,
// profiles and resources, and what happens to bad or silent peers.
#include "support/LinkPair.h"

#include "link/TethAuth.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "link/TethWire.h"

#include <QBuffer>
#include <QHostInfo>
#include <QCryptographicHash>
#include <gtest/gtest.h>

// Pairs one station with one server over loopback, connects their app profiles and sends one
// resource each way, then checks the send cap and a one-sided disconnect.
TEST(TethLink, DiscoverPairConnectAndExchange)
{
    LinkPair link;
    // Pairing must leave exactly one remote manager on the station: the server, with its text and
    // a connection string of host and pairing port joined by '$'.
    ASSERT_TRUE(link.PairAll());
    ASSERT_EQ(link.station.RemoteManagers().size(), 1);
    const TTethManagerInfo m = link.station.RemoteManagers().first();
    EXPECT_EQ(m.ManagerIdentifier, link.server.Identifier());
    EXPECT_EQ(m.ManagerText, QStringLiteral("Quillmark Chip Server"));
    EXPECT_EQ(m.ConnectionString, QStringLiteral("127.0.0.1$%1").arg(link.server.PairingPort()));
    // A braced identifier shortens to its first group, so eight characters are expected here.
    EXPECT_EQ(TethShortId(m.ManagerIdentifier).size(), 8);

    ASSERT_EQ(link.station.RemoteProfiles().size(), 1);
    const TTethProfileInfo serverProfile = link.station.RemoteProfiles().first();
    EXPECT_EQ(serverProfile.ProfileIdentifier, link.serverApp.Identifier());
    EXPECT_EQ(serverProfile.ManagerIdentifier, link.server.Identifier());
    // With an empty name the display falls back to the short manager identifier, followed by the
    // host in brackets.
    EXPECT_EQ(TethProfileDisplay(QString(), serverProfile), TethShortId(link.server.Identifier()) + " [127.0.0.1]");

    // Connect succeeds and lists the profile at once, but the connect callbacks on both sides
    // arrive later, hence the wait.
    ASSERT_TRUE(link.stationApp.Connect(serverProfile));
    EXPECT_EQ(link.stationApp.ConnectedProfiles().size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return link.stationConnects.size() == 1 && link.serverConnects.size() == 1; }));
    // The server learns the station profile's identifier, text and group from the connect.
    EXPECT_EQ(link.serverConnects.first().ProfileIdentifier, link.stationApp.Identifier());
    EXPECT_EQ(link.serverConnects.first().ProfileText, QStringLiteral("Quillmark Varnel"));
    EXPECT_EQ(link.serverConnects.first().ProfileGroup, QStringLiteral("Quillmark Chip"));

    // Server to station: a text; station to server: a record as a stream.
    const TTethProfileInfo stationProfile = link.serverApp.ConnectedProfiles().first();
    // Non-ASCII letters in the text check that it survives encoding and decoding unchanged.
    ASSERT_TRUE(link.serverApp.SendString(stationProfile, "X#11#", QStringLiteral("VN120AB;Zentrale äöü;")));
    // Each byte is the low byte of i*7, so the record covers many byte values; for example i = 40
    // gives 280, stored as 24.
    QByteArray record(2504, '\0');
    for (int i = 0; i < record.size(); ++i)
        record[i] = char(i * 7);
    QBuffer stream(&record);
    stream.open(QIODevice::ReadOnly);
    // The hint is the station identifier and code 21 in the "id#21#" form built by TethBuildHint.
    ASSERT_TRUE(link.stationApp.SendStream(serverProfile, TethBuildHint(link.stationApp.Identifier(), 21), stream));
    ASSERT_TRUE(WaitUntil([&] { return !link.stationGot.isEmpty() && !link.serverGot.isEmpty(); }));
    EXPECT_EQ(link.stationGot.first().Hint, QStringLiteral("X#11#"));
    EXPECT_EQ(link.stationGot.first().AsString(), QStringLiteral("VN120AB;Zentrale äöü;"));
    EXPECT_EQ(link.stationGot.first().ResType, TTethResourceType::String);
    // Each side must see the resource type the other used: a string one way, a stream the other.
    EXPECT_EQ(link.serverGot.first().ResType, TTethResourceType::Stream);
    EXPECT_EQ(link.serverGot.first().AsStream(), record);

    // A value beyond the cap is refused at the sender, the link stays up.
    EXPECT_FALSE(link.stationApp.SendStream(serverProfile, "big", QByteArray(TTethAppProfile::kMaxResourceValue + 1, 'x')));

    // Disconnecting is heard on the other side only.
    TethDisconnectProfiles(link.stationApp);
    // The station's own list empties as soon as the call returns.
    EXPECT_TRUE(link.stationApp.ConnectedProfiles().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return link.serverDisconnects.size() == 1; }));
    // The side that disconnects gets no OnDisconnect of its own.
    EXPECT_TRUE(link.stationDisconnects.isEmpty());
    EXPECT_FALSE(link.stationApp.SendString(serverProfile, "X#11#", "late")); // not connected any more
}

// Each case breaks exactly one password check, once in each direction; both sides must name the
// other in an auth error, and nothing may stay paired.
TEST(TethLink, RefusedPasswordInEitherDirection)
{
    struct Case {
        const char* what;
        const char* serverPresents;
        const char* stationPresents;
    } cases[] = {
        {"station presents a wrong password", "Palkov", "falsch"},
        {"server does not know the station's password", "Palkow", "Zentrale-77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the presented passwords differ between cases; the server's own password stays
        // "Zentrale-77".
        LinkPair link(QStringLiteral("Zentrale-77"), QString::fromUtf8(c.serverPresents), QString::fromUtf8(c.stationPresents));
        EXPECT_FALSE(link.PairAll());
        // The server's error can come after PairAll has already returned, so it is waited for.
        ASSERT_TRUE(WaitUntil([&] { return link.serverAuthErrors.size() == 1; }));
        EXPECT_EQ(link.stationAuthErrors, QStringList{link.server.Identifier()});
        EXPECT_EQ(link.serverAuthErrors, QStringList{link.station.Identifier()});
        EXPECT_TRUE(link.station.PairedManagers().isEmpty());
        EXPECT_TRUE(link.server.PairedManagers().isEmpty());
        EXPECT_TRUE(link.station.RemoteProfiles().isEmpty());
        EXPECT_EQ(link.stationProfileEnds, 0);
        // value(0) on the empty list yields a default-constructed profile, and connecting to it
        // must fail.
        EXPECT_FALSE(link.stationApp.Connect(link.station.RemoteProfiles().value(0)));
    }
}

// Records all traffic through a relay for an accepted and for a refused pairing, and checks that
// no password appears in it as UTF-8, as UTF-16 or as a plain unsalted hash.
TEST(TethLink, PasswordNeverOnTheWire)
{
    const QString serverPassword = QStringLiteral("Serverpass-4711");
    const QString stationPassword = QStringLiteral("Palkov");
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "accepted" : "refused");
        // right decides whether the station presents the server's real password or a wrong one.
        LinkPair link(serverPassword, QStringLiteral("Palkov"), right ? serverPassword : QStringLiteral("Falsches-99"));
        TcpRelay relay(link.server.PairingPort());
        const TTethManagerInfo viaRelay = link.ServerAt(relay.Port());
        ASSERT_TRUE(link.station.PairManager(viaRelay));
        // Either result ends the wait: a finished profile list on success, or an auth error on
        // refusal.
        ASSERT_TRUE(WaitUntil([&] { return link.stationProfileEnds > 0 || !link.stationAuthErrors.isEmpty(); }));
        EXPECT_EQ(link.stationAuthErrors.isEmpty(), right);
        const QByteArray wire = relay.Traffic();
        // Over 100 captured bytes shows the handshake really passed the relay, so an empty capture
        // cannot pass the checks below.
        ASSERT_GT(wire.size(), 100);
        for (const QString& pw : {serverPassword, stationPassword, QStringLiteral("Falsches-99")}) {
            // The UTF-16 form is the QString's raw code units in host byte order, two bytes per
            // character.
            const QList<QByteArray> forms{
                pw.toUtf8(),
                QByteArray(reinterpret_cast<const char*>(pw.utf16()), pw.size() * 2),
                QCryptographicHash::hash(pw.toUtf8(), QCryptographicHash::Sha256),
                QCryptographicHash::hash(pw.toUtf8(), QCryptographicHash::Sha256).toHex(),
                QCryptographicHash::hash(pw.toUtf8(), QCryptographicHash::Md5),
                QCryptographicHash::hash(pw.toUtf8(), QCryptographicHash::Sha1),
            };
            for (const QByteArray& f : forms)
                EXPECT_FALSE(wire.contains(f)) << qPrintable(pw);
        }
    }
}

// A recording of the station's side of a successful pairing, played back on a fresh connection,
// must be refused.
TEST(TethLink, ReplayedPairingIsRefused)
{
    LinkPair link;
    TcpRelay relay(link.server.PairingPort());
    const TTethManagerInfo viaRelay = link.ServerAt(relay.Port());
    ASSERT_TRUE(link.station.PairManager(viaRelay));
    ASSERT_TRUE(WaitUntil([&] { return link.stationProfileEnds == 1; }));

    // Someone who recorded the station's side plays it back on a new connection.
    RawPeer peer(link.server.PairingPort());
    // relay.Up() holds the station-to-server bytes; its first two frames must be the hello and the
    // proof.
    TethFrameReader recorded;
    recorded.Append(relay.Up());
    TethMessage hello, proof;
    QString error;
    ASSERT_EQ(recorded.Next(hello, error), TethFrameReader::Result::Message);
    ASSERT_EQ(recorded.Next(proof, error), TethFrameReader::Result::Message);
    ASSERT_EQ(proof.type, TethMsg::Proof);
    peer.socket.write(TethFrame(hello.type, hello.fields));
    // The server answers the replayed hello with a challenge; the recorded proof sent after it
    // must close the connection and raise one auth error.
    TethMessage challenge;
    ASSERT_TRUE(peer.Read(challenge));
    peer.socket.write(TethFrame(proof.type, proof.fields));
    EXPECT_TRUE(peer.Closed());
    ASSERT_TRUE(WaitUntil([&] { return link.serverAuthErrors.size() == 1; }));
    // The earlier genuine pairing must survive the refused replay.
    EXPECT_EQ(link.server.PairedManagers().size(), 1); // only the real station
}

// A raw peer at three stages short of a finished pairing sends a resource; each time the
// connection must close and the server must deliver, connect and pair nothing.
TEST(TethLink, UnpairedPeerCannotSendResources)
{
    LinkPair link;
    // Resource fields are sender, receiver, type "S", hint and value, the same order used for the
    // sealed resources below.
    const QByteArray resource = TethFrame(TethMsg::Resource, {"{X}", link.serverApp.Identifier().toUtf8(), "S", "{X}#21#", "hallo"});
    const QByteArray connect = TethFrame(TethMsg::Connect, {TTethManager::packedProfile(TTethProfileInfo{}), link.serverApp.Identifier().toUtf8()});
    {
        SCOPED_TRACE("before any hello");
        RawPeer peer(link.server.PairingPort());
        peer.socket.write(resource);
        EXPECT_TRUE(peer.Closed());
    }
    {
        SCOPED_TRACE("after hello, before the proof");
        RawPeer peer(link.server.PairingPort());
        // A well-formed hello with a fresh nonce, followed by frames that need a finished pairing.
        peer.socket.write(TethFrame(TethMsg::Hello, {"2", "{0BADC0DE-1}", "Raw", "h", TethNonce()}));
        peer.socket.write(connect + resource);
        EXPECT_TRUE(peer.Closed());
    }
    {
        SCOPED_TRACE("with a wrong proof");
        RawPeer peer(link.server.PairingPort());
        EXPECT_FALSE(peer.Pair(QStringLiteral("geraten")));
        peer.socket.write(resource);
        EXPECT_TRUE(peer.Closed());
    }
    // A short spin lets any late delivery show before the final checks.
    Spin(100);
    EXPECT_TRUE(link.serverGot.isEmpty());
    EXPECT_TRUE(link.serverConnects.isEmpty());
    EXPECT_TRUE(link.server.PairedManagers().isEmpty());
}

// Each malformed or unfinished frame on a fresh connection must close it, and afterwards the
// server must still pair normally.
TEST(TethLink, BadFramesCloseTheConnection)
{
    LinkPair link;
    TTethTimings t = link.server.timings();
    // A short read timeout lets the "frame never completed" case close within the test's wait.
    t.readTimeoutMs = 600;
    link.server.SetTimings(t);
    const QByteArray hello = TethFrame(TethMsg::Hello, {"2", "{0BADC0DE-2}", "Raw", "h", TethNonce()});
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"oversized length", QByteArray::fromHex("00100001") + QByteArray(1000, 'x')},
        {"just over the cap", QByteArray::fromHex("00010001")},
        {"empty frame", QByteArray::fromHex("00000000")},
        {"unknown type", RawFrame(0xEE, {"x"})},
        {"field overruns frame", QByteArray::fromHex("000000060A000000FF41")},
        {"trailing bytes", QByteArray::fromHex("000000030A0000")},
        {"hello with a short nonce", TethFrame(TethMsg::Hello, {"2", "{0BADC0DE-3}", "Raw", "h", "short"})},
        {"second hello", hello + hello},
        {"frame never completed", QByteArray::fromHex("00000100") + QByteArray(10, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer(link.server.PairingPort());
        peer.socket.write(c.bytes);
        EXPECT_TRUE(peer.Closed());
    }
    // The server still pairs afterwards.
    EXPECT_TRUE(link.ConnectAll());
}

// A paired raw peer connects a profile and sends resources, then one oversized frame must end its
// connection, its pairing and its profile.
TEST(TethLink, BadFrameFromPairedPeerEndsItsConnections)
{
    LinkPair link;
    RawPeer peer(link.server.PairingPort());
    ASSERT_TRUE(peer.Pair(QStringLiteral("Zentrale-77")));
    ASSERT_TRUE(WaitUntil([&] { return link.server.PairedManagers().size() == 1; }));
    const QByteArray to = link.serverApp.Identifier().toUtf8();
    const QByteArray from = peer.myProfile.ProfileIdentifier.toUtf8();
    // Paired but not connected: its resource is dropped.
    peer.SendSealed(TethMsg::Resource, {from, to, "S", "h#21#", "early"});
    Spin(200);
    EXPECT_TRUE(link.serverGot.isEmpty());
    peer.SendSealed(TethMsg::Connect, {TTethManager::packedProfile(peer.myProfile), to});
    ASSERT_TRUE(WaitUntil([&] { return link.serverConnects.size() == 1; }));
    // A resource from the connected raw profile arrives...
    peer.SendSealed(TethMsg::Resource, {from, to, "S", "h#21#", "ok"});
    ASSERT_TRUE(WaitUntil([&] { return link.serverGot.size() == 1; }));
    EXPECT_EQ(link.serverGot.first().AsString(), QStringLiteral("ok"));
    // ...an oversized frame ends everything.
    peer.socket.write(QByteArray::fromHex("7FFFFFFF"));
    EXPECT_TRUE(peer.Closed());
    ASSERT_TRUE(WaitUntil([&] { return link.serverDisconnects.size() == 1; }));
    EXPECT_TRUE(link.server.PairedManagers().isEmpty());
    EXPECT_TRUE(link.serverApp.ConnectedProfiles().isEmpty());
    EXPECT_EQ(link.serverGot.size(), 1);
}

// After one good sealed resource is delivered, each case puts a tampered, replayed, missing or
// unsealed frame on the wire; the connection must close, unpair, and deliver nothing more.
TEST(TethLink, AlteredRepeatedOrReorderedSealedFrameEndsTheConnection)
{
    // Each case: what the peer puts on the wire after two good resources
    // were sealed as a and b (a already sent and delivered).
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& a, const QByteArray& b)> wire;
    } cases[] = {
        {"one byte of the sealed text flipped", [](const QByteArray&, const QByteArray& b) {
             QByteArray x = b;
             // Flips the lowest bit of the byte 20 from the end of b, inside its sealed content.
             x[x.size() - 20] = char(x[x.size() - 20] ^ 0x01);
             return x;
         }},
        {"a recorded frame played again", [](const QByteArray& a, const QByteArray&) { return a; }},
        {"a frame skipped", [](const QByteArray&, const QByteArray&) { return QByteArray(); }},
        {"the same message in clear", [](const QByteArray&, const QByteArray&) {
             return TethFrame(TethMsg::Resource, {"x", "y", "S", "h#21#", "clear"});
         }},
        {"a ping in clear", [](const QByteArray&, const QByteArray&) { return TethFrame(TethMsg::Ping, {}); }},
        {"a sealed frame without its tag", [](const QByteArray&, const QByteArray& b) {
             TethMessage m;
             QString error;
             TethFrameReader r;
             r.Append(b);
             r.Next(m, error);
             // Rebuilds a Sealed frame that carries only the first 10 bytes of b's sealed field.
             return TethFrame(TethMsg::Sealed, {m.fields[0].left(10)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkPair link;
        RawPeer peer(link.server.PairingPort());
        // PairAndConnect leaves the peer paired and connected, with peer.to and peer.from set for
        // the fields below.
        ASSERT_TRUE(peer.PairAndConnect(link));
        const QByteArray &to = peer.to, &from = peer.from;
        const QByteArray a = peer.SealedFrame(TethMsg::Resource, {from, to, "S", "h#21#", "first"});
        peer.socket.write(a);
        ASSERT_TRUE(WaitUntil([&] { return link.serverGot.size() == 1; }));
        const QByteArray b = peer.SealedFrame(TethMsg::Resource, {from, to, "S", "h#21#", "second"});
        // c2 is sealed after b, so it only follows correctly if b arrived first.
        const QByteArray c2 = peer.SealedFrame(TethMsg::Resource, {from, to, "S", "h#21#", "third"});
        QByteArray bad = c.wire(a, b);
        // A skipped frame shows when the one after it arrives.
        peer.socket.write(bad.isEmpty() ? c2 : bad + c2);
        EXPECT_TRUE(peer.Closed());
        ASSERT_TRUE(WaitUntil([&] { return link.serverDisconnects.size() == 1; }));
        EXPECT_EQ(link.serverGot.size(), 1) << "nothing after the bad frame is delivered";
        EXPECT_TRUE(link.server.PairedManagers().isEmpty());
    }
}

// With fast pings, an idle connected link must stay up for twice the dead-peer time, and a relay
// that stops forwarding must be noticed on both sides.
TEST(TethLink, KeepAliveHoldsAnIdleLinkAndNoticesADeadPeer)
{
    LinkPair link;
    // Pings far more often than the dead-peer time: only a stall of the
    // whole machine for seconds could end the idle link.
    TTethTimings t;
    t.keepAliveMs = 100;
    t.deadPeerMs = 3000;
    t.tickMs = 50;
    link.server.SetTimings(t);
    link.station.SetTimings(t);
    TcpRelay relay(link.server.PairingPort());
    const TTethManagerInfo viaRelay = link.ServerAt(relay.Port());
    ASSERT_TRUE(link.station.PairManager(viaRelay));
    ASSERT_TRUE(WaitUntil([&] { return link.stationProfileEnds == 1; }));
    ASSERT_TRUE(link.stationApp.Connect(link.station.RemoteProfiles().first()));
    ASSERT_TRUE(WaitUntil([&] { return link.serverConnects.size() == 1; }));

    // Idle for twice the dead-peer time: only the pings, both ways, keep it.
    const qsizetype up = relay.Up().size(), down = relay.Down().size();
    Spin(2 * t.deadPeerMs);
    EXPECT_GT(relay.Up().size(), up);
    EXPECT_GT(relay.Down().size(), down);
    EXPECT_TRUE(link.stationDisconnects.isEmpty());
    EXPECT_EQ(link.stationApp.ConnectedProfiles().size(), 1);

    // Freeze keeps both TCP connections open but stops forwarding, so only the keep-alive can
    // notice.
    relay.Freeze(); // the peer goes silent without closing
    ASSERT_TRUE(WaitUntil([&] { return link.stationDisconnects.size() == 1 && link.serverDisconnects.size() == 1; }));
    // Losing the peer also unpairs it and clears its profiles on the station.
    EXPECT_TRUE(link.station.PairedManagers().isEmpty());
    EXPECT_TRUE(link.station.RemoteProfiles().isEmpty());
}

// Checks the default timings: a dead peer is noticed within ten seconds including one tick, and a
// single lost ping does not reach the dead-peer time.
TEST(TethLink, DefaultKeepAliveNoticesWithinTenSeconds)
{
    const TTethTimings t;
    EXPECT_LE(t.deadPeerMs + t.tickMs, 10000);
    EXPECT_LT(t.keepAliveMs * 2, t.deadPeerMs); // a ping can go missing once without harm
}

// Unpairing on the station reaches the server only; the server's UnPairManager on its side reaches
// the station as a profile disconnect.
TEST(TethLink, ServerGoneIsADisconnectAndUnpairIsQuiet)
{
    auto link = std::make_unique<LinkPair>();
    ASSERT_TRUE(link->ConnectAll());
    // The station unpairs: the server hears the disconnect, the station nothing.
    TethDisconnectAll(link->station, link->stationApp);
    EXPECT_TRUE(link->station.RemoteProfiles().isEmpty());
    EXPECT_TRUE(link->station.RemoteManagers().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return link->serverDisconnects.size() == 1; }));
    EXPECT_TRUE(link->stationDisconnects.isEmpty());

    // Again, and now the server process side closes its manager.
    ASSERT_TRUE(link->ConnectAll());
    QList<TTethProfileInfo> lost;
    // Hooked up before the unpair so the station's OnDisconnect is captured.
    QObject::connect(&link->stationApp, &TTethAppProfile::OnDisconnect, [&](const TTethProfileInfo& p) { lost << p; });
    // Unpairs every manager paired with the server, which here is the station.
    for (const TTethManagerInfo& m : link->server.PairedManagers())
        link->server.UnPairManager(m);
    ASSERT_TRUE(WaitUntil([&] { return lost.size() == 1; }));
    EXPECT_EQ(lost.first().ProfileIdentifier, link->serverApp.Identifier());
    EXPECT_TRUE(link->stationApp.ConnectedProfiles().isEmpty());
}

// A pairing left hanging by a frozen relay, then a reset, must never report later, and a fresh
// pairing must still work.
TEST(TethLink, ResetWhilePairingLeavesNoLateResult)
{
    LinkPair link;
    TcpRelay relay(link.server.PairingPort());
    // Freezing before pairing starts means the handshake can never finish.
    relay.Freeze(); // the pairing hangs half way
    const TTethManagerInfo viaRelay = link.ServerAt(relay.Port());
    // The relay's manager is added to the station's list directly, so the reset below has an entry
    // to clear.
    link.station.RemoteManagers() << viaRelay;
    const TTethTimings normal = link.station.timings();
    TTethTimings quick = normal;
    quick.pairingMs = 300; // a left-over pairing would end (and report) soon
    quick.tickMs = 50;
    link.station.SetTimings(quick);
    ASSERT_TRUE(link.station.PairManager(viaRelay));
    Spin(100);
    TethDisconnectAll(link.station, link.stationApp);
    // 1000 ms exceeds the 300 ms pairing time, so a pairing left over from before the reset would
    // have reported by now.
    Spin(1000);
    // Normal timings come back before the fresh pairing below.
    link.station.SetTimings(normal);
    EXPECT_EQ(link.stationProfileEnds, 0);
    EXPECT_TRUE(link.stationAuthErrors.isEmpty());
    EXPECT_TRUE(link.station.RemoteManagers().isEmpty());
    // A new search pairs normally.
    EXPECT_TRUE(link.ConnectAll());
}

// Three managers share one discovery port range; the station must discover all three, but
// TethPairServers pairs only the two whose text matches, ignoring case.
TEST(TethDiscovery, TwoServersOnOneHostAndTheTextFilter)
{
    LinkPair link;
    TTethManager second, other;
    second.SetText(QStringLiteral("QUILLMARK chip server")); // differs only in case
    other.SetText(QStringLiteral("Quillmark Timing"));
    for (TTethManager* m : {&second, &other}) {
        m->SetDiscoveryPortBase(link.base);
        m->SetPassword(QStringLiteral("Zentrale-77"));
        m->OnRequestManagerPassword = [](const QString&, QString& pw) { pw = QStringLiteral("Palkov"); };
        ASSERT_TRUE(m->Listen(QHostAddress(QHostAddress::LocalHost)));
    }
    TTethAppProfile secondApp(&second), otherApp(&other);
    // The three managers must take three distinct ports inside [base, base + kDiscoveryPortCount).
    QSet<quint16> ports{link.server.DiscoveryPort(), second.DiscoveryPort(), other.DiscoveryPort()};
    EXPECT_EQ(ports.size(), 3);
    for (quint16 p : ports) {
        EXPECT_GE(p, link.base);
        EXPECT_LT(p, link.base + TTethManager::kDiscoveryPortCount);
    }

    ASSERT_TRUE(DiscoverUntil(link.station, [&] { return link.station.RemoteManagers().size() >= 3; }));
    QStringList ids;
    for (const auto& m : link.station.RemoteManagers())
        ids << m.ManagerIdentifier;
    ids.sort();
    QStringList expected{link.server.Identifier(), second.Identifier(), other.Identifier()};
    expected.sort();
    EXPECT_EQ(ids, expected);

    // Only the server and second are expected to pair, so two remote profiles arrive.
    ASSERT_TRUE(TethPairServers(link.station));
    ASSERT_TRUE(WaitUntil([&] { return link.station.RemoteProfiles().size() == 2; }));
    // The spin gives any pairing with the third manager time to show before the check.
    Spin(200);
    QStringList paired;
    for (const auto& m : link.station.PairedManagers())
        paired << m.ManagerIdentifier;
    paired.sort();
    QStringList expectPaired{link.server.Identifier(), second.Identifier()};
    expectPaired.sort();
    EXPECT_EQ(paired, expectPaired);
}

TEST(TethDiscovery, NoServerEndsEmptyAndAFailedPairingStillEnds)
{
    LinkPair link;
    link.station.SetDiscoveryPortBase(DiscoveryPortBase()); // a free range: nobody there
    bool ended = false;
    QObject::connect(&link.station, &TTethManager::OnEndManagersDiscovery, [&] { ended = true; });
    // Discovery with a 300 ms duration must still end with OnEndManagersDiscovery when nobody
    // answers.
    link.station.DiscoverManagers(300);
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_TRUE(link.station.RemoteManagers().isEmpty());
    // With no remote managers, pairing servers reports false.
    EXPECT_FALSE(TethPairServers(link.station));

    // A manager that vanished between discovery and pairing.
    QTcpServer closed;
    // Port 0 takes a free port; closing right away leaves a port with nothing listening.
    closed.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 deadPort = closed.serverPort();
    closed.close();
    TTethManagerInfo gone;
    gone.ManagerIdentifier = QStringLiteral("{DEAD0000-1}");
    gone.ConnectionString = QStringLiteral("127.0.0.1$%1").arg(deadPort);
    ASSERT_TRUE(link.station.PairManager(gone));
    // A failed connection still ends the profile list once, and is not reported as an auth error.
    EXPECT_TRUE(WaitUntil([&] { return link.stationProfileEnds == 1; }));
    EXPECT_TRUE(link.stationAuthErrors.isEmpty());
}

TEST(TethDiscovery, TargetListParsing)
{
    QList<QHostAddress> t{QHostAddress(QHostAddress::LocalHost)};
    // A comma-separated list of IPv4 addresses, blanks allowed, replaces the list on success.
    EXPECT_TRUE(TTethManager::ParseDiscoveryTargets(QStringLiteral("192.168.1.255, 127.0.0.1"), t));
    EXPECT_EQ(t, (QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.255")), QHostAddress(QStringLiteral("127.0.0.1"))}));
    // An empty text, a host name, a three-part address, IPv6, or an empty element must each fail
    // and leave the list untouched.
    for (const char* bad : {"", "server.local", "1.2.3", "::1", "10.0.0.1,,x"}) {
        QList<QHostAddress> keep{QHostAddress(QHostAddress::LocalHost)};
        EXPECT_FALSE(TTethManager::ParseDiscoveryTargets(QString::fromUtf8(bad), keep)) << bad;
        EXPECT_EQ(keep.size(), 1);
    }
    const auto defaults = TTethManager::DefaultDiscoveryTargets();
    ASSERT_FALSE(defaults.isEmpty());
    // The default targets always end with localhost.
    EXPECT_EQ(defaults.last(), QHostAddress(QHostAddress::LocalHost));
}

TEST(TethLocalAddress, AnsweredFromTheBackgroundAndKept)
{
    // The first call answers at once (possibly empty) and starts the lookup;
    // the result arrives as a change and is kept for later calls.
    TTethLocalAddress* local = TTethLocalAddress::Instance();
    ASSERT_NE(local, nullptr);
    QString changed;
    bool heard = false;
    QObject::connect(local, &TTethLocalAddress::Changed, [&](const QString& a) { changed = a, heard = true; });
    const QString first = TethLocalIP();
    // The expected address comes from a blocking lookup of the local host name.
    const QString expected = TethFirstAddress(QHostInfo::fromName(QHostInfo::localHostName()));
    // The test waits only when the first call was empty but the lookup has an address to give.
    if (first.isEmpty() && !expected.isEmpty())
        ASSERT_TRUE(WaitUntil([&] { return heard; }));
    EXPECT_EQ(TethLocalIP(), expected);
    if (heard)
        EXPECT_EQ(changed, expected);
}
