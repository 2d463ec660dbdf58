#pragma once
// Proofs of a shared password for pairing. Each side sends a fresh random
// nonce; a proof is an HMAC-SHA-256 keyed with the password over both nonces,
// both manager identifiers and a label saying who proves. The password itself
// never travels, and a proof is worthless for any other pairing.

#include <QByteArray>
#include <QString>

constexpr int kTethNonceSize = 32;

enum class TethProver { Client, Server };

QByteArray TethNonce();

QByteArray TethProof(TethProver prover, const QString& password, const QByteArray& clientNonce,
                     const QByteArray& serverNonce, const QString& clientId, const QString& serverId);

// Compares in time independent of where the first difference lies.
bool TethSameProof(const QByteArray& a, const QByteArray& b);
