#pragma once
// One TCP connection between two managers: framing, the pairing handshake,
// keep-alive and timeouts. Before pairing completes only the handshake
// messages are accepted; anything else, and any malformed or oversized frame,
// closes the connection. The session reports to its manager by direct calls
// on the UI thread and deletes itself later once closed.

#include "link/TethInfo.h"
#include "link/TethWire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;
class TTethManager;

// Timing of every session of a manager; tests shorten them.
struct TTethTimings {
    int keepAliveMs = 2000;   // a ping after this much silence on our side
    int deadPeerMs = 8000;    // the peer is gone after this much silence on its side
    int readTimeoutMs = 5000; // a frame that has begun must be complete within this
    int pairingMs = 10000;    // connect plus handshake must be done within this
    int tickMs = 500;
    qsizetype maxPendingWrite = 1024 * 1024; // unsent bytes before we give up on the peer
};

class TTethSession : public QObject {
    Q_OBJECT
public:
    enum class Role { Client, Server };
    enum class State { Connecting, AwaitHello, AwaitChallenge, AwaitProof, AwaitAccept, AwaitProfiles, Paired, Closed };

    // Client side: connects to host:port and pairs with the manager expected there.
    TTethSession(TTethManager& manager, const QString& host, quint16 port, const QString& expectedIdentifier);
    // Server side: takes over an accepted socket and waits for the client's hello.
    TTethSession(TTethManager& manager, QTcpSocket* accepted);
    ~TTethSession() override;

    Role role() const { return role_; }
    State state() const { return state_; }
    bool isPaired() const { return state_ == State::Paired; }
    bool isClosed() const { return state_ == State::Closed; }
    // The other side's manager, known once the handshake has named it.
    const TTethManagerInfo& remote() const { return remote_; }
    QString remoteIdentifier() const { return remote_.ManagerIdentifier; }
    // Address and port of the peer as "address$port".
    QString peerConnection() const;
    // Whether pairing failed on a password proof (either direction).
    bool authFailed() const { return authFailed_; }

    bool send(TethMsg type, const QList<QByteArray>& fields);
    // Ends the connection; the manager hears of it once (unless quiet).
    void close(const QString& reason, bool quiet = false);

private:
    template <class F>
    void RunSafely(F&& body);
    void setUp();
    void onConnected();
    void onReadyRead();
    void onTick();
    void handle(const TethMessage& m);
    void handleHandshake(const TethMessage& m);
    bool takeRemote(const TethMessage& m, int idField);
    void failAuth(const QString& why, bool tellPeer);
    void protocolError(const QString& why);

    TTethManager& manager_;
    Role role_;
    State state_;
    QTcpSocket* socket_ = nullptr;
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 lastRx_ = 0;
    qint64 lastTx_ = 0;
    qint64 partialSince_ = -1;
    TethFrameReader reader_;
    bool processing_ = false;
    bool authFailed_ = false;
    QString expectedId_;
    QString host_;
    quint16 port_ = 0;
    QString peer_;
    QByteArray clientNonce_;
    QByteArray serverNonce_;
    TTethManagerInfo remote_;
};
