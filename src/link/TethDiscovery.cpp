/*
 * Runs both sides of UDP discovery. A responder bound to the first free port of a range answers
 * each valid probe with an announce built from its identity callback, which it calls again for
 * every datagram. A search binds an ephemeral IPv4 port and sends one probe with a fresh nonce to
 * every target on every port of the range. It keeps the announces that echo that nonce until its
 * single-shot timer fires, then closes the socket and emits what it found. The free functions
 * TethAnswerProbe and TethReadAnnounce do all parsing and building without touching a socket.
 */
#include "link/TethDiscovery.h"

#include "link/TethAuth.h"
#include "link/TethWire.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
// Limit in characters on each text field of an announce; one longer field rejects the whole
// announce.
constexpr int kMaxFieldText = 200;
// Probe nonce length in bytes: Start cuts TethNonce to it, and TethAnswerProbe refuses any other
// length.
constexpr int kSearchNonceSize = 16;

QHostAddress Plain(const QHostAddress& a)
{
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : a;
}
} // namespace

TTethDiscoveryResponder::TTethDiscoveryResponder(QObject* parent, std::function<Identity()> identity)
    : QObject(parent), socket_(new QUdpSocket(this)), identity_(std::move(identity))
{
    connect(socket_, &QUdpSocket::readyRead, this, &TTethDiscoveryResponder::onReadyRead);
}

// Tries the ports in order and keeps the first that binds. DontShareAddress stops a second manager
// on the same host from taking the same port, so it moves on to the next. Example: base 40000,
// count 3 tries 40000, 40001 and 40002. With count 0 or less nothing is tried and it fails.
bool TTethDiscoveryResponder::Bind(const QHostAddress& address, quint16 base, int count, QString* error)
{
    for (int i = 0; i < count; ++i) {
        const quint16 port = quint16(base + i);
        if (socket_->bind(address, port, QAbstractSocket::DontShareAddress)) {
            port_ = port;
            return true;
        }
    }
    // The error text names the whole range and the socket's error from the last attempt.
    if (error)
        *error = QStringLiteral("no free discovery port in %1..%2 on %3: %4")
                     .arg(base)
                     .arg(base + count - 1)
                     .arg(address.toString(), socket_->errorString());
    return false;
}

// A probe must have exactly three fields: magic, a 16-byte nonce and the searcher's identifier.
// The announce echoes the nonce so the searcher can tell answers to its own search from others.
QByteArray TethAnswerProbe(QByteArrayView datagram, const TTethDiscoveryResponder::Identity& me)
{
    TethMessage m;
    if (!TethUnpack(datagram, m) || m.type != TethMsg::Probe || m.fields.size() != 3
        || m.fields[0] != kTethDiscoveryMagic || m.fields[1].size() != kSearchNonceSize)
        return {};
    // No answer goes to a probe carrying our own identifier. None goes out while the pairing port
    // is 0 either, since an announce would then name a port nobody listens on.
    if (QString::fromUtf8(m.fields[2]) == me.identifier || me.pairingPort == 0)
        return {};
    // Seven fields in a fixed order (magic, nonce, identifier, text, name, pairing port as decimal
    // text, layer version); TethReadAnnounce reads them by these positions.
    return TethPack(TethMsg::Announce, {kTethDiscoveryMagic, m.fields[1], me.identifier.toUtf8(), me.text.toUtf8(),
                                        me.name.toUtf8(), QByteArray::number(me.pairingPort), kTethLayerVersion});
}

void TTethDiscoveryResponder::onReadyRead()
{
    while (socket_->hasPendingDatagrams()) {
        // Read at most one datagram's cap; longer ones arrive cut and fail to parse.
        const QNetworkDatagram d = socket_->receiveDatagram(kTethMaxDatagram);
        if (!d.isValid())
            continue;
        // identity_ is called for every datagram read, so a changed pairing port or name shows in
        // the very next answer.
        const QByteArray answer = TethAnswerProbe(d.data(), identity_());
        if (answer.isEmpty())
            continue;
        // The reply goes to the sender's address and port, which is the searcher's ephemeral
        // socket, not a port of the discovery range.
        socket_->writeDatagram(answer, d.senderAddress(), quint16(d.senderPort()));
        ++answered_;
    }
}

// Once the single-shot timeout fires the socket is closed, so late announces are no longer read,
// and then the collected list is emitted.
TTethDiscoverySearch::TTethDiscoverySearch(QObject* parent, const QString& ownIdentifier, int maxManagers)
    : QObject(parent), socket_(new QUdpSocket(this)), ownIdentifier_(ownIdentifier), maxManagers_(maxManagers)
{
    connect(socket_, &QUdpSocket::readyRead, this, &TTethDiscoverySearch::onReadyRead);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        socket_->close();
        emit finished(found_);
    });
}

// Each Start draws a new nonce and clears found_, so announces answering an earlier search no
// longer match. It sends targets × count probes; for example, 3 targets and 10 ports make 30
// datagrams.
void TTethDiscoverySearch::Start(const QList<QHostAddress>& targets, quint16 base, int count, int timeoutMs)
{
    searchNonce_ = TethNonce().left(kSearchNonceSize);
    found_.clear();
    socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    const QByteArray probe = TethPack(TethMsg::Probe, {kTethDiscoveryMagic, searchNonce_, ownIdentifier_.toUtf8()});
    for (const QHostAddress& target : targets)
        for (int i = 0; i < count; ++i)
            socket_->writeDatagram(probe, target, quint16(base + i)); // unreachable targets are simply silent
    timer_.start(timeoutMs);
}

// Accepts only a seven-field announce with our magic and exactly our nonce. The port must parse as
// unsigned decimal in 1..65535, the identifier must be non-empty and differ from ours, and each
// text must be at most 200 characters. info is reset before these checks, so on failure it may
// hold partly filled fields.
bool TethReadAnnounce(QByteArrayView datagram, const QByteArray& searchNonce, const QString& ownIdentifier,
                      const QHostAddress& sender, TTethManagerInfo& info)
{
    TethMessage m;
    if (!TethUnpack(datagram, m) || m.type != TethMsg::Announce || m.fields.size() != 7
        || m.fields[0] != kTethDiscoveryMagic || m.fields[1] != searchNonce)
        return false;
    bool ok = false;
    const uint port = m.fields[5].toUInt(&ok);
    info = TTethManagerInfo{};
    info.ManagerIdentifier = m.text(2);
    info.ManagerText = m.text(3);
    info.ManagerName = m.text(4);
    info.Version = m.text(6);
    if (!ok || port == 0 || port > 65535 || info.ManagerIdentifier.isEmpty()
        || info.ManagerIdentifier.size() > kMaxFieldText || info.ManagerText.size() > kMaxFieldText
        || info.ManagerName.size() > kMaxFieldText || info.Version.size() > kMaxFieldText
        || info.ManagerIdentifier == ownIdentifier)
        return false;
    info.ConnectionString = Plain(sender).toString() + QLatin1Char('$') + QString::number(port);
    return true;
}

void TTethDiscoverySearch::onReadyRead()
{
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(kTethMaxDatagram);
        TTethManagerInfo info;
        if (!d.isValid() || !TethReadAnnounce(d.data(), searchNonce_, ownIdentifier_, d.senderAddress(), info))
            continue;
        // Every answer counts: one identifier from two addresses is two
        // entries, so that an impostor cannot hide the manager it copies.
        bool known = false;
        // An entry matching both identifier and connection string is a repeat; the first answer is
        // kept and the repeat is ignored. Once maxManagers_ entries exist, new managers are
        // dropped.
        for (const TTethManagerInfo& f : found_)
            known = known
                || (f.ManagerIdentifier == info.ManagerIdentifier && f.ConnectionString == info.ConnectionString);
        if (!known && found_.size() < maxManagers_)
            found_ << info;
    }
}
