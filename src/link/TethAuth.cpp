#include "link/TethAuth.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QByteArray TethNonce()
{
    QByteArray nonce(kTethNonceSize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), kTethNonceSize / 4);
    return nonce;
}

static void AddPart(QMessageAuthenticationCode& mac, const QByteArray& part)
{
    // Length first, so that no two different tuples give the same input.
    const quint32 n = quint32(part.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    mac.addData(len, 4);
    mac.addData(part);
}

QByteArray TethProof(TethProver prover, const QString& password, const QByteArray& clientNonce,
                     const QByteArray& serverNonce, const QString& clientId, const QString& serverId)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password.toUtf8());
    AddPart(mac, prover == TethProver::Client ? QByteArrayLiteral("varnel-teth client proof 1")
                                              : QByteArrayLiteral("varnel-teth server proof 1"));
    AddPart(mac, clientNonce);
    AddPart(mac, serverNonce);
    AddPart(mac, clientId.toUtf8());
    AddPart(mac, serverId.toUtf8());
    return mac.result();
}

bool TethSameProof(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
