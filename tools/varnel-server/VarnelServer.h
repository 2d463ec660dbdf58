#pragma once
// The server side of the link: listens for stations, starts the version
// handshake when a station connects, answers card records, and writes the
// journal. A record it has already answered for the same station (a card
// sent again after a lost answer) is answered again but counted once. For
// tests it can answer with an error, late or not at all.

#include "ServerEvent.h"
#include "ServerJournal.h"
#include "link/TethAppProfile.h"
#include "link/TethManager.h"

#include <QObject>
#include <QSet>

enum class TAnswerMode { Normal, Error, None };

struct TServerOptions {
    QString name = QStringLiteral("Varnel Server");
    QString password;
    QString stationPassword = QStringLiteral("Palkov");
    QString managerText = QStringLiteral("Quillmark Chip Server");
    QString version = QStringLiteral("VN120AB");
    QString bind = QStringLiteral("127.0.0.1");
    quint16 discoveryPortBase = TTethManager::kDefaultDiscoveryPortBase;
    QString entries, courses, journal;
    TAnswerMode answer = TAnswerMode::Normal;
    // A slow server: each card's answer leaves this long after the card came.
    int answerDelayMs = 0;
    QString errorText = QStringLiteral("Karte wird nicht angenommen");
};

bool ParseAnswerMode(const QString& text, TAnswerMode& mode);
// Milliseconds, 0 to an hour.
bool ParseAnswerDelay(const QString& text, int& ms);

class TVarnelServer : public QObject {
    Q_OBJECT
public:
    explicit TVarnelServer(const TServerOptions& options, QObject* parent = nullptr);
    // Loads the lists, opens the journal and starts listening.
    bool Start(QString& error);
    // A control line from standard input: "answer normal|error|none",
    // "delay MS" (the answer delay) or "quit"; false when it is none of these.
    bool Command(const QString& line);

    TTethManager& Manager() { return manager_; }

private:
    void onConnected(const TTethProfileInfo& station);
    void onResource(const TTethProfileInfo& from, const TTethRemoteResource& resource);
    void answerCard(const TTethProfileInfo& from, const QString& hint, const QString& stationId, int code,
                    const QByteArray& record);
    void send(const TTethProfileInfo& to, const QString& hint, const QString& text, const QString& cardKey = {});
    // Cards answered before (station of the hint + record digest), also
    // from the journal of an earlier run.
    void loadAnsweredCards();
    void log(const QString& line);

    TServerOptions options_;
    TServerEvent event_;
    TServerJournal journal_;
    QSet<QString> answered_;
    TTethManager manager_;
    TTethAppProfile app_{&manager_};
};
