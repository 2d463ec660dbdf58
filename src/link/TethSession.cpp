/*
 * Runs one TCP connection to another manager, as client (it dials) or server (it accepted), from
 * the first frame to close. Incoming bytes go through reader_ into receive: before keys exist
 * handleHandshake walks Hello, Challenge, Proof and Accept; after that every frame must be Sealed
 * and opened by channel_, the first inner message being Profiles, which completes pairing. A timer
 * enforces the pairing deadline, the partial-frame timeout, dead-peer detection and keep-alives.
 * close is the single exit: it wipes secrets, hands the socket to the manager to finish
 * delivering, tells the manager and schedules deletion.
 */
#include "link/TethSession.h"

#include "link/TethAuth.h"
#include "link/TethCpace.h"
#include "link/TethManager.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <sodium.h>

namespace {
constexpr int kMaxIdLength = 100;
constexpr int kMaxTextLength = 200;
// The socket may buffer four maximum frames ahead of us before it stops reading from the network.
constexpr qint64 kSocketReadBuffer = 4 * kTethMaxFrame;
// The pairing handshake of this layer; a peer that speaks another is refused.
const QByteArray kProtocolVersion = QByteArrayLiteral("2");

QString PlainAddress(QHostAddress a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok)
        a = QHostAddress(v4);
    return a.toString();
}

void Wipe(QByteArray& b)
{
    if (!b.isEmpty())
        sodium_memzero(b.data(), size_t(b.size()));
    b.clear();
}
} // namespace

TTethSession::TTethSession(TTethManager& manager, const QString& host, quint16 port, const TTethManagerInfo& expected)
    : QObject(&manager), manager_(manager), role_(Role::Client), state_(State::Connecting),
      socket_(manager.MakeClientSocket ? manager.MakeClientSocket() : new QTcpSocket), expected_(expected), host_(host),
      port_(port)
{
    // The session owns its socket until close hands it to the manager.
    socket_->setParent(this);
    setUp();
    // The expected identity stands in until the server's Challenge overwrites it, so early logs
    // already name the peer.
    remote_ = expected;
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

TTethSession::~TTethSession()
{
    forgetSecrets();
}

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
    // lastRx_ and lastTx_ are milliseconds on clock_, which also times the pairing deadline from
    // here.
    lastRx_ = lastTx_ = 0;
    if (role_ == Role::Client) {
        peerAddress_ = host_;
        peer_ = host_ + QLatin1Char('$') + QString::number(port_);
    } else {
        peerAddress_ = PlainAddress(socket_->peerAddress());
        peer_ = peerAddress_ + QLatin1Char('$') + QString::number(socket_->peerPort());
    }
    socket_->setReadBufferSize(kSocketReadBuffer);
    // Every handler runs through RunSafely except the two close calls, which throw nothing of
    // their own.
    connect(socket_, &QTcpSocket::readyRead, this, [this] { RunSafely([this] { onReadyRead(); }); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { close(QStringLiteral("connection closed by peer")); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        close(QStringLiteral("socket error: %1").arg(socket_->errorString()));
    });
    tick_.setInterval(manager_.timings().tickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { RunSafely([this] { onTick(); }); });
    tick_.start();
    // The rest of a burst waits for the next turn of the event loop.
    nextTurn_.setSingleShot(true);
    nextTurn_.setInterval(0);
    connect(&nextTurn_, &QTimer::timeout, this, [this] { RunSafely([this] { onReadyRead(); }); });
}

QString TTethSession::peerConnection() const
{
    return peer_;
}

bool TTethSession::send(TethMsg type, const QList<QByteArray>& fields)
{
    // Nothing is sent once closed or before the socket has connected.
    if (state_ == State::Closed || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    QByteArray frame;
    // Once the channel is active each message is packed, sealed and wrapped in a Sealed frame; an
    // empty seal leaves frame empty and it is not sent.
    if (channel_.Active()) {
        const QByteArray sealed = channel_.Seal(TethPack(type, fields));
        if (!sealed.isEmpty())
            frame = TethFrame(TethMsg::Sealed, {sealed});
    } else {
        frame = TethFrame(type, fields);
    }
    if (frame.isEmpty()) {
        manager_.log(QStringLiteral("refused to send an oversized message to %1").arg(peerConnection()));
        return false;
    }
    // A peer that leaves more than maxPendingWrite bytes unread is dropped rather than letting our
    // write buffer grow.
    if (socket_->bytesToWrite() + frame.size() > manager_.timings().maxPendingWrite) {
        close(QStringLiteral("peer does not read its data"));
        return false;
    }
    socket_->write(frame);
    // Keep-alive counts from the last send, so regular traffic replaces Ping.
    lastTx_ = clock_.elapsed();
    return true;
}

void TTethSession::forgetSecrets()
{
    cpace_.reset();
    Wipe(sendKey_);
    Wipe(receiveKey_);
    Wipe(peerTag_);
}

void TTethSession::close(const QString& reason, bool quiet)
{
    // close runs once; later calls, as from the socket's own disconnected signal, do nothing.
    if (state_ == State::Closed)
        return;
    // Taken before the state changes, so the manager can tell a lost pairing from a failed
    // attempt.
    const bool wasPaired = state_ == State::Paired;
    state_ = State::Closed;
    tick_.stop();
    nextTurn_.stop();
    forgetSecrets();
    // A connected socket outlives the session just long enough to deliver
    // what we said last (a refusal), then goes; it is never read again. The
    // manager owns it meanwhile, so that it goes with the manager at the
    // latest. One that never connected has nothing to deliver.
    QTcpSocket* s = socket_;
    // Cutting every connection from the socket to this session keeps its readyRead, disconnected
    // and error signals out of a session that is going away.
    s->disconnect(this);
    s->setParent(&manager_);
    if (s->state() == QAbstractSocket::ConnectedState) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // At most two seconds are given to flush; then the socket is aborted regardless.
        QTimer::singleShot(2000, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
    } else {
        s->abort();
        s->deleteLater();
    }
    // quiet closes are not reported to the manager.
    if (!quiet)
        manager_.sessionClosed(this, reason, wasPaired);
    // Deferred deletion, since close is usually called from inside this session's own handlers.
    deleteLater();
}

void TTethSession::onConnected()
{
    if (state_ != State::Connecting)
        return;
    clientNonce_ = TethNonce();
    state_ = State::AwaitChallenge;
    // Five fields: protocol version, identifier, text, name and client nonce, exactly what
    // AwaitHello checks on the other side.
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
    // At most kFramesPerTurn messages are handled per call, so one busy peer cannot hold the event
    // loop.
    int handed = 0;
    bool yielded = false;
    for (;;) {
        if (handed >= kFramesPerTurn) {
            yielded = true;
            break;
        }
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
            heard_ = true;
            continue;
        }
        if (r == TethFrameReader::Result::Error) {
            protocolError(error);
            break;
        }
        ++handed;
        receive(m);
        // Stop when a handler closed the session, or when it was destroyed while a handler ran the
        // event loop.
        if (!alive || state_ == State::Closed)
            break;
    }
    if (!alive)
        return;
    processing_ = false;
    if (state_ == State::Closed)
        return;
    // Frames remain; nextTurn_ continues after other events have run.
    if (yielded) {
        // Not waiting for the peer but for ourselves: no slow-sender clock.
        partialSince_ = -1;
        nextTurn_.start();
        return;
    }
    // partialSince_ is -1 with no unfinished frame; it marks when a partial frame began, and
    // restarts whenever frames were handed. For example, a frame half-received at 100 ms with
    // nothing more ends the connection once readTimeoutMs has passed since 100 ms.
    if (!reader_.HasPartial())
        partialSince_ = -1;
    else if (partialSince_ < 0 || handed > 0)
        partialSince_ = clock_.elapsed();
}

void TTethSession::onTick()
{
    if (state_ == State::Closed)
        return;
    const TTethTimings& t = manager_.timings();
    const qint64 now = clock_.elapsed();
    // Measured from the session's start: an accepted connection must pair within handshakeMs, one
    // we dialled within pairingMs.
    const int deadline = role_ == Role::Server ? t.handshakeMs : t.pairingMs;
    if (state_ != State::Paired && now > deadline) {
        close(QStringLiteral("pairing not completed in time"));
        return;
    }
    if (partialSince_ >= 0 && now - partialSince_ > t.readTimeoutMs) {
        close(QStringLiteral("incomplete frame not finished in time"));
        return;
    }
    if (state_ == State::Paired) {
        // lastRx_ moves only when bytes arrive, and the peer's keep-alives guarantee some while it
        // lives.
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

void TTethSession::receive(const TethMessage& m)
{
    // Without an active channel the message can only be part of the handshake.
    if (!channel_.Active()) {
        handleHandshake(m);
        return;
    }
    if (m.type != TethMsg::Sealed) {
        // The client refuses our confirmation before it would seal anything.
        if (m.type == TethMsg::Refuse && state_ == State::AwaitProfiles) {
            failAuth(QStringLiteral("peer refused our proof"), false);
            return;
        }
        protocolError(QStringLiteral("unsealed message %1 after the key exchange").arg(int(m.type)));
        return;
    }
    // A sealed frame carries exactly one field, the ciphertext.
    if (m.fields.size() != 1) {
        protocolError(QStringLiteral("malformed sealed frame"));
        return;
    }
    const auto plain = channel_.Open(m.fields[0]);
    if (!plain) {
        protocolError(QStringLiteral("frame %1 fails to open: altered, repeated, out of order or not from the peer")
                          .arg(channel_.Received()));
        return;
    }
    TethMessage inner;
    // A Sealed message inside a sealed frame is refused rather than opened again.
    if (!TethUnpack(*plain, inner) || inner.type == TethMsg::Sealed) {
        protocolError(QStringLiteral("malformed message inside a sealed frame"));
        return;
    }
    handle(inner);
}

void TTethSession::handle(const TethMessage& m)
{
    // The first sealed message must be the peer's profiles; both roles become Paired only on
    // receiving them.
    if (state_ == State::AwaitProfiles) {
        QList<TTethProfileInfo> profiles;
        if (m.type != TethMsg::Profiles || !manager_.unpackProfiles(m.fields, this, profiles)) {
            protocolError(QStringLiteral("unexpected or malformed message %1 instead of the profiles").arg(int(m.type)));
            return;
        }
        state_ = State::Paired;
        manager_.sessionPaired(this, profiles);
        return;
    }
    if (state_ != State::Paired) {
        protocolError(QStringLiteral("sealed message %1 before pairing").arg(int(m.type)));
        return;
    }
    switch (m.type) {
    // Nothing to do: reading it already updated lastRx_.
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
    // Identifier, text and name are the three fields from idField on; an empty identifier or any
    // over-long field rejects the message.
    const QString id = m.text(idField);
    const QString text = m.text(idField + 1);
    const QString name = m.text(idField + 2);
    if (id.isEmpty() || id.size() > kMaxIdLength || text.size() > kMaxTextLength || name.size() > kMaxTextLength)
        return false;
    remote_.ManagerIdentifier = id;
    remote_.ManagerText = text;
    remote_.ManagerName = name;
    // The peer is recorded under this connection's address and port, not any address it claims.
    remote_.ConnectionString = peerConnection();
    return true;
}

void TTethSession::failAuth(const QString& why, bool tellPeer)
{
    // Secrets go before anything else, so neither the manager's handler nor a later message can
    // use them.
    authFailed_ = true;
    forgetSecrets();
    manager_.log(QStringLiteral("pairing with %1 (%2) refused: %3").arg(remote_.ManagerIdentifier, peerConnection(), why));
    if (tellPeer)
        send(TethMsg::Refuse, {why.toUtf8()});
    QPointer<TTethSession> alive(this);
    manager_.sessionAuthError(this);
    // The manager's handler may already have closed or destroyed this session.
    if (alive)
        close(why);
}

void TTethSession::handleHandshake(const TethMessage& m)
{
    switch (state_) {
    case State::AwaitHello: {
        // Five fields and the right version, a full-size nonce, acceptable identity, and not our
        // own identifier, else it falls through to protocolError.
        if (m.type != TethMsg::Hello || m.fields.size() != 5 || m.fields[0] != kProtocolVersion
            || m.fields[4].size() != kTethNonceSize || !takeRemote(m, 1) || remote_.ManagerIdentifier == manager_.Identifier())
            break;
        clientNonce_ = m.fields[4];
        // After failed pairings from this address the answer waits its turn.
        const qint64 wait = manager_.helloWait(peerAddress_);
        const qint64 left = manager_.timings().handshakeMs - clock_.elapsed();
        // Three cases: answer now, hold the answer within the deadline, or refuse. With
        // handshakeMs 10000 and 1000 ms elapsed, left is 9000: a wait of 3000 holds the answer, a
        // wait of 12000 refuses.
        if (wait <= 0) {
            answerHello();
        } else if (wait < left) {
            state_ = State::HelloHeld;
            // The timer is parented to the session, so it never fires after the session is
            // destroyed.
            QTimer::singleShot(int(wait), this, [this] { RunSafely([this] { answerHello(); }); });
        } else {
            manager_.log(QStringLiteral("pairing from %1 not answered: failed attempts from there, next in %2 ms")
                             .arg(peerAddress_)
                             .arg(wait));
            send(TethMsg::Refuse, {QByteArrayLiteral("too many failed pairings from this address; try again later")});
            close(QStringLiteral("pairing paused for this address"));
        }
        return;
    }
    case State::AwaitChallenge:
        if (m.type == TethMsg::Refuse) {
            // The peer's reason is cut to kMaxTextLength characters before it is logged.
            failAuth(QStringLiteral("refused by peer: %1").arg(m.text(0).left(kMaxTextLength)), false);
            return;
        }
        // Five fields: server identifier, text and name, its nonce, and its key share.
        if (m.type != TethMsg::Challenge || m.fields.size() != 5 || m.fields[3].size() != kTethNonceSize
            || m.fields[4].size() != TethCpace::kPointSize || !takeRemote(m, 0))
            break;
        takeChallenge(m);
        return;
    case State::AwaitProof:
        if (m.type != TethMsg::Proof || m.fields.size() != 2 || m.fields[0].size() != TethCpace::kPointSize
            || m.fields[1].size() != kTethTagSize)
            break;
        takeProof(m);
        return;
    case State::AwaitAccept:
        if (m.type == TethMsg::Refuse) {
            failAuth(QStringLiteral("password refused by peer"), false);
            return;
        }
        if (m.type != TethMsg::Accept || m.fields.size() != 1 || m.fields[0].size() != kTethTagSize)
            break;
        takeAccept(m);
        return;
    default:
        break;
    }
    protocolError(QStringLiteral("unexpected or malformed message %1 before pairing").arg(int(m.type)));
}

void TTethSession::answerHello()
{
    // A held answer whose session has since closed or moved on does nothing.
    if (state_ != State::AwaitHello && state_ != State::HelloHeld)
        return;
    serverNonce_ = TethNonce();
    sid_ = TethSessionId(clientNonce_, serverNonce_);
    // Client identity first, then server, as takeChallenge orders it too, so both sides bind the
    // same channel identifier.
    TTethPairingIdentity who{remote_.ManagerIdentifier, remote_.ManagerText, remote_.ManagerName,
                             manager_.Identifier(),      manager_.Text(),     manager_.ManagerName()};
    // Both sides order the password string as the server's password, then the client's: the server
    // takes its own first, the client its own second. Pairing succeeds only when each side knows
    // the other's.
    QByteArray prs = TethPasswordString(manager_.Password(), manager_.passwordFor(remote_.ManagerIdentifier));
    cpace_ = std::make_unique<TTethCpaceParty>(prs, TethChannelId(who), sid_);
    // The party keeps what it needs; this copy is wiped at once.
    Wipe(prs);
    state_ = State::AwaitProof;
    send(TethMsg::Challenge, {who.serverId.toUtf8(), who.serverText.toUtf8(), who.serverName.toUtf8(), serverNonce_,
                              cpace_->Share()});
}

void TTethSession::takeChallenge(const TethMessage& m)
{
    // The manager here must be the one discovery announced, in every detail
    // the key exchange is bound to.
    if (remote_.ManagerIdentifier != expected_.ManagerIdentifier || remote_.ManagerText != expected_.ManagerText
        || remote_.ManagerName != expected_.ManagerName) {
        protocolError(QStringLiteral("the manager at this address is not the one discovery announced (%1)")
                          .arg(remote_.ManagerIdentifier));
        return;
    }
    serverNonce_ = m.fields[3];
    sid_ = TethSessionId(clientNonce_, serverNonce_);
    TTethPairingIdentity who{manager_.Identifier(),          manager_.Text(),          manager_.ManagerName(),
                             expected_.ManagerIdentifier, expected_.ManagerText, expected_.ManagerName};
    QByteArray prs = TethPasswordString(manager_.passwordFor(remote_.ManagerIdentifier), manager_.Password());
    cpace_ = std::make_unique<TTethCpaceParty>(prs, TethChannelId(who), sid_);
    Wipe(prs);
    const QByteArray& serverShare = m.fields[4];
    // An invalid share from the server closes the connection as a protocol error.
    if (!cpace_->Finish(false, kTethClientAd, serverShare, kTethServerAd)) {
        protocolError(QStringLiteral("invalid key share from the peer"));
        return;
    }
    const TTethSessionKeys keys = TethDeriveKeys(cpace_->Isk(), sid_);
    const QByteArray ownShare = cpace_->Share();
    // The server's expected confirmation, kept for takeAccept; the keys also wait there until it
    // proves itself.
    peerTag_ = TethConfirmTag(keys.confirm, serverShare, kTethServerAd);
    sendKey_ = keys.clientToServer;
    receiveKey_ = keys.serverToClient;
    cpace_.reset();
    state_ = State::AwaitAccept;
    // The share and our confirmation tag prove our password first.
    send(TethMsg::Proof, {ownShare, TethConfirmTag(keys.confirm, ownShare, kTethClientAd)});
}

void TTethSession::takeProof(const TethMessage& m)
{
    const QByteArray& clientShare = m.fields[0];
    // The server checks the client's share and tag; either failing is an authentication failure
    // told to the peer.
    if (!cpace_->Finish(true, kTethServerAd, clientShare, kTethClientAd)) {
        failAuth(QStringLiteral("invalid key share"), true);
        return;
    }
    const TTethSessionKeys keys = TethDeriveKeys(cpace_->Isk(), sid_);
    if (!TethSameProof(TethConfirmTag(keys.confirm, clientShare, kTethClientAd), m.fields[1])) {
        failAuth(QStringLiteral("wrong password"), true);
        return;
    }
    const QByteArray accept = TethConfirmTag(keys.confirm, cpace_->Share(), kTethServerAd);
    cpace_.reset();
    // The manager hears that the client proved the password before anything more is sent.
    manager_.pairingProved(this);
    state_ = State::AwaitProfiles;
    // Accept goes out before the channel starts, so it is unsealed; the profiles after it are
    // sealed with the server-to-client key.
    send(TethMsg::Accept, {accept});
    channel_.Start(keys.serverToClient, keys.clientToServer);
    send(TethMsg::Profiles, manager_.packedProfiles());
}

void TTethSession::takeAccept(const TethMessage& m)
{
    // The server's tag must match the one derived in takeChallenge.
    if (!TethSameProof(peerTag_, m.fields[0])) {
        failAuth(QStringLiteral("peer does not know our password"), true);
        return;
    }
    channel_.Start(sendKey_, receiveKey_);
    // The channel holds its own copies of the keys, so these can be wiped now.
    forgetSecrets();
    state_ = State::AwaitProfiles;
    send(TethMsg::Profiles, manager_.packedProfiles());
}
