/*
 * Builds the inputs and outputs of the pairing key exchange with libsodium. Inputs are random
 * nonces, the length-prefixed channel and password strings, and the session identifier. From the
 * intermediate key it derives the confirmation key and both traffic keys, creates confirmation
 * tags and compares proofs in constant time. Secret buffers are wiped with sodium_memzero once
 * they are no longer needed.
 */
#include "link/TethAuth.h"

#include "link/TethCpace.h"
#include "link/TethSodium.h"

#include <sodium.h>

namespace {

const unsigned char* Bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

QByteArray HmacSha512(QByteArrayView key, QByteArrayView data)
{
    TethSodiumInit();
    crypto_auth_hmacsha512_state st;
    crypto_auth_hmacsha512_init(&st, Bytes(key), size_t(key.size()));
    crypto_auth_hmacsha512_update(&st, Bytes(data), quint64(data.size()));
    QByteArray out(crypto_auth_hmacsha512_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha512_final(&st, reinterpret_cast<unsigned char*>(out.data()));
    // The HMAC state holds material derived from the key, so it is wiped before returning.
    sodium_memzero(&st, sizeof st);
    return out;
}

void Wipe(QByteArray& b)
{
    if (!b.isEmpty())
        sodium_memzero(b.data(), size_t(b.size()));
}

} // namespace

QByteArray TethNonce()
{
    TethSodiumInit();
    QByteArray nonce(kTethNonceSize, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    return nonce;
}

QByteArray TethChannelId(const TTethPairingIdentity& who)
{
    // Each field is length-prefixed, so shifting characters between neighbouring fields changes
    // the result. For example, texts "ab","c" and "a","bc" give different identifiers.
    return TethCpace::LvCat({QByteArrayLiteral("varnel-teth pairing 2"), who.clientId.toUtf8(), who.clientText.toUtf8(),
                             who.clientName.toUtf8(), who.serverId.toUtf8(), who.serverText.toUtf8(),
                             who.serverName.toUtf8()});
}

QByteArray TethSessionId(const QByteArray& clientNonce, const QByteArray& serverNonce)
{
    // Two 32-byte nonces give 64 bytes; the client's nonce comes first on both sides.
    return clientNonce + serverNonce;
}

QByteArray TethPasswordString(const QString& serverPassword, const QString& clientPassword)
{
    // Composed normalisation makes a password typed in composed or decomposed form yield the same
    // bytes.
    return TethCpace::LvCat({serverPassword.normalized(QString::NormalizationForm_C).toUtf8(),
                             clientPassword.normalized(QString::NormalizationForm_C).toUtf8()});
}

TTethSessionKeys::~TTethSessionKeys()
{
    Wipe(confirm);
    Wipe(clientToServer);
    Wipe(serverToClient);
}

TTethSessionKeys TethDeriveKeys(const QByteArray& isk, const QByteArray& sid)
{
    TTethSessionKeys keys;
    // The confirmation key as the exchange's own description suggests it.
    keys.confirm = TethCpace::Sha512(QByteArrayLiteral("CPaceMac") + sid + isk);
    // One expansion block per traffic key, labelled by direction.
    keys.clientToServer = HmacSha512(isk, QByteArrayLiteral("varnel-teth traffic client to server\x01")).left(kTethKeySize);
    // HMAC-SHA512 gives 64 bytes, and each traffic key keeps only the first 32.
    keys.serverToClient = HmacSha512(isk, QByteArrayLiteral("varnel-teth traffic server to client\x01")).left(kTethKeySize);
    return keys;
}

QByteArray TethConfirmTag(const QByteArray& confirmKey, QByteArrayView share, QByteArrayView ad)
{
    return HmacSha512(confirmKey, TethCpace::LvCat({share, ad})).left(kTethTagSize);
}

bool TethSameProof(const QByteArray& a, const QByteArray& b)
{
    TethSodiumInit();
    // Differing sizes return false early, and two empty proofs never count as equal.
    return a.size() == b.size() && !a.isEmpty() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}
