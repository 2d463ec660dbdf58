#pragma once
// Loopback helpers for the link tests: waiting on the event loop, a port range
// per test, and a TCP relay that records and can freeze the traffic.

#include "link/TethAppProfile.h"
#include "link/TethManager.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Runs the event loop until pred holds or timeoutMs passed; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000);
// Lets the event loop run for ms.
void Spin(int ms);
// A discovery port base that no other test of this process uses and that is
// unlikely to meet one of a parallel test process.
quint16 TestPortBase();

// A listening "server" manager with one profile, and a station manager with
// one profile, wired to the same port range on 127.0.0.1.
struct LinkPair {
    LinkPair(const QString& serverPassword = QStringLiteral("Zentrale-77"),
             const QString& serverPresents = QStringLiteral("Palkov"),
             const QString& stationPresents = QStringLiteral("Zentrale-77"));

    // Discovers, pairs with every manager found and waits for the profiles.
    bool PairAll();
    // PairAll, then connects the station profile to the server profile.
    bool ConnectAll();

    quint16 base;
    TTethManager server;
    TTethAppProfile serverApp{&server};
    TTethManager station;
    TTethAppProfile stationApp{&station};

    QStringList serverAuthErrors, stationAuthErrors;
    int stationProfileEnds = 0;
    QList<TTethProfileInfo> serverConnects, stationConnects, serverDisconnects, stationDisconnects;
    QList<TTethRemoteResource> serverGot, stationGot;
};

// Relays one TCP connection to a target and keeps every byte in both directions.
class TcpRelay : public QObject {
public:
    explicit TcpRelay(quint16 targetPort);
    quint16 Port() const { return server_.serverPort(); }
    QByteArray Traffic() const { return up_ + down_; }
    // What the connecting side sent.
    QByteArray Up() const { return up_; }
    // Stops forwarding (the peers see silence, not a close).
    void Freeze() { frozen_ = true; }

private:
    QTcpServer server_;
    quint16 target_;
    QByteArray up_, down_;
    bool frozen_ = false;
};

// A frame as the tethering layer puts it on the wire.
QByteArray RawFrame(quint8 type, const QList<QByteArray>& fields);
