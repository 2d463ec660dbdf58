/*
 * Seals and opens the messages of a paired connection with ChaCha20-Poly1305 through libsodium,
 * one key and one message counter per direction. Start installs private copies of both keys and
 * zeroes the counters; each Seal or Open uses the current counter as the nonce and advances it
 * only when it succeeds, and the destructor wipes the keys.
 */
#include "link/TethSeal.h"

#include "link/TethSodium.h"

#include <sodium.h>

#include <limits>

namespace {

using Nonce = unsigned char[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];

// The IETF nonce is 12 bytes: the first 4 stay zero and the counter fills the last 8 big-endian,
// so counter 258 ends the nonce with bytes 0x01, 0x02.
void CounterNonce(quint64 counter, Nonce& nonce)
{
    sodium_memzero(nonce, sizeof nonce);
    for (int i = 0; i < 8; ++i)
        nonce[sizeof nonce - 1 - i] = static_cast<unsigned char>(counter >> (8 * i));
}

const unsigned char* Bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}

} // namespace

TTethSealedChannel::~TTethSealedChannel()
{
    // Both keys are zeroed before their buffers are freed.
    for (QByteArray* k : {&sendKey_, &receiveKey_})
        if (!k->isEmpty())
            sodium_memzero(k->data(), size_t(k->size()));
}

void TTethSealedChannel::Start(const QByteArray& sendKey, const QByteArray& receiveKey)
{
    TethSodiumInit();
    sendKey_ = sendKey;
    receiveKey_ = receiveKey;
    // detach gives each key its own buffer, so wiping it later wipes only this copy, never storage
    // shared with the caller's QByteArray.
    sendKey_.detach();
    receiveKey_.detach();
    // Both sides start counting at zero, so a restart keeps their nonces in step.
    sent_ = received_ = 0;
}

QByteArray TTethSealedChannel::Seal(QByteArrayView plain)
{
    // The last counter value is never used, so the counter cannot wrap around and repeat a nonce
    // under the same key.
    if (!Active() || sent_ == std::numeric_limits<quint64>::max())
        return {};
    Nonce nonce;
    CounterNonce(sent_, nonce);
    // The ciphertext is the plaintext plus the 16-byte tag.
    QByteArray out(plain.size() + kOverhead, Qt::Uninitialized);
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &len, Bytes(plain),
                                              quint64(plain.size()), nullptr, 0, nullptr, nonce, Bytes(sendKey_));
    out.resize(qsizetype(len));
    ++sent_;
    return out;
}

std::optional<QByteArray> TTethSealedChannel::Open(QByteArrayView sealed)
{
    // Anything shorter than the tag cannot hold a message.
    if (!Active() || sealed.size() < kOverhead || received_ == std::numeric_limits<quint64>::max())
        return std::nullopt;
    Nonce nonce;
    CounterNonce(received_, nonce);
    QByteArray out(sealed.size() - kOverhead, Qt::Uninitialized);
    unsigned long long len = 0;
    // On failure received_ does not move, so the same counter is still expected next.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &len, nullptr,
                                                  Bytes(sealed), quint64(sealed.size()), nullptr, 0, nonce,
                                                  Bytes(receiveKey_))
        != 0)
        return std::nullopt;
    out.resize(qsizetype(len));
    ++received_;
    return out;
}
