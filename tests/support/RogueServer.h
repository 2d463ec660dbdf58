#pragma once
// A server that does not know the event password but speaks the whole
// protocol: it answers discovery (under any identity it likes), takes a
// station's hello, sends a challenge built on its own guess of the password,
// keeps the station's proof and accepts it whatever it holds. Tests use it to
// show what such a peer gets, and that what it keeps lets no password guess
// be checked offline.

#include "link/TethDiscovery.h"
#include "link/TethWire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class RogueServer : public QObject {
public:
    struct Identity {
        QString id = QStringLiteral("{BAD0BAD0-0000-4000-8000-000000000BAD}");
        QString text = QStringLiteral("Quillmark Chip Server");
        QString name = QStringLiteral("rogue-host");
    };
    // What one station told the rogue.
    struct Transcript {
        QString clientId, clientText, clientName;
        QByteArray clientNonce, serverNonce;
        QByteArray serverScalar, serverShare; // the rogue's own
        QByteArray clientShare, clientTag;    // the station's proof
        QList<TethMessage> after;             // everything the station sent after its proof
    };

    RogueServer(quint16 discoveryPortBase, const Identity& identity, const QString& guess);
    quint16 PairingPort() const { return tcp_.serverPort(); }
    const QList<Transcript>& Transcripts() const { return transcripts_; }
    bool StationHungUp() const { return hungUp_; }

    // Whether what the rogue holds lets it compute the proof the station
    // would have sent had the password been `password`.
    bool CanCheck(const Transcript& t, const QString& password, const QString& clientPassword = QStringLiteral("Palkov")) const;
    // The check an offline guesser would run: that proof, computed with
    // everything the rogue holds, equals the one the station really sent.
    bool GuessMatches(const Transcript& t, const QString& password, const QString& clientPassword = QStringLiteral("Palkov")) const;

private:
    void onConnection(QTcpSocket* s);

    Identity identity_;
    QString guess_;
    QTcpServer tcp_;
    TTethDiscoveryResponder* responder_ = nullptr;
    QList<Transcript> transcripts_;
    bool hungUp_ = false;
};
