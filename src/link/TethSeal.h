#pragma once
// The traffic of a paired connection: every message sealed with an AEAD
// (ChaCha20-Poly1305) under a key per direction, the nonce being a counter
// per direction that both sides keep. Nothing of the counter travels: a
// frame that was altered, dropped, repeated or put out of order fails to
// open, and the connection ends.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class TTethSealedChannel {
public:
    static constexpr int kOverhead = 16; // the authentication tag

    ~TTethSealedChannel();

    void Start(const QByteArray& sendKey, const QByteArray& receiveKey);
    bool Active() const { return !sendKey_.isEmpty(); }

    // The next outgoing message; empty when the channel is not active or
    // its counter is used up.
    QByteArray Seal(QByteArrayView plain);
    // The next incoming message; nullopt when it is not exactly the next one
    // the peer sealed with its key.
    std::optional<QByteArray> Open(QByteArrayView sealed);

    quint64 Sent() const { return sent_; }
    quint64 Received() const { return received_; }

private:
    QByteArray sendKey_;
    QByteArray receiveKey_;
    quint64 sent_ = 0;
    quint64 received_ = 0;
};
