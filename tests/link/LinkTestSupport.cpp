/*
 * Helpers for loopback link tests. WaitFor and Spin drive the Qt event loop until a condition
 * holds or a deadline passes. TestPortBase picks a free range of discovery ports. LinkPair wires a
 * listening server manager and a station manager to that range and records their signals into
 * lists. RawPeer speaks the wire protocol by hand through a TethFrameReader and a
 * TTethSealedChannel, so tests can drive or corrupt pairing step by step. Pair must succeed before
 * its sealed channel can be used.
 */
#include "LinkTestSupport.h"

#include "link/TethAuth.h"
#include "link/TethCpace.h"
#include "link/TethProc.h"
#include "link/TethWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each turn handles events for up to 20 ms, then forces deferred deletions, because a plain
    // processEvents call does not run deleteLater requests. The 2 ms sleep keeps the loop from
    // spinning hot.
    while (!pred()) {
        // pred is asked one last time, so a condition that came true during the final turn still
        // counts as success.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    // The extra second means the deadline never ends the wait before ms have passed.
    WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

quint16 TestPortBase()
{
    // A random slot of 25 ports whose 20 discovery ports are all free now, so
    // that parallel test processes hardly ever meet in one range.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // This gives a base between 30000 and 54975 in steps of 25. Each probe socket releases its
        // port when it goes out of scope, so every port is free again before the base is returned.
        const quint16 base = quint16(30000 + QRandomGenerator::system()->bounded(1000) * 25);
        bool free = true;
        for (int i = 0; free && i < TTethManager::kDiscoveryPortCount; ++i) {
            QUdpSocket probe;
            free = probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(base + i), QAbstractSocket::DontShareAddress);
        }
        if (free)
            return base;
    }
    // If 200 tries all found a busy port, this falls back to 30000 without checking it.
    return 30000;
}

LinkPair::LinkPair(const QString& serverPassword, const QString& serverPresents, const QString& stationPresents)
    : base(TestPortBase())
{
    // Only pairingMs is changed. Every other timing keeps the TTethTimings default.
    TTethTimings fast;
    fast.pairingMs = 8000;
    server.SetTimings(fast);
    station.SetTimings(fast);
    server.SetText(QStringLiteral("Quillmark Chip Server"));
    server.SetPassword(serverPassword);
    // Each side presents the password the other side holds. With the defaults, the server presents
    // the station's password and the station presents the server's, so both checks pass. Changing
    // one argument makes that side's check fail.
    server.OnRequestManagerPassword = [serverPresents](const QString&, QString& pw) { pw = serverPresents; };
    server.SetDiscoveryPortBase(base);
    serverApp.SetText(QStringLiteral("Chip Server"));
    TethSetTexts(station, stationApp);
    station.SetPassword(QStringLiteral("Palkov"));
    station.OnRequestManagerPassword = [stationPresents](const QString&, QString& pw) { pw = stationPresents; };
    station.SetDiscoveryPortBase(base);
    station.SetDiscoveryTargets({QHostAddress(QHostAddress::LocalHost)});
    QString error;
    // qFatal aborts the whole test process, because no test can run without a listening server.
    if (!server.Listen(QHostAddress(QHostAddress::LocalHost), &error))
        qFatal("listen: %s", qPrintable(error));

    // The senders are members of this pair, so these connections end with it. Tests read the lists
    // after waiting on them.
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
    bool ended = false;
    // The lambda holds a reference to a local, so it must be disconnected before returning.
    auto c = QObject::connect(&station, &TTethManager::OnEndManagersDiscovery, [&] { ended = true; });
    station.DiscoverManagers(400);
    const bool found = WaitFor([&] { return ended; });
    QObject::disconnect(c);
    if (!found || station.RemoteManagers().isEmpty())
        return false;
    // The count is taken before pairing so that only profile discoveries started by these pairings
    // count.
    const int before = stationProfileEnds;
    for (const TTethManagerInfo& m : station.RemoteManagers())
        station.PairManager(m);
    // This waits for the first profile discovery to end or for any auth error. It succeeds only if
    // no auth error arrived.
    return WaitFor([&] { return stationProfileEnds > before || !stationAuthErrors.isEmpty(); })
        && stationAuthErrors.isEmpty();
}

bool LinkPair::ConnectAll()
{
    if (!PairAll() || station.RemoteProfiles().isEmpty())
        return false;
    if (!stationApp.Connect(station.RemoteProfiles().first()))
        return false;
    // Success needs both sides to report the connection, not only the station's request.
    return WaitFor([&] { return !stationConnects.isEmpty() && !serverConnects.isEmpty(); });
}

TTethManagerInfo LinkPair::ServerAt(quint16 port) const
{
    TTethManagerInfo m;
    m.ManagerIdentifier = server.Identifier();
    m.ManagerText = server.Text();
    m.ManagerName = server.ManagerName();
    // This uses the "address$port" form that discovery reports, so tests can point the station at
    // any port under the server's identity.
    m.ConnectionString = QStringLiteral("127.0.0.1$%1").arg(port);
    return m;
}

QByteArray RawFrame(quint8 type, const QList<QByteArray>& fields)
{
    // Layout: a 4-byte big-endian body length, then the body. The body is the type byte followed
    // by each field as a 4-byte big-endian length and its bytes. For example, type 7 with field
    // "ab" gives a 7-byte body, 07 00000002 61 62, behind the prefix 00000007. The outer length
    // does not count itself.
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
    // The result is not checked. A failed connect shows up later as failing reads.
    WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; });
}

bool RawPeer::Closed(int timeoutMs)
{
    return WaitFor([&] {
        // Incoming data is discarded so that unread bytes do not matter. Only the socket state
        // decides the result.
        socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
}

bool RawPeer::Read(TethMessage& m)
{
    QString error;
    TethFrameReader::Result r = TethFrameReader::Result::NeedMore;
    WaitFor([&] {
        // The reader is a member, so bytes beyond one frame stay buffered for the next call.
        reader.Append(socket.readAll());
        r = reader.Next(m, error);
        return r != TethFrameReader::Result::NeedMore || socket.state() != QAbstractSocket::ConnectedState;
    });
    // This returns false on a parse error, on timeout, or when the socket closed before a whole
    // message arrived.
    return r == TethFrameReader::Result::Message;
}

bool RawPeer::ReadSealed(TethMessage& m)
{
    for (;;) {
        TethMessage outer;
        if (!Read(outer) || outer.type != TethMsg::Sealed || outer.fields.size() != 1)
            return false;
        const auto plain = channel.Open(outer.fields[0]);
        if (!plain || !TethUnpack(*plain, m))
            return false;
        // Pings are skipped, so callers see only the next real message.
        if (m.type != TethMsg::Ping)
            return true;
    }
}

QByteArray RawPeer::SealedFrame(TethMsg type, const QList<QByteArray>& fields)
{
    // Sealed frames must reach the server in the order they are made here, since the channel opens
    // each frame only once and in sequence.
    return TethFrame(TethMsg::Sealed, {channel.Seal(TethPack(type, fields))});
}

bool RawPeer::Pair(const QString& serverPassword, const QString& id, const QString& clientPassword)
{
    const QByteArray nonce = TethNonce();
    socket.write(TethFrame(TethMsg::Hello, {"2", id.toUtf8(), "Raw", "raw-host", nonce}));
    // challenge is a member, so callers can tell whether a challenge arrived even when pairing
    // fails later. Fields 0 to 2 name the server, field 3 is its nonce and field 4 is its share.
    if (!Read(challenge) || challenge.type != TethMsg::Challenge || challenge.fields.size() != 5)
        return false;
    const TTethPairingIdentity who{id, "Raw", "raw-host", challenge.text(0), challenge.text(1), challenge.text(2)};
    const QByteArray sid = TethSessionId(nonce, challenge.fields[3]);
    // The false argument takes the client role. The server finishes as the initiator.
    TTethCpaceParty me(TethPasswordString(serverPassword, clientPassword), TethChannelId(who), sid);
    if (!me.Finish(false, kTethClientAd, challenge.fields[4], kTethServerAd))
        return false;
    const TTethSessionKeys keys = TethDeriveKeys(me.Isk(), sid);
    // The proof is kept in a member after sending so tests can inspect or resend it.
    proof = {TethMsg::Proof, {me.Share(), TethConfirmTag(keys.confirm, me.Share(), kTethClientAd)}};
    socket.write(TethFrame(proof.type, proof.fields));
    TethMessage accept;
    // The server's tag covers its own share under the server string, so a wrong password on either
    // side fails here.
    if (!Read(accept) || accept.type != TethMsg::Accept || accept.fields.size() != 1
        || accept.fields[0] != TethConfirmTag(keys.confirm, challenge.fields[4], kTethServerAd))
        return false;
    // The first key is for sending and the second for receiving.
    channel.Start(keys.clientToServer, keys.serverToClient);
    TethMessage profiles;
    if (!ReadSealed(profiles) || profiles.type != TethMsg::Profiles)
        return false;
    myProfile.ManagerIdentifier = id;
    myProfile.ProfileIdentifier = QStringLiteral("{0BADC0DE-0000-0000-0000-0000000000AA}");
    // This answers the server's profile list with an empty one. myProfile is set beforehand for
    // later Connect messages.
    SendSealed(TethMsg::Profiles, {});
    return true;
}
