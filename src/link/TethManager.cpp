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
constexpr int kMaxProfileText = 200;
constexpr int kMaxSessions = 64;
} // namespace

TTethManager::TTethManager(QObject* parent)
    : QObject(parent), identifier_(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()),
      managerName_(QHostInfo::localHostName())
{
    qRegisterMetaType<TTethManagerInfo>();
    qRegisterMetaType<TTethProfileInfo>();
    qRegisterMetaType<TTethRemoteResource>();
}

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
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (sessions_.size() >= kMaxSessions) {
            log(QStringLiteral("too many connections; refused %1").arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        sessions_ << new TTethSession(*this, socket);
    }
}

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

void TTethManager::onSearchFinished(const QList<TTethManagerInfo>& found)
{
    if (search_) {
        search_->deleteLater();
        search_ = nullptr;
    }
    for (const TTethManagerInfo& m : found) {
        bool known = false;
        for (TTethManagerInfo& r : remoteManagers_)
            if (r.ManagerIdentifier == m.ManagerIdentifier) {
                r = m;
                known = true;
            }
        if (!known && remoteManagers_.size() < kMaxRemoteManagers)
            remoteManagers_ << m;
    }
    emit OnEndManagersDiscovery(remoteManagers_);
}

QList<TTethManagerInfo> TTethManager::PairedManagers() const
{
    QList<TTethManagerInfo> paired;
    for (const TTethSession* s : sessions_)
        if (s->isPaired())
            paired << s->remote();
    return paired;
}

TTethSession* TTethManager::pairedSession(const QString& managerIdentifier) const
{
    for (TTethSession* s : sessions_)
        if (s->isPaired() && s->remoteIdentifier() == managerIdentifier)
            return s;
    return nullptr;
}

bool TTethManager::PairManager(const TTethManagerInfo& manager)
{
    for (const TTethSession* s : std::as_const(sessions_))
        if (!s->isClosed() && s->remoteIdentifier() == manager.ManagerIdentifier)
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
    auto* session = new TTethSession(*this, host, quint16(port), manager.ManagerIdentifier);
    if (!session->isClosed())
        sessions_ << session;
    return true;
}

void TTethManager::UnPairManager(const TTethManagerInfo& manager)
{
    const auto snapshot = sessions_;
    for (TTethSession* s : snapshot)
        if (s->remoteIdentifier() == manager.ManagerIdentifier) {
            sessions_.removeAll(s);
            s->close(QStringLiteral("unpaired"), true);
        }
    for (TTethAppProfile* p : std::as_const(profiles_))
        p->managerLost(manager.ManagerIdentifier, true);
    remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return p.ManagerIdentifier == manager.ManagerIdentifier; });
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

QString TTethManager::passwordFor(const QString& remoteIdentifier)
{
    QString password;
    if (OnRequestManagerPassword)
        OnRequestManagerPassword(remoteIdentifier, password);
    return password;
}

QByteArray TTethManager::packedProfile(const TTethProfileInfo& p)
{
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

void TTethManager::sessionPaired(TTethSession* session, const QList<TTethProfileInfo>& profiles)
{
    // A second connection to the same manager replaces nothing; the older one wins.
    for (const TTethSession* s : std::as_const(sessions_))
        if (s != session && s->isPaired() && s->remoteIdentifier() == session->remoteIdentifier()) {
            session->close(QStringLiteral("already paired"), true);
            sessions_.removeAll(session);
            return;
        }
    const QString id = session->remoteIdentifier();
    remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return p.ManagerIdentifier == id; });
    remoteProfiles_ << profiles;
    log(QStringLiteral("paired with %1 (%2)").arg(id, session->peerConnection()));
    QPointer<TTethManager> alive(this);
    emit OnPaired(session->remote());
    if (alive)
        emit OnEndProfilesDiscovery(remoteProfiles_);
}

void TTethManager::sessionAuthError(TTethSession* session)
{
    emit OnAuthErrorFromRemote(session->remoteIdentifier());
}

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
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteConnect(from, session);
        else // no such profile here: tell the asker it is not connected
            session->send(TethMsg::Disconnect, {m.fields[1], from.ProfileIdentifier.toUtf8()});
        return;
    }
    case TethMsg::Connected:
        if (m.fields.size() != 2)
            break;
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteConnected(managerId, m.text(0));
        return;
    case TethMsg::Disconnect:
        if (m.fields.size() != 2)
            break;
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteDisconnected(managerId, m.text(0));
        return;
    case TethMsg::Resource: {
        if (m.fields.size() != 5 || m.fields[2].size() != 1 || (m.fields[2][0] != 'S' && m.fields[2][0] != 'B'))
            break;
        TTethRemoteResource r;
        r.Hint = m.text(3);
        r.ResType = m.fields[2][0] == 'S' ? TTethResourceType::String : TTethResourceType::Stream;
        r.Value = m.fields[4];
        if (TTethAppProfile* p = local(m.fields[1]))
            p->remoteResource(managerId, m.text(0), r);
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

void TTethManager::sessionClosed(TTethSession* session, const QString& reason, bool wasPaired)
{
    sessions_.removeAll(session);
    const QString id = session->remoteIdentifier();
    log(QStringLiteral("connection with %1 (%2) ended: %3").arg(id, session->peerConnection(), reason));
    if (wasPaired) {
        remoteProfiles_.removeIf([&](const TTethProfileInfo& p) { return p.ManagerIdentifier == id; });
        QPointer<TTethManager> alive(this);
        const auto profiles = profiles_;
        for (TTethAppProfile* p : profiles) {
            p->managerLost(id, false);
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
