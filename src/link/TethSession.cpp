#include "link/TethSession.h"

#include "link/TethAuth.h"
#include "link/TethManager.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr int kMaxIdLength = 100;
constexpr int kMaxTextLength = 200;
constexpr qint64 kSocketReadBuffer = 4 * kTethMaxFrame;
const QByteArray kProtocolVersion = QByteArrayLiteral("1");
} // namespace

TTethSession::TTethSession(TTethManager& manager, const QString& host, quint16 port, const QString& expectedIdentifier)
    : QObject(&manager), manager_(manager), role_(Role::Client), state_(State::Connecting),
      socket_(new QTcpSocket(this)), expectedId_(expectedIdentifier), host_(host), port_(port)
{
    setUp();
    remote_.ManagerIdentifier = expectedIdentifier;
    connect(socket_, &QTcpSocket::connected, this, [this] { RunSafely([this] { onConnected(); }); });
    socket_->connectToHost(host, port);
}

TTethSession::TTethSession(TTethManager& manager, QTcpSocket* accepted)
    : QObject(&manager), manager_(manager), role_(Role::Server), state_(State::AwaitHello), socket_(accepted)
{
    socket_->setParent(this);
    setUp();
    // Bytes may already be waiting.
    QMetaObject::invokeMethod(this, [this] { RunSafely([this] { onReadyRead(); }); }, Qt::QueuedConnection);
}

TTethSession::~TTethSession() = default;

template <class F>
void TTethSession::RunSafely(F&& body)
{
    // A handler must never throw into Qt's event dispatch; end the connection instead.
    try {
        body();
    } catch (const std::exception& e) {
        close(QStringLiteral("internal error: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TTethSession::setUp()
{
    clock_.start();
    lastRx_ = lastTx_ = 0;
    if (role_ == Role::Client) {
        peer_ = host_ + QLatin1Char('$') + QString::number(port_);
    } else {
        QHostAddress a = socket_->peerAddress();
        bool ok = false;
        const quint32 v4 = a.toIPv4Address(&ok);
        if (ok)
            a = QHostAddress(v4);
        peer_ = a.toString() + QLatin1Char('$') + QString::number(socket_->peerPort());
    }
    socket_->setReadBufferSize(kSocketReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { RunSafely([this] { onReadyRead(); }); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { close(QStringLiteral("connection closed by peer")); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        close(QStringLiteral("socket error: %1").arg(socket_->errorString()));
    });
    tick_.setInterval(manager_.timings().tickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { RunSafely([this] { onTick(); }); });
    tick_.start();
}

QString TTethSession::peerConnection() const
{
    return peer_;
}

bool TTethSession::send(TethMsg type, const QList<QByteArray>& fields)
{
    if (state_ == State::Closed || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray frame = TethFrame(type, fields);
    if (frame.isEmpty()) {
        manager_.log(QStringLiteral("refused to send an oversized message to %1").arg(peerConnection()));
        return false;
    }
    if (socket_->bytesToWrite() + frame.size() > manager_.timings().maxPendingWrite) {
        close(QStringLiteral("peer does not read its data"));
        return false;
    }
    socket_->write(frame);
    lastTx_ = clock_.elapsed();
    return true;
}

void TTethSession::close(const QString& reason, bool quiet)
{
    if (state_ == State::Closed)
        return;
    const bool wasPaired = state_ == State::Paired;
    state_ = State::Closed;
    tick_.stop();
    // The socket outlives the session just long enough to deliver what we
    // said last (a refusal), then goes; it is never read again.
    QTcpSocket* s = socket_;
    s->disconnect(this);
    s->setParent(nullptr);
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QTimer::singleShot(2000, s, [s] {
        s->abort();
        s->deleteLater();
    });
    if (s->state() == QAbstractSocket::ConnectedState)
        s->disconnectFromHost();
    else
        s->abort();
    if (!quiet)
        manager_.sessionClosed(this, reason, wasPaired);
    deleteLater();
}

void TTethSession::onConnected()
{
    if (state_ != State::Connecting)
        return;
    clientNonce_ = TethNonce();
    state_ = State::AwaitChallenge;
    send(TethMsg::Hello, {kProtocolVersion, manager_.Identifier().toUtf8(), manager_.Text().toUtf8(),
                          manager_.ManagerName().toUtf8(), clientNonce_});
}

void TTethSession::onReadyRead()
{
    // Handlers may run the event loop; a nested call leaves the bytes in the
    // socket (whose buffer is capped) for the running loop to take.
    if (state_ == State::Closed || processing_)
        return;
    processing_ = true;
    QPointer<TTethSession> alive(this);
    for (;;) {
        TethMessage m;
        QString error;
        auto r = reader_.Next(m, error);
        if (r == TethFrameReader::Result::NeedMore) {
            // Take at most one frame's worth at a time, so our buffer stays small.
            const QByteArray data = socket_->read(kTethMaxFrame + 4);
            if (data.isEmpty())
                break;
            reader_.Append(data);
            lastRx_ = clock_.elapsed();
            continue;
        }
        if (r == TethFrameReader::Result::Error) {
            protocolError(error);
            break;
        }
        handle(m);
        if (!alive || state_ == State::Closed)
            break;
    }
    if (!alive)
        return;
    processing_ = false;
    if (state_ == State::Closed)
        return;
    if (reader_.HasPartial()) {
        if (partialSince_ < 0)
            partialSince_ = clock_.elapsed();
    } else {
        partialSince_ = -1;
    }
}

void TTethSession::onTick()
{
    if (state_ == State::Closed)
        return;
    const TTethTimings& t = manager_.timings();
    const qint64 now = clock_.elapsed();
    if (state_ != State::Paired && now > t.pairingMs) {
        close(QStringLiteral("pairing not completed in time"));
        return;
    }
    if (partialSince_ >= 0 && now - partialSince_ > t.readTimeoutMs) {
        close(QStringLiteral("incomplete frame not finished in time"));
        return;
    }
    if (state_ == State::Paired) {
        if (now - lastRx_ > t.deadPeerMs) {
            close(QStringLiteral("peer silent for %1 ms").arg(now - lastRx_));
            return;
        }
        if (now - lastTx_ >= t.keepAliveMs)
            send(TethMsg::Ping, {});
    }
}

void TTethSession::protocolError(const QString& why)
{
    manager_.log(QStringLiteral("closing connection with %1: %2").arg(peerConnection(), why));
    close(why);
}

void TTethSession::handle(const TethMessage& m)
{
    if (state_ != State::Paired) {
        handleHandshake(m);
        return;
    }
    switch (m.type) {
    case TethMsg::Ping:
        return;
    case TethMsg::Connect:
    case TethMsg::Connected:
    case TethMsg::Disconnect:
    case TethMsg::Resource:
        manager_.sessionMessage(this, m);
        return;
    default:
        protocolError(QStringLiteral("unexpected message %1 after pairing").arg(int(m.type)));
    }
}

bool TTethSession::takeRemote(const TethMessage& m, int idField)
{
    const QString id = m.text(idField);
    const QString text = m.text(idField + 1);
    const QString name = m.text(idField + 2);
    if (id.isEmpty() || id.size() > kMaxIdLength || text.size() > kMaxTextLength || name.size() > kMaxTextLength)
        return false;
    remote_.ManagerIdentifier = id;
    remote_.ManagerText = text;
    remote_.ManagerName = name;
    remote_.ConnectionString = peerConnection();
    return true;
}

void TTethSession::failAuth(const QString& why, bool tellPeer)
{
    authFailed_ = true;
    manager_.log(QStringLiteral("pairing with %1 (%2) refused: %3").arg(remote_.ManagerIdentifier, peerConnection(), why));
    if (tellPeer)
        send(TethMsg::Refuse, {why.toUtf8()});
    QPointer<TTethSession> alive(this);
    manager_.sessionAuthError(this);
    if (alive)
        close(why);
}

void TTethSession::handleHandshake(const TethMessage& m)
{
    const QString myId = manager_.Identifier();
    switch (state_) {
    case State::AwaitHello:
        if (m.type != TethMsg::Hello || m.fields.size() != 5 || m.fields[0] != kProtocolVersion
            || m.fields[4].size() != kTethNonceSize || !takeRemote(m, 1))
            break;
        if (remote_.ManagerIdentifier == myId)
            break;
        clientNonce_ = m.fields[4];
        serverNonce_ = TethNonce();
        state_ = State::AwaitProof;
        send(TethMsg::Challenge, {myId.toUtf8(), manager_.Text().toUtf8(), manager_.ManagerName().toUtf8(), serverNonce_});
        return;
    case State::AwaitChallenge:
        if (m.type == TethMsg::Refuse) {
            failAuth(QStringLiteral("refused by peer"), false);
            return;
        }
        if (m.type != TethMsg::Challenge || m.fields.size() != 4 || m.fields[3].size() != kTethNonceSize)
            break;
        if (!takeRemote(m, 0))
            break;
        if (!expectedId_.isEmpty() && remote_.ManagerIdentifier != expectedId_) {
            protocolError(QStringLiteral("another manager answers at this address"));
            return;
        }
        serverNonce_ = m.fields[3];
        state_ = State::AwaitAccept;
        send(TethMsg::Proof, {TethProof(TethProver::Client, manager_.passwordFor(remote_.ManagerIdentifier),
                                        clientNonce_, serverNonce_, myId, remote_.ManagerIdentifier)});
        return;
    case State::AwaitProof: {
        if (m.type != TethMsg::Proof || m.fields.size() != 1)
            break;
        const QByteArray expected = TethProof(TethProver::Client, manager_.Password(), clientNonce_, serverNonce_,
                                              remote_.ManagerIdentifier, myId);
        if (!TethSameProof(expected, m.fields[0])) {
            failAuth(QStringLiteral("wrong password"), true);
            return;
        }
        QList<QByteArray> fields{TethProof(TethProver::Server, manager_.passwordFor(remote_.ManagerIdentifier),
                                           clientNonce_, serverNonce_, remote_.ManagerIdentifier, myId)};
        fields << manager_.packedProfiles();
        state_ = State::AwaitProfiles;
        send(TethMsg::Accept, fields);
        return;
    }
    case State::AwaitAccept: {
        if (m.type == TethMsg::Refuse) {
            failAuth(QStringLiteral("password refused by peer"), false);
            return;
        }
        if (m.type != TethMsg::Accept || m.fields.isEmpty())
            break;
        const QByteArray expected = TethProof(TethProver::Server, manager_.Password(), clientNonce_, serverNonce_,
                                              myId, remote_.ManagerIdentifier);
        if (!TethSameProof(expected, m.fields[0])) {
            failAuth(QStringLiteral("peer does not know our password"), true);
            return;
        }
        QList<TTethProfileInfo> profiles;
        if (!manager_.unpackProfiles(m.fields.mid(1), this, profiles))
            break;
        state_ = State::Paired;
        send(TethMsg::Profiles, manager_.packedProfiles());
        manager_.sessionPaired(this, profiles);
        return;
    }
    case State::AwaitProfiles: {
        if (m.type == TethMsg::Refuse) {
            failAuth(QStringLiteral("peer refused our proof"), false);
            return;
        }
        QList<TTethProfileInfo> profiles;
        if (m.type != TethMsg::Profiles || !manager_.unpackProfiles(m.fields, this, profiles))
            break;
        state_ = State::Paired;
        manager_.sessionPaired(this, profiles);
        return;
    }
    default:
        break;
    }
    protocolError(QStringLiteral("unexpected or malformed message %1 before pairing").arg(int(m.type)));
}
