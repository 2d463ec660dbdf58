#pragma once
// CPace, the balanced password-authenticated key exchange, with the group
// ristretto255 and the hash SHA-512, in the initiator–responder setting.
// Both parties derive a generator from the password-related string (PRS),
// the channel identifier (CI) and the session identifier (sid), send one
// share each and end with the same intermediate session key (ISK) exactly
// when all inputs match. A party that does not know the PRS learns from a
// run nothing it can test password guesses against offline: one guess per
// active run at most.
//
// The free functions are the construction's building blocks, kept apart so
// that tests can hold each against published vectors.

#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>

namespace TethCpace {

constexpr int kPointSize = 32;   // encoded ristretto255 element
constexpr int kScalarSize = 32;
constexpr int kIskSize = 64;     // SHA-512
constexpr int kHashBlockSize = 128; // SHA-512 input block

inline const QByteArray kDsi = QByteArrayLiteral("CPaceRistretto255");

// The data's length as LEB128, then the data.
QByteArray PrependLen(QByteArrayView data);
// PrependLen of every part, concatenated.
QByteArray LvCat(std::initializer_list<QByteArrayView> parts);
// DSI, PRS, zero padding that fills the hash's first block, CI and sid, each
// with its length.
QByteArray GeneratorString(QByteArrayView dsi, QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);
// The encoded generator for these inputs (element derivation from the
// 64-byte hash of the generator string).
QByteArray CalculateGenerator(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);
// A fresh secret scalar, uniform below the group order and never zero.
QByteArray SampleScalar();
// scalar * point for an encoded point; empty when the point does not decode
// or the result is the neutral element.
QByteArray ScalarMult(QByteArrayView scalar, QByteArrayView point);
// As ScalarMult, but the neutral element's encoding (all zero) instead of
// empty: the form the construction's abort check is written against.
QByteArray ScalarMultVfy(QByteArrayView scalar, QByteArrayView point);
// The encoding of the neutral element.
QByteArray Neutral();
// The initiator–responder transcript: LvCat(Ya, ADa) followed by LvCat(Yb, ADb).
QByteArray TranscriptIr(QByteArrayView ya, QByteArrayView ada, QByteArrayView yb, QByteArrayView adb);
// SHA-512 over LvCat(DSI "_ISK", sid, K) and the transcript.
QByteArray Isk(QByteArrayView sid, QByteArrayView k, QByteArrayView transcript);

QByteArray Sha512(QByteArrayView data);

} // namespace TethCpace

// One party's run. The secret scalar lives only in this object and is wiped
// when it goes.
class TTethCpaceParty {
public:
    // Computes the generator; Share() is ready afterwards.
    TTethCpaceParty(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid);
    // For tests that replay a published run: the scalar is given.
    TTethCpaceParty(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid, QByteArrayView scalar);
    ~TTethCpaceParty();
    TTethCpaceParty(const TTethCpaceParty&) = delete;
    TTethCpaceParty& operator=(const TTethCpaceParty&) = delete;

    // Our public share Y = y * g.
    const QByteArray& Share() const { return share_; }
    // Takes the other party's share and derives the ISK over the transcript
    // of both shares and their associated data (ours as initiator when
    // initiator is true). False, and no key, when the share is not a valid
    // element, is the neutral element or repeats our own share.
    bool Finish(bool initiator, QByteArrayView ownAd, QByteArrayView theirShare, QByteArrayView theirAd);
    // 64 bytes once Finish succeeded.
    const QByteArray& Isk() const { return isk_; }

private:
    QByteArray sid_;
    QByteArray scalar_;
    QByteArray share_;
    QByteArray isk_;
};
