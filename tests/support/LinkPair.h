#pragma once
// Two tethering managers wired together on 127.0.0.1, and a raw peer that
// plays the client's side of the protocol by hand.

#include "link/TethAppProfile.h"
#include "link/TethManager.h"
#include "link/TethSeal.h"
#include "link/TethWire.h"
#include "support/EventWait.h"
#include "support/Ports.h"
#include "support/TcpRelay.h"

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

// Searches, one round after another, until `enough` holds for what the
// manager has found: on a loaded machine an answer can come after its round.
// True when it held before timeoutMs.
bool DiscoverUntil(TTethManager& manager, const std::function<bool()>& enough, int timeoutMs = 20000);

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
    // The server as discovery announces it, reached at another port (a relay's).
    TTethManagerInfo ServerAt(quint16 port) const;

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

// A raw socket to a manager's pairing port that plays the client's side of
// the protocol by hand: pairing with the published construction, then
// sealed frames. Closed() tells whether the manager hung up.
struct RawPeer {
    explicit RawPeer(quint16 port);
    bool Closed(int timeoutMs = 15000);
    // The whole pairing; true when accepted. The client presents
    // serverPassword; the server must present clientPassword.
    bool Pair(const QString& serverPassword, const QString& id = QStringLiteral("{0BADC0DE-0000-0000-0000-000000000001}"),
              const QString& clientPassword = QStringLiteral("Palkov"));
    // Pair, then this side's profile connected to the server's app profile
    // (`from` and `to` are their identifiers).
    bool PairAndConnect(LinkPair& link);
    // The next frame as it came, sealed or not.
    bool Read(TethMessage& m);
    // The next sealed message other than a ping, opened.
    bool ReadSealed(TethMessage& m);
    // A message sealed as the next one of this side.
    QByteArray SealedFrame(TethMsg type, const QList<QByteArray>& fields);
    void SendSealed(TethMsg type, const QList<QByteArray>& fields) { socket.write(SealedFrame(type, fields)); }

    QTcpSocket socket;
    TethFrameReader reader;
    TTethSealedChannel channel;
    TTethProfileInfo myProfile;
    // What pairing saw: the challenge and what we answered.
    TethMessage challenge, proof;
    QByteArray from, to;
};

// A frame as the tethering layer puts it on the wire.
QByteArray RawFrame(quint8 type, const QList<QByteArray>& fields);
