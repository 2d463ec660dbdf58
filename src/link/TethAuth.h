#pragma once
// What pairing derives from the key exchange. Both sides feed the exchange
// with the same channel identifier (both managers' identifiers, texts and
// names, the server's as it announces itself in discovery) and the same
// session identifier (a fresh nonce of each side); a confirmation tag each
// way then proves that the other side ended with the same key, which it can
// only do when it knows the password and saw the same identities. The key
// also gives one traffic key per direction.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

constexpr int kTethNonceSize = 32;
constexpr int kTethTagSize = 32;
constexpr int kTethKeySize = 32;

QByteArray TethNonce();

// The identities a pairing is bound to.
struct TTethPairingIdentity {
    QString clientId, clientText, clientName; // from the client's hello
    QString serverId, serverText, serverName; // as discovery announced the server
};

// Channel identifier: a fixed label, then the client's and the server's identity.
QByteArray TethChannelId(const TTethPairingIdentity& who);
// Session identifier: the client's nonce, then the server's.
QByteArray TethSessionId(const QByteArray& clientNonce, const QByteArray& serverNonce);
// The password-related string: the password the client must know to pair
// with the server, then the one the server presents to the client; both in
// Unicode composed form, UTF-8.
QByteArray TethPasswordString(const QString& serverPassword, const QString& clientPassword);

// Associated data of the two shares: the server sends the first share.
inline const QByteArray kTethServerAd = QByteArrayLiteral("varnel-teth server");
inline const QByteArray kTethClientAd = QByteArrayLiteral("varnel-teth client");

struct TTethSessionKeys {
    QByteArray confirm;        // key of both confirmation tags
    QByteArray clientToServer; // traffic keys
    QByteArray serverToClient;
    ~TTethSessionKeys();
};
TTethSessionKeys TethDeriveKeys(const QByteArray& isk, const QByteArray& sid);

// The tag a side sends to prove its key: a MAC over its own share and data.
QByteArray TethConfirmTag(const QByteArray& confirmKey, QByteArrayView share, QByteArrayView ad);

// Compares in time independent of where the first difference lies.
bool TethSameProof(const QByteArray& a, const QByteArray& b);
