#pragma once
// A meddler for loopback tests: relays TCP connections to a target port,
// keeps every byte in both directions, can freeze or alter the traffic.

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// Relays one TCP connection to a target and keeps every byte in both directions.
class TcpRelay : public QObject {
public:
    explicit TcpRelay(quint16 targetPort);
    quint16 Port() const { return server_.serverPort(); }
    QByteArray Traffic() const { return up_ + down_; }
    // What the connecting side sent, and what the target sent.
    QByteArray Up() const { return up_; }
    QByteArray Down() const { return down_; }
    // Stops forwarding (the peers see silence, not a close).
    void Freeze() { frozen_ = true; }
    // Changes what the target sends before it is passed on (a meddler in the middle).
    std::function<QByteArray(const QByteArray&)> EditDown;

private:
    QTcpServer server_;
    quint16 target_;
    QByteArray up_, down_;
    bool frozen_ = false;
};

