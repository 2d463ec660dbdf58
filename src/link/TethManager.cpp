/*
 * Holds the pairing listener, the discovery responder, at most one running search, the sessions
 * and the lists of remote managers and profiles. TTethSession objects report back through
 * sessionPaired, sessionMessage, sessionClosed, sessionAuthError, helloWait and pairingProved. The
 * manager passes their content on to its local TTethAppProfile objects and emits signals. Remotes
 * are keyed by manager identifier together with connection string, so one identifier at two
 * addresses counts as two. Listen must succeed before anything is announced, because announces
 * carry the listener's port.
 */
#include "link/TethManager.h"

#include "link/TethAppProfile.h"
#include "link/TethDiscovery.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

namespace {
// Limit in bytes on each packed profile field; one longer field rejects the profile.
constexpr int kMaxProfileText = 200;

// Matches on the identifier and the profile's first connection, the same key sessions are told
// apart by.
bool SameRemote(const TTethProfileInfo& p, const QString& managerId, const QString& connection)
{
    return p.ManagerIdentifier == managerId && TethProfileConnection(p) == connection;
}
} // namespace

// The identifier is a new braced upper-case UUID for each manager object. The metatypes are
// registered so these values can travel as queued signal arguments. SetTimings pushes the default
// timings into the backoff.
TTethManager::TTethManager(QObject* parent)
    : QObject(parent), identifier_(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()),
      managerName_(QHostInfo::localHostName())
{
    qRegisterMetaType<TTethManagerInfo>();
    qRegisterMetaType<TTethProfileInfo>();
    qRegisterMetaType<TTethRemoteResource>();
    clock_.start();
    SetTimings(timings_);
}

// Only the backoff base and maximum go to backoff_; the whole struct is kept in timings_.
void TTethManager::SetTimings(const TTethTimings& timings)
{
    timings_ = timings;
    TTethPairingBackoff::Settings b;
    b.baseMs = timings.backoffBaseMs;
    b.maxMs = timings.backoffMaxMs;
    backoff_.SetSettings(b);
}

// Sessions are closed first, then each profile's manager_ is cleared, so a profile that outlives
// the manager finds it null.
TTethManager::~TTethManager()
{
    for (TTethSession* s : std::as_const(sessions_))
        s->close(QStringLiteral("manager ends"), true);
    for (TTethAppProfile* p : std::as_const(profiles_))
        p->manager_ = nullptr;
}

QList<QHostAddress> TTethManager::DefaultDiscoveryTargets()
{
    QList<QHostAddress> targets;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || !(flags & QNetworkInterface::CanBroadcast) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.broadcast().isNull()
                && !targets.contains(e.broadcast()))
                targets << e.broadcast();
    }
    targets << QHostAddress(QHostAddress::LocalHost);
    return targets;
}

bool TTethManager::ParseDiscoveryTargets(const QString& text, QList<QHostAddress>& targets)
{
    QList<QHostAddress> parsed;
    const auto parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Four dotted numbers only; the resolver's short forms ("10.1") are refused.
        static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        QHostAddress a;
        if (!dotted.match(part.trimmed()).hasMatch() || !a.setAddress(part.trimmed()))
            return false;
        parsed << a;
    }
    if (parsed.isEmpty())
        return false;
    targets = parsed;
    return true;
}

// The server is created once and listens on port 0, so the system picks the pairing port. The
// responder is made only after that, and its callback reads PairingPort on each probe. If no
// discovery port is free, the responder is deleted and the server closed, so neither half stays up
// and a later call retries both. Calling again after success changes nothing and returns true.
bool TTethManager::Listen(const QHostAddress& address, QString* error)
{
    if (!server_) {
        server_ = new QTcpServer(this);
        server_->setMaxPendingConnections(8);
        connect(server_, &QTcpServer::newConnection, this, &TTethManager::onNewConnection);
    }
    if (!server_->isListening() && !server_->listen(address, 0)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(address.toString(), server_->errorString());
        return false;
    }
    if (!responder_) {
        responder_ = new TTethDiscoveryResponder(this, [this] {
            return TTethDiscoveryResponder::Identity{identifier_, text_, managerName_, PairingPort()};
        });
        if (!responder_->Bind(address, discoveryPortBase_, kDiscoveryPortCount, error)) {
            delete responder_;
            responder_ = nullptr;
            server_->close();
            return false;
        }
    }
    return true;
}

quint16 TTethManager::DiscoveryPort() const
{
    return responder_ ? responder_->Port() : 0;
}

quint16 TTethManager::PairingPort() const
{
    return server_ && server_->isListening() ? server_->serverPort() : 0;
}

void TTethManager::onNewConnection()
{
    // The peer address is reduced to plain IPv4 when possible, so per-address counting matches
    // however the socket reports it. Eviction runs before the total cap is checked; a connection
    // that finds kMaxSessions sessions is aborted at once.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        bool ok = false;
        QHostAddress peer = socket->peerAddress();
        const quint32 v4 = peer.toIPv4Address(&ok);
        const QString address = ok ? QHostAddress(v4).toString() : peer.toString();
        makeRoomFor(address);
        if (sessions_.size() >= kMaxSessions) {
            log(QStringLiteral("too many connections; refused %1").arg(address));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        sessions_ << new TTethSession(*this, socket);
    }
}

// Only one session is closed per new connection. The per-address cap is checked before the global
// unpaired cap. Only server-role sessions that are neither paired nor closed count.
void TTethManager::makeRoomFor(const QString& address)
{
    // Idle connections must not lock others out: beyond the caps the oldest
    // connection that has not paired goes, one that said nothing first.
    auto evictOne = [this](const QList<TTethSession*>& among, const QString& why) {
        // Choice order: a session that never heard from its peer beats one that did; between
        // equals, the one with the larger ageMs goes.
        TTethSession* victim = nullptr;
        for (TTethSession* s : among)
            if (!victim || (!s->heardFromPeer() && victim->heardFromPeer())
                || (s->heardFromPeer() == victim->heardFromPeer() && s->ageMs() > victim->ageMs()))
                victim = s;
        if (victim)
            victim->close(why);
    };
    QList<TTethSession*> unpaired, fromAddress;
    for (TTethSession* s : std::as_const(sessions_))
        if (s->role() == TTethSession::Role::Server && !s->isPaired() && !s->isClosed()) {
            unpaired << s;
            if (s->peerAddress() == address)
                fromAddress << s;
        }
    if (fromAddress.size() >= kMaxUnpairedPerAddress)
        evictOne(fromAddress, QStringLiteral("dropped: too many unpaired connections from %1").arg(address));
    else if (unpaired.size() >= kMaxUnpaired)
        evictOne(unpaired, QStringLiteral("dropped: too many unpaired connections"));
}

// A running search is disconnected before deleteLater so its finished never reaches us. Targets
// are the argument if given, else the configured list, else the defaults.
void TTethManager::DiscoverManagers(int timeoutMs, const QList<QHostAddress>& targets)
{
    if (search_) {
        search_->disconnect(this);
        search_->deleteLater();
    }
    QList<QHostAddress> to = targets;
    if (to.isEmpty())
        to = discoveryTargets_.isEmpty() ? DefaultDiscoveryTargets() : discoveryTargets_;
    search_ = new TTethDiscoverySearch(this, identifier_, kMaxRemoteManagers);
    connect(search_, &TTethDiscoverySearch::finished, this, &TTethManager::onSearchFinished);
    search_->Start(to, discoveryPortBase_, kDiscoveryPortCount, timeoutMs);
}

// Merges rather than replaces. An entry with the same identifier and connection string is
// overwritten with the fresh info, and new ones are appended up to the cap. Managers not heard
// this time stay listed, and the signal carries the whole accumulated list.
void TTethManager::onSearchFinished(const QList<TTethManagerInfo>& found)
{
    if (search_) {
        search_->deleteLater();
        search_ = nullptr;
    }
    for (const TTethManagerInfo& m : found) {
        bool known = false;
        for (TTethManagerInfo& r : remoteManagers_)
            if (r.ManagerIdentifier == m.ManagerIdentifier && r.ConnectionString == m.ConnectionString) {
                r = m;
                known = true;
            }
        if (!known && remoteManagers_.size() < kMaxRemoteManagers)
            remoteManagers_ << m;
    }
    emit OnEndManagersDiscovery(remoteManagers_);
}

// One entry per paired session, so a manager paired in both directions appears twice.
QList<TTethManagerInfo> TTethManager::PairedManagers() const
{
    QList<TTethManagerInfo> paired;
    for (const TTethSession* s : sessions_)
        if (s->isPaired())
            paired << s->remote();
    return paired;
}

// Null when no paired session has this manager identifier at the profile's first connection.
TTethSession* TTethManager::pairedSession(const TTethProfileInfo& remote) const
{
    const QString connection = TethProfileConnection(remote);
    for (TTethSession* s : sessions_)
        if (s->isPaired() && s->remoteIdentifier() == remote.ManagerIdentifier && s->peerConnection() == connection)
            return s;
    return nullptr;
}

bool TTethManager::PairManager(const TTethManagerInfo& manager)
{
    for (const TTethSession* s : std::as_const(sessions_))
        if (!s->isClosed() && s->role() == TTethSession::Role::Client
            && s->remoteIdentifier() == manager.ManagerIdentifier && s->peerConnection() == manager.ConnectionString)
            return true;
    const qsizetype dollar = manager.ConnectionString.lastIndexOf(QLatin1Char('$'));
    bool ok = false;
    const uint port = dollar < 0 ? 0 : manager.ConnectionString.mid(dollar + 1).toUInt(&ok);
    const QString host = dollar < 0 ? QString() : manager.ConnectionString.left(dollar);
    if (!ok || port == 0 || port > 65535 || host.isEmpty() || manager.ManagerIdentifier.isEmpty()) {
        log(QStringLiteral("cannot pair with %1: no address").arg(manager.ManagerIdentifier));
        return false;
    }
    if (sessions_.size() >= kMaxSessions)
        return false;
    auto* session = new TTethSession(*this, host, quint16(port), manager);
    if (!session->isClosed())
        sessions_ << session;
    return true;
}

// An empty ConnectionString unpairs the identifier at every address. The loop walks a copy because
// close may call back into sessionClosed, which edits sessions_. Each removed connection's local
// profiles are told, and its remote profiles dropped.
void TTethManager::UnPairManager(const TTethManagerInfo& manager)
{
    const bool anyAddress = manager.ConnectionString.isEmpty();
    const auto snapshot = sessions_;
    QStringList connections;
    for (TTethSession* s : snapshot)
        if (s->remoteIdentifier() == manager.ManagerIdentifier
            && (anyAddress || s->peerConnection() == manager.ConnectionString)) {
            connections << s->peerConnection();
            sessions_.removeAll(s);
            s->close(QStringLiteral("unpaired"), true);
        }
    for (const QString& c : std::as_const(connections)) {
        for (TTethAppProfile* p : std::as_const(profiles_))
            p->managerLost(manager.ManagerIdentifier, c, true);
        remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return SameRemote(p, manager.ManagerIdentifier, c); });
    }
}

void TTethManager::CancelPairings()
{
    const auto snapshot = sessions_;
    for (TTethSession* s : snapshot)
        if (s->role() == TTethSession::Role::Client && !s->isPaired()) {
            sessions_.removeAll(s);
            s->close(QStringLiteral("pairing cancelled"), true);
        }
}

// Empty when no handler is set or the handler leaves the string unset.
QString TTethManager::passwordFor(const QString& remoteIdentifier)
{
    QString password;
    if (OnRequestManagerPassword)
        OnRequestManagerPassword(remoteIdentifier, password);
    return password;
}

QByteArray TTethManager::packedProfile(const TTethProfileInfo& p)
{
    // Six fields in fixed order; unpackProfile reads them by the same positions.
    return TethPack(TethMsg::Profiles, {p.ManagerIdentifier.toUtf8(), p.ProfileIdentifier.toUtf8(),
                                        p.ProfileText.toUtf8(), p.ProfileGroup.toUtf8(), p.ProfileType.toUtf8(),
                                        QByteArray::number(p.ProfileVersion)});
}

QList<QByteArray> TTethManager::packedProfiles() const
{
    QList<QByteArray> fields;
    for (const TTethAppProfile* p : profiles_)
        fields << packedProfile(p->Info());
    return fields;
}

// Field 0, the claimed manager identifier, is ignored. A non-numeric version becomes 0 through
// toInt, and a profile without an identifier is refused.
bool TTethManager::unpackProfile(const QByteArray& packed, const TTethSession* session, TTethProfileInfo& out)
{
    TethMessage m;
    if (!TethUnpack(packed, m) || m.type != TethMsg::Profiles || m.fields.size() != 6)
        return false;
    for (const QByteArray& f : m.fields)
        if (f.size() > kMaxProfileText)
            return false;
    out = TTethProfileInfo{};
    // A profile is taken to belong to the manager at the other end, whatever it claims.
    out.ManagerIdentifier = session->remoteIdentifier();
    out.ProfileIdentifier = m.text(1);
    out.ProfileText = m.text(2);
    out.ProfileGroup = m.text(3);
    out.ProfileType = m.text(4);
    out.ProfileVersion = m.fields[5].toInt();
    TTethAllowedConnection c;
    c.Connection = session->peerConnection();
    out.AllowedConnections << c;
    return !out.ProfileIdentifier.isEmpty();
}

// One bad entry fails the whole list; out then holds only the entries before it.
bool TTethManager::unpackProfiles(const QList<QByteArray>& fields, const TTethSession* session,
                                  QList<TTethProfileInfo>& out) const
{
    out.clear();
    for (const QByteArray& f : fields) {
        TTethProfileInfo p;
        if (!unpackProfile(f, session, p))
            return false;
        out << p;
    }
    return true;
}

// A server-role duplicate is any paired incoming session from the same identifier. A client-role
// duplicate must also share the connection. Profiles known earlier for this remote are replaced by
// the new list. OnPaired handlers may destroy the manager, hence the guard before the second
// signal.
void TTethManager::sessionPaired(TTethSession* session, const QList<TTethProfileInfo>& profiles)
{
    // A second connection to the same manager replaces nothing; the older one
    // wins. Managers we reached are told apart by address too.
    for (const TTethSession* s : std::as_const(sessions_))
        if (s != session && s->isPaired() && s->role() == session->role()
            && s->remoteIdentifier() == session->remoteIdentifier()
            && (s->role() == TTethSession::Role::Server || s->peerConnection() == session->peerConnection())) {
            session->close(QStringLiteral("already paired"), true);
            sessions_.removeAll(session);
            return;
        }
    const QString id = session->remoteIdentifier();
    const QString connection = session->peerConnection();
    remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return SameRemote(p, id, connection); });
    remoteProfiles_ << profiles;
    log(QStringLiteral("paired with %1 (%2)").arg(id, session->peerConnection()));
    QPointer<TTethManager> alive(this);
    emit OnPaired(session->remote());
    if (alive)
        emit OnEndProfilesDiscovery(remoteProfiles_);
}

void TTethManager::sessionAuthError(TTethSession* session)
{
    // Only the accepting side records failures, keyed by peer address and timed by clock_. The
    // guard covers a handler of OnPairingBackoff that destroys the manager.
    if (session->role() == TTethSession::Role::Server) {
        const QString address = session->peerAddress();
        const qint64 wait = backoff_.Failed(address, clock_.elapsed());
        const int failures = backoff_.Failures(address);
        log(QStringLiteral("failed pairing number %1 from %2: its next one waits %3 ms").arg(failures).arg(address).arg(wait));
        QPointer<TTethManager> alive(this);
        emit OnPairingBackoff(address, failures, wait);
        if (!alive)
            return;
    }
    emit OnAuthErrorFromRemote(session->remoteIdentifier());
}

qint64 TTethManager::helloWait(const QString& address)
{
    // Uses the same clock_ as Failed, so reserved waits and recorded failures share one time base.
    return backoff_.Reserve(address, clock_.elapsed());
}

void TTethManager::pairingProved(TTethSession* session)
{
    // A proven password on the accepting side clears that address's record in backoff_.
    if (session->role() == TTethSession::Role::Server)
        backoff_.Succeeded(session->peerAddress());
}

// Field 0 names the sender's profile and field 1 ours, matched as UTF-8 bytes against local
// identifiers. A wrong field count or an unknown type reaches the end and closes the session.
// Connected or Disconnect for an unknown local profile is ignored quietly.
void TTethManager::sessionMessage(TTethSession* session, const TethMessage& m)
{
    const QString managerId = session->remoteIdentifier();
    auto local = [&](const QByteArray& id) -> TTethAppProfile* {
        for (TTethAppProfile* p : std::as_const(profiles_))
            if (p->Identifier().toUtf8() == id)
                return p;
        return nullptr;
    };
    switch (m.type) {
    case TethMsg::Connect: {
        TTethProfileInfo from;
        if (m.fields.size() != 2 || !unpackProfile(m.fields[0], session, from))
            break;
        TTethAppProfile* p = local(m.fields[1]);
        if (p && p->AcceptsIncoming()) {
            p->remoteConnect(from, session);
            return;
        }
        if (p)
            log(QStringLiteral("connection from %1 (%2) refused: this profile only connects out")
                    .arg(managerId, session->peerConnection()));
        // Tell the asker it is not connected.
        session->send(TethMsg::Disconnect, {m.fields[1], from.ProfileIdentifier.toUtf8()});
        return;
    }
    case TethMsg::Connected:
        if (m.fields.size() != 2)
            break;
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteConnected(managerId, session->peerConnection(), m.text(0));
        return;
    case TethMsg::Disconnect:
        if (m.fields.size() != 2)
            break;
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteDisconnected(managerId, session->peerConnection(), m.text(0));
        return;
    case TethMsg::Resource: {
        // Field 2 is a single byte, 'S' for string or 'B' for stream; field 3 is the hint and
        // field 4 the raw value. Any other type byte counts as malformed.
        if (m.fields.size() != 5 || m.fields[2].size() != 1 || (m.fields[2][0] != 'S' && m.fields[2][0] != 'B'))
            break;
        TTethRemoteResource r;
        r.Hint = m.text(3);
        r.ResType = m.fields[2][0] == 'S' ? TTethResourceType::String : TTethResourceType::Stream;
        r.Value = m.fields[4];
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteResource(managerId, session->peerConnection(), m.text(0), r);
        else
            log(QStringLiteral("resource \"%1\" for an unknown profile dropped").arg(r.Hint));
        return;
    }
    default:
        break;
    }
    log(QStringLiteral("malformed message %1 from %2").arg(int(m.type)).arg(session->peerConnection()));
    session->close(QStringLiteral("malformed message"));
}

// The session leaves the list first. For a paired one, its remote profiles are dropped and each
// local profile is told, walking a copy of profiles_ and stopping if the manager is destroyed
// meanwhile. A client session that ended without a password failure only gets the queued
// OnEndProfilesDiscovery.
void TTethManager::sessionClosed(TTethSession* session, const QString& reason, bool wasPaired)
{
    sessions_.removeAll(session);
    const QString id = session->remoteIdentifier();
    const QString connection = session->peerConnection();
    log(QStringLiteral("connection with %1 (%2) ended: %3").arg(id, connection, reason));
    if (wasPaired) {
        remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return SameRemote(p, id, connection); });
        QPointer<TTethManager> alive(this);
        const auto profiles = profiles_;
        for (TTethAppProfile* p : profiles) {
            p->managerLost(id, connection, false);
            if (!alive)
                return;
        }
        if (alive)
            emit OnUnpaired(session->remote());
        return;
    }
    // A pairing we started that never got to the password: say that it ended.
    // Queued, since this may happen while the caller is still starting pairings.
    if (session->role() == TTethSession::Role::Client && !session->authFailed())
        QMetaObject::invokeMethod(this, [this] { emit OnEndProfilesDiscovery(remoteProfiles_); }, Qt::QueuedConnection);
}

void TTethManager::log(const QString& line)
{
    emit OnLog(line);
}
