/*
 * Listens on an ephemeral loopback port and answers discovery on the shared port range with an
 * identity that points to that port. For each connection it keeps a transcript of the station's
 * hello, its own challenge values and the station's proof. CanCheck and GuessMatches work on a
 * finished transcript, recomputing from a candidate password what the rogue would need to test
 * that password.
 */
#include "support/RogueServer.h"

#include "link/TethAuth.h"
#include "link/TethCpace.h"
#include "link/TethManager.h"

#include <memory>

RogueServer::RogueServer(quint16 discoveryPortBase, const Identity& identity, const QString& guess)
    : identity_(identity), guess_(guess)
{
    tcp_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = tcp_.nextPendingConnection())
            onConnection(s);
    });
    // The identity is built when a discovery request is answered, so it carries the port that
    // listen picked.
    responder_ = new TTethDiscoveryResponder(this, [this] {
        return TTethDiscoveryResponder::Identity{identity_.id, identity_.text, identity_.name, tcp_.serverPort()};
    });
    responder_->Bind(QHostAddress(QHostAddress::LocalHost), discoveryPortBase, TTethManager::kDiscoveryPortCount, nullptr);
}

void RogueServer::onConnection(QTcpSocket* s)
{
    auto reader = std::make_shared<TethFrameReader>();
    // The handler keeps an index rather than a reference, since later appends to transcripts_ may
    // move the elements.
    const int index = int(transcripts_.size());
    transcripts_ << Transcript{};
    // Any connection closing sets the flag, and nothing clears it.
    connect(s, &QTcpSocket::disconnected, this, [this] { hungUp_ = true; });
    connect(s, &QTcpSocket::readyRead, this, [this, s, reader, index] {
        reader->Append(s->readAll());
        TethMessage m;
        QString error;
        while (reader->Next(m, error) == TethFrameReader::Result::Message) {
            Transcript& t = transcripts_[index];
            if (m.type == TethMsg::Hello && m.fields.size() == 5) {
                t.clientId = m.text(1);
                t.clientText = m.text(2);
                t.clientName = m.text(3);
                t.clientNonce = m.fields[4];
                // Each hello gets the fixed server nonce and a fresh secret scalar; the share
                // depends on guess_, both identities and both nonces.
                t.serverNonce = QByteArray(32, '\x5A');
                t.serverScalar = TethCpace::SampleScalar();
                const TTethPairingIdentity who{t.clientId,   t.clientText,   t.clientName,
                                               identity_.id, identity_.text, identity_.name};
                // The rogue's one online guess: the password its share is built on.
                const TTethCpaceParty me(TethPasswordString(guess_, QStringLiteral("Palkov")), TethChannelId(who),
                                         TethSessionId(t.clientNonce, t.serverNonce), t.serverScalar);
                t.serverShare = me.Share();
                s->write(TethFrame(TethMsg::Challenge, {identity_.id.toUtf8(), identity_.text.toUtf8(),
                                                        identity_.name.toUtf8(), t.serverNonce, t.serverShare}));
            } else if (m.type == TethMsg::Proof && m.fields.size() == 2 && t.clientShare.isEmpty()) {
                // Only the first two-field proof is kept; a later one falls through to after.
                t.clientShare = m.fields[0];
                t.clientTag = m.fields[1];
                // Any proof is welcome; the answer is the best it can make up.
                s->write(TethFrame(TethMsg::Accept, {TethNonce().left(kTethTagSize)}));
            } else {
                t.after << m;
            }
        }
    });
}

bool RogueServer::CanCheck(const Transcript& t, const QString& password, const QString& clientPassword) const
{
    // The station's key is its secret scalar times the rogue's share. The
    // rogue can compute that key itself (its scalar times the station's
    // share) only when both shares grew from one generator, i.e. when the
    // guess is the one the rogue built its share on.
    const TTethPairingIdentity who{t.clientId, t.clientText, t.clientName, identity_.id, identity_.text, identity_.name};
    const QByteArray g = TethCpace::CalculateGenerator(TethPasswordString(password, clientPassword), TethChannelId(who),
                                                       TethSessionId(t.clientNonce, t.serverNonce));
    // True only when the candidate password yields the generator the rogue's share was built on,
    // with the same identities and nonces.
    return TethCpace::ScalarMult(t.serverScalar, g) == t.serverShare;
}

bool RogueServer::GuessMatches(const Transcript& t, const QString& password, const QString& clientPassword) const
{
    if (!CanCheck(t, password, clientPassword))
        return false;
    const QByteArray sid = TethSessionId(t.clientNonce, t.serverNonce);
    // The key is the rogue's scalar times the station's share; the ISK transcript puts the server
    // share and its AD before the client's.
    const QByteArray k = TethCpace::ScalarMultVfy(t.serverScalar, t.clientShare);
    const QByteArray isk
        = TethCpace::Isk(sid, k, TethCpace::TranscriptIr(t.serverShare, kTethServerAd, t.clientShare, kTethClientAd));
    const TTethSessionKeys keys = TethDeriveKeys(isk, sid);
    // The confirmation tag is recomputed over the station's share and the client AD, then compared
    // with the tag the station sent.
    return TethSameProof(TethConfirmTag(keys.confirm, t.clientShare, kTethClientAd), t.clientTag);
}
