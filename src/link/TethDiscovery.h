#pragma once
// Discovery over UDP. A searching manager sends a probe to every target on
// every port of the range; a listening manager that holds one of those ports
// answers the sender with its identifier, text, pairing port and version.
// The responder keeps no state per probe, so a flood of probes costs nothing
// but the answers; the search keeps at most a fixed number of managers.

#include "link/TethInfo.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QUdpSocket;

// Text that opens every discovery datagram, so stray traffic is ignored cheaply.
inline const QByteArray kTethDiscoveryMagic = QByteArrayLiteral("VNTETH1");
inline const QByteArray kTethLayerVersion = QByteArrayLiteral("2.0");

class TTethDiscoveryResponder : public QObject {
    Q_OBJECT
public:
    struct Identity {
        QString identifier;
        QString text;
        QString name;
        quint16 pairingPort = 0;
    };
    TTethDiscoveryResponder(QObject* parent, std::function<Identity()> identity);
    // Binds the first free port of base ... base + count - 1 on address.
    bool Bind(const QHostAddress& address, quint16 base, int count, QString* error);
    quint16 Port() const { return port_; }
    quint64 ProbesAnswered() const { return answered_; }

private:
    void onReadyRead();

    QUdpSocket* socket_ = nullptr;
    std::function<Identity()> identity_;
    quint16 port_ = 0;
    quint64 answered_ = 0;
};

// What a responder answers to a datagram: the announce, or nothing when the
// datagram is no probe it should answer.
QByteArray TethAnswerProbe(QByteArrayView datagram, const TTethDiscoveryResponder::Identity& me);
// The manager an announce names for the search with this nonce, reached at
// the sender's address; false when the datagram names none.
bool TethReadAnnounce(QByteArrayView datagram, const QByteArray& searchNonce, const QString& ownIdentifier,
                      const QHostAddress& sender, TTethManagerInfo& info);

class TTethDiscoverySearch : public QObject {
    Q_OBJECT
public:
    TTethDiscoverySearch(QObject* parent, const QString& ownIdentifier, int maxManagers);
    // Sends the probes and ends after timeoutMs with finished().
    void Start(const QList<QHostAddress>& targets, quint16 base, int count, int timeoutMs);

signals:
    void finished(const QList<TTethManagerInfo>& found);

private:
    void onReadyRead();

    QUdpSocket* socket_ = nullptr;
    QTimer timer_;
    QString ownIdentifier_;
    int maxManagers_;
    QByteArray searchNonce_;
    QList<TTethManagerInfo> found_;
};
