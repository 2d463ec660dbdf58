#pragma once
// One TCP connection between two managers: framing, the pairing handshake,
// keep-alive and timeouts. Pairing is a password-authenticated key exchange
// with a confirmation each way; from then on every frame is sealed (see
// TethSeal.h). Before pairing completes only the handshake messages are
// accepted; anything else, any malformed, oversized or unsealed frame and any
// frame that fails to open closes the connection. The session reports to its
// manager by direct calls on the UI thread and deletes itself later once
// closed. It hands on at most a few frames per event-loop turn, so that a
// flood from the peer never starves the rest of the program.

#include "link/TethInfo.h"
#include "link/TethSeal.h"
#include "link/TethWire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QTcpSocket;
class TTethManager;
class TTethCpaceParty;

// Timing of every session of a manager; tests shorten them.
struct TTethTimings {
    int keepAliveMs = 2000;   // a ping after this much silence on our side
    int deadPeerMs = 8000;    // the peer is gone after this much silence on its side
    int readTimeoutMs = 5000; // a frame that has begun must be complete within this
    int pairingMs = 10000;    // connect plus handshake must be done within this
    int handshakeMs = 3000;   // the same for a peer that connected to us
    int tickMs = 500;
    qsizetype maxPendingWrite = 1024 * 1024; // unsent bytes before we give up on the peer
    // Failed pairings from one address double the wait for its next one.
    int backoffBaseMs = 250;
    int backoffMaxMs = 30000;
};

class TTethSession : public QObject {
    Q_OBJECT
public:
    enum class Role { Client, Server };
    enum class State { Connecting, AwaitHello, HelloHeld, AwaitChallenge, AwaitProof, AwaitAccept, AwaitProfiles, Paired, Closed };
    // Frames handed on per event-loop turn before the session yields.
    static constexpr int kFramesPerTurn = 4;

    // Client side: connects to host:port and pairs with the manager that
    // discovery announced there (its identifier, text and name).
    TTethSession(TTethManager& manager, const QString& host, quint16 port, const TTethManagerInfo& expected);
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
    // The peer's address alone.
    QString peerAddress() const { return peerAddress_; }
    // Whether pairing failed on a password proof (either direction).
    bool authFailed() const { return authFailed_; }
    // Whether the peer has sent anything yet.
    bool heardFromPeer() const { return heard_; }
    qint64 ageMs() const { return clock_.elapsed(); }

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
    void receive(const TethMessage& m);
    void handle(const TethMessage& m);
    void handleHandshake(const TethMessage& m);
    void answerHello();
    void takeChallenge(const TethMessage& m);
    void takeProof(const TethMessage& m);
    void takeAccept(const TethMessage& m);
    bool takeRemote(const TethMessage& m, int idField);
    void failAuth(const QString& why, bool tellPeer);
    void protocolError(const QString& why);
    void forgetSecrets();

    TTethManager& manager_;
    Role role_;
    State state_;
    QTcpSocket* socket_ = nullptr;
    QTimer tick_;
    QTimer nextTurn_;
    QElapsedTimer clock_;
    qint64 lastRx_ = 0;
    qint64 lastTx_ = 0;
    qint64 partialSince_ = -1;
    TethFrameReader reader_;
    bool processing_ = false;
    bool authFailed_ = false;
    bool heard_ = false;
    TTethManagerInfo expected_;
    QString host_;
    quint16 port_ = 0;
    QString peer_;
    QString peerAddress_;
    QByteArray clientNonce_;
    QByteArray serverNonce_;
    QByteArray sid_;
    std::unique_ptr<TTethCpaceParty> cpace_;
    QByteArray peerTag_;     // the confirmation the peer must send
    QByteArray sendKey_, receiveKey_; // until the peer's confirmation opens the channel
    TTethSealedChannel channel_;
    TTethManagerInfo remote_;
};
