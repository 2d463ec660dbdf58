/*
 * Implements a password-authenticated key exchange over the ristretto255 group with libsodium. The
 * password string, channel identifier and session identifier are hashed to a generator. Each party
 * multiplies the generator by a secret random scalar to get its share. Finish multiplies the
 * peer's share by its own scalar and hashes the result, together with the ordered transcript, into
 * the intermediate key. Length-value encoding keeps concatenated fields apart.
 */
#include "link/TethCpace.h"

#include "link/TethSodium.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace TethCpace {

namespace {
const unsigned char* Bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char*>(v.data());
}
unsigned char* Bytes(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}
} // namespace

QByteArray PrependLen(QByteArrayView data)
{
    QByteArray out;
    quint64 length = quint64(data.size());
    // The length is written seven bits at a time, low bits first, with a continuation bit. For
    // example, 300 becomes 0xAC 0x02, and a length of 0 still writes one 0x00 byte.
    do {
        const quint8 low = quint8(length & 0x7f);
        length >>= 7;
        out.append(char(length ? low | 0x80 : low));
    } while (length);
    out.append(data.data(), data.size());
    return out;
}

QByteArray LvCat(std::initializer_list<QByteArrayView> parts)
{
    QByteArray out;
    for (QByteArrayView p : parts)
        out += PrependLen(p);
    return out;
}

QByteArray GeneratorString(QByteArrayView dsi, QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
{
    // used counts the prefixed password string, the prefixed dsi and the pad's own one-byte length
    // prefix. The zero pad fills up to kHashBlockSize; a longer password string gets no padding.
    const qsizetype used = PrependLen(prs).size() + PrependLen(dsi).size() + 1;
    const QByteArray zpad(std::max<qsizetype>(0, kHashBlockSize - used), '\0');
    return LvCat({dsi, prs, zpad, ci, sid});
}

QByteArray Sha512(QByteArrayView data)
{
    TethSodiumInit();
    QByteArray out(crypto_hash_sha512_BYTES, Qt::Uninitialized);
    crypto_hash_sha512(Bytes(out), Bytes(data), quint64(data.size()));
    return out;
}

QByteArray CalculateGenerator(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
{
    TethSodiumInit();
    QByteArray genStr = GeneratorString(kDsi, prs, ci, sid);
    const QByteArray hash = Sha512(genStr);
    sodium_memzero(genStr.data(), size_t(genStr.size())); // holds the password
    QByteArray g(kPointSize, Qt::Uninitialized);
    // from_hash takes exactly 64 bytes, which matches the SHA-512 output.
    crypto_core_ristretto255_from_hash(Bytes(g), Bytes(hash));
    return g;
}

QByteArray SampleScalar()
{
    TethSodiumInit();
    QByteArray s(kScalarSize, Qt::Uninitialized);
    // libsodium draws uniformly below the group order and retries on zero.
    crypto_core_ristretto255_scalar_random(Bytes(s));
    return s;
}

QByteArray ScalarMult(QByteArrayView scalar, QByteArrayView point)
{
    TethSodiumInit();
    // Wrong sizes give an empty result, the same as a failed multiplication.
    if (scalar.size() != kScalarSize || point.size() != kPointSize)
        return {};
    QByteArray out(kPointSize, Qt::Uninitialized);
    // Fails on an encoding that is not a group element and on a neutral result.
    if (crypto_scalarmult_ristretto255(Bytes(out), Bytes(scalar), Bytes(point)) != 0)
        return {};
    return out;
}

QByteArray Neutral()
{
    return QByteArray(kPointSize, '\0');
}

QByteArray ScalarMultVfy(QByteArrayView scalar, QByteArrayView point)
{
    const QByteArray r = ScalarMult(scalar, point);
    // Failure is mapped to the neutral element, so the caller needs only one check.
    return r.isEmpty() ? Neutral() : r;
}

QByteArray TranscriptIr(QByteArrayView ya, QByteArrayView ada, QByteArrayView yb, QByteArrayView adb)
{
    // The initiator's share and data come first; both sides must use this same order to reach the
    // same key.
    return LvCat({ya, ada}) + LvCat({yb, adb});
}

QByteArray Isk(QByteArrayView sid, QByteArrayView k, QByteArrayView transcript)
{
    // The label is kDsi followed by "_ISK". The transcript is appended without a length prefix
    // because it is already length-value encoded.
    QByteArray input = LvCat({kDsi + QByteArrayLiteral("_ISK"), sid, k});
    input += transcript;
    const QByteArray isk = Sha512(input);
    sodium_memzero(input.data(), size_t(input.size())); // holds K
    return isk;
}

} // namespace TethCpace

using namespace TethCpace;

TTethCpaceParty::TTethCpaceParty(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
    : TTethCpaceParty(prs, ci, sid, SampleScalar())
{
}

TTethCpaceParty::TTethCpaceParty(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid, QByteArrayView scalar)
    : sid_(sid.toByteArray()), scalar_(scalar.toByteArray())
{
    const QByteArray g = CalculateGenerator(prs, ci, sid);
    share_ = ScalarMult(scalar_, g);
    // Only a zero scalar could give the neutral element; never drawn.
    if (share_.isEmpty())
        throw std::runtime_error("CPace: no share for this scalar");
}

TTethCpaceParty::~TTethCpaceParty()
{
    if (!scalar_.isEmpty())
        sodium_memzero(scalar_.data(), size_t(scalar_.size()));
    if (!isk_.isEmpty())
        sodium_memzero(isk_.data(), size_t(isk_.size()));
}

bool TTethCpaceParty::Finish(bool initiator, QByteArrayView ownAd, QByteArrayView theirShare, QByteArrayView theirAd)
{
    // Cleared first, so any failed Finish leaves no key behind.
    isk_.clear();
    // Rejects a share of the wrong size and a share equal to this party's own.
    if (theirShare.size() != kPointSize || theirShare == QByteArrayView(share_))
        return false;
    QByteArray k = ScalarMultVfy(scalar_, theirShare);
    // A neutral K, which includes a share that was not a valid group element, ends the exchange.
    // The comparison runs in constant time.
    if (sodium_memcmp(k.constData(), Neutral().constData(), size_t(kPointSize)) == 0)
        return false;
    // The transcript is ordered by role rather than by sender, so both ends build identical
    // transcripts.
    const QByteArray transcript = initiator ? TranscriptIr(share_, ownAd, theirShare, theirAd)
                                            : TranscriptIr(theirShare, theirAd, share_, ownAd);
    isk_ = TethCpace::Isk(sid_, k, transcript);
    sodium_memzero(k.data(), size_t(k.size()));
    return true;
}
