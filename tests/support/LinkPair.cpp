#include "support/LinkPair.h"

#include "link/TethAuth.h"
#include "link/TethCpace.h"
#include "link/TethProc.h"
#include "link/TethWire.h"

#include <QDeadlineTimer>
#include <QtEndian>

// Each round clears ended, starts a 500 ms discovery and waits for its end signal. At least one
// round always runs. The connection is dropped before returning, because the handler refers to the
// local ended.
bool DiscoverUntil(TTethManager& manager, const std::function<bool()>& enough, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool ended = false;
    auto c = QObject::connect(&manager, &TTethManager::OnEndManagersDiscovery, [&] { ended = true; });
    do {
        ended = false;
        manager.DiscoverManagers(500);
        // Once the deadline has passed, the remaining time is 0. qMax raises it to 1, and the 2000
        // ms slack still lets the last round finish.
        WaitUntil([&] { return ended; }, int(qMax<qint64>(1, deadline.remainingTime())) + 2000);
    } while (!enough() && !deadline.hasExpired());
    QObject::disconnect(c);
    return enough();
}

LinkPair::LinkPair(const QString& serverPassword, const QString& serverPresents, const QString& stationPresents)
    : base(DiscoveryPortBase())
{
    TTethTimings fast;
    fast.pairingMs = 8000;
    server.SetTimings(fast);
    station.SetTimings(fast);
    server.SetText(QStringLiteral("Quillmark Chip Server"));
    server.SetPassword(serverPassword);
    // Each manager presents the other's password when asked. With the defaults, the server holds
    // Zentrale-77 and presents Palkov, and the station holds Palkov and presents Zentrale-77, so
    // they pair.
    server.OnRequestManagerPassword = [serverPresents](const QString&, QString& pw) { pw = serverPresents; };
    server.SetDiscoveryPortBase(base);
    serverApp.SetText(QStringLiteral("Chip Server"));
    TethSetTexts(station, stationApp);
    station.SetPassword(QStringLiteral("Palkov"));
    station.OnRequestManagerPassword = [stationPresents](const QString&, QString& pw) { pw = stationPresents; };
    station.SetDiscoveryPortBase(base);
    // The station searches only on localhost.
    station.SetDiscoveryTargets({QHostAddress(QHostAddress::LocalHost)});
    QString error;
    // Without a listening server no test can run, so this stops the program.
    if (!server.Listen(QHostAddress(QHostAddress::LocalHost), &error))
        qFatal("listen: %s", qPrintable(error));

    QObject::connect(&server, &TTethManager::OnAuthErrorFromRemote, [this](const QString& id) { serverAuthErrors << id; });
    QObject::connect(&station, &TTethManager::OnAuthErrorFromRemote, [this](const QString& id) { stationAuthErrors << id; });
    QObject::connect(&station, &TTethManager::OnEndProfilesDiscovery, [this] { ++stationProfileEnds; });
    QObject::connect(&serverApp, &TTethAppProfile::OnAfterConnectProfile, [this](const TTethProfileInfo& p) { serverConnects << p; });
    QObject::connect(&stationApp, &TTethAppProfile::OnAfterConnectProfile, [this](const TTethProfileInfo& p) { stationConnects << p; });
    QObject::connect(&serverApp, &TTethAppProfile::OnDisconnect, [this](const TTethProfileInfo& p) { serverDisconnects << p; });
    QObject::connect(&stationApp, &TTethAppProfile::OnDisconnect, [this](const TTethProfileInfo& p) { stationDisconnects << p; });
    QObject::connect(&serverApp, &TTethAppProfile::OnResourceReceived,
                     [this](const TTethProfileInfo&, const TTethRemoteResource& r) { serverGot << r; });
    QObject::connect(&stationApp, &TTethAppProfile::OnResourceReceived,
                     [this](const TTethProfileInfo&, const TTethRemoteResource& r) { stationGot << r; });
}

bool LinkPair::PairAll()
{
    if (!DiscoverUntil(station, [&] { return !station.RemoteManagers().isEmpty(); }))
        return false;
    // The count is taken first, so only a profile-discovery end that follows this pairing counts.
    const int before = stationProfileEnds;
    for (const TTethManagerInfo& m : station.RemoteManagers())
        station.PairManager(m);
    // Waiting stops at the first auth error or profile end. Success needs no auth error at all.
    return WaitUntil([&] { return stationProfileEnds > before || !stationAuthErrors.isEmpty(); })
        && stationAuthErrors.isEmpty();
}

bool LinkPair::ConnectAll()
{
    // Only the first remote profile is connected.
    if (!PairAll() || station.RemoteProfiles().isEmpty())
        return false;
    if (!stationApp.Connect(station.RemoteProfiles().first()))
        return false;
    // Both sides must have reported the connect.
    return WaitUntil([&] { return !stationConnects.isEmpty() && !serverConnects.isEmpty(); });
}

TTethManagerInfo LinkPair::ServerAt(quint16 port) const
{
    TTethManagerInfo m;
    m.ManagerIdentifier = server.Identifier();
    m.ManagerText = server.Text();
    m.ManagerName = server.ManagerName();
    m.ConnectionString = QStringLiteral("127.0.0.1$%1").arg(port);
    return m;
}

// The wire layout is a 4-byte big-endian body length, then the body: the type byte, then each
// field as a 4-byte big-endian length and its bytes. For example, type 5 with field "ab" gives a
// 7-byte body, so the frame is 00 00 00 07 05 00 00 00 02 61 62.
QByteArray RawFrame(quint8 type, const QList<QByteArray>& fields)
{
    QByteArray body(1, char(type));
    for (const QByteArray& f : fields) {
        char len[4];
        qToBigEndian(quint32(f.size()), len);
        body.append(len, 4).append(f);
    }
    char len[4];
    qToBigEndian(quint32(body.size()), len);
    return QByteArray(len, 4) + body;
}

RawPeer::RawPeer(quint16 port)
{
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // Waits up to the default timeout, and reports no failure if the connection never comes up.
    WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
}

bool RawPeer::Closed(int timeoutMs)
{
    return WaitUntil([&] {
        // Whatever the manager still sends is drained and discarded while waiting for it to hang
        // up.
        socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
}

bool RawPeer::Read(TethMessage& m)
{
    QString error;
    TethFrameReader::Result r = TethFrameReader::Result::NeedMore;
    // All received bytes are fed to the reader on each pass. A reader error or a dropped
    // connection also ends the wait, and both count as failure.
    WaitUntil([&] {
        reader.Append(socket.readAll());
        r = reader.Next(m, error);
        return r != TethFrameReader::Result::NeedMore || socket.state() != QAbstractSocket::ConnectedState;
    });
    return r == TethFrameReader::Result::Message;
}

bool RawPeer::ReadSealed(TethMessage& m)
{
    // Pings are skipped. A frame that is not Sealed, that has any field count other than 1, or
    // that cannot be opened or unpacked ends the read with false.
    for (;;) {
        TethMessage outer;
        if (!Read(outer) || outer.type != TethMsg::Sealed || outer.fields.size() != 1)
            return false;
        const auto plain = channel.Open(outer.fields[0]);
        if (!plain || !TethUnpack(*plain, m))
            return false;
        if (m.type != TethMsg::Ping)
            return true;
    }
}

QByteArray RawPeer::SealedFrame(TethMsg type, const QList<QByteArray>& fields)
{
    // The packed message becomes the single field of a Sealed frame, the shape ReadSealed expects.
    return TethFrame(TethMsg::Sealed, {channel.Seal(TethPack(type, fields))});
}

bool RawPeer::Pair(const QString& serverPassword, const QString& id, const QString& clientPassword)
{
    // Hello carries protocol "2", the id, name, host and our nonce. The Challenge must have five
    // fields: the server's three identity texts, its nonce and its share.
    const QByteArray nonce = TethNonce();
    socket.write(TethFrame(TethMsg::Hello, {"2", id.toUtf8(), "Raw", "raw-host", nonce}));
    if (!Read(challenge) || challenge.type != TethMsg::Challenge || challenge.fields.size() != 5)
        return false;
    const TTethPairingIdentity who{id, "Raw", "raw-host", challenge.text(0), challenge.text(1), challenge.text(2)};
    const QByteArray sid = TethSessionId(nonce, challenge.fields[3]);
    // The password string combines both passwords, the channel id both identities and the session
    // id both nonces.
    TTethCpaceParty me(TethPasswordString(serverPassword, clientPassword), TethChannelId(who), sid);
    if (!me.Finish(false, kTethClientAd, challenge.fields[4], kTethServerAd))
        return false;
    const TTethSessionKeys keys = TethDeriveKeys(me.Isk(), sid);
    // The proof is kept for tests. It holds our share and a confirm tag over it.
    proof = {TethMsg::Proof, {me.Share(), TethConfirmTag(keys.confirm, me.Share(), kTethClientAd)}};
    socket.write(TethFrame(proof.type, proof.fields));
    TethMessage accept;
    // The server is accepted only when its tag over its own share matches the one derived here.
    if (!Read(accept) || accept.type != TethMsg::Accept || accept.fields.size() != 1
        || accept.fields[0] != TethConfirmTag(keys.confirm, challenge.fields[4], kTethServerAd))
        return false;
    channel.Start(keys.clientToServer, keys.serverToClient);
    TethMessage profiles;
    // The first sealed message must be Profiles. This side answers with an empty Profiles message
    // under a fixed profile id.
    if (!ReadSealed(profiles) || profiles.type != TethMsg::Profiles)
        return false;
    myProfile.ManagerIdentifier = id;
    myProfile.ProfileIdentifier = QStringLiteral("{0BADC0DE-0000-0000-0000-0000000000AA}");
    SendSealed(TethMsg::Profiles, {});
    return true;
}

bool RawPeer::PairAndConnect(LinkPair& link)
{
    // Pairs with LinkPair's default server password.
    if (!Pair(QStringLiteral("Zentrale-77")))
        return false;
    to = link.serverApp.Identifier().toUtf8();
    from = myProfile.ProfileIdentifier.toUtf8();
    // Success means the server reported one more connect than before.
    const qsizetype before = link.serverConnects.size();
    SendSealed(TethMsg::Connect, {TTethManager::packedProfile(myProfile), to});
    return WaitUntil([&] { return link.serverConnects.size() > before; });
}
