/*
 * Runs the result server. TTethManager handles discovery and pairing, TTethAppProfile carries the
 * messages, and each station message arrives in onResource. Card records are decoded, evaluated by
 * TServerEvent and answered according to the current answer mode and delay, which Command can
 * change while running. Every step is written to the journal. On start, the keys of cards already
 * answered with a successful send are read back from it, so a resent record is marked as a repeat.
 */
#include "VarnelServer.h"

#include "link/TethText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTimer>
#include <QFile>
#include <QJsonDocument>
#include <QHostAddress>
#include <QJsonObject>
#include <cstdio>

bool ParseAnswerDelay(const QString& text, int& ms)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    // An hour covers any test; beyond it is a typing error.
    if (!ok || v < 0 || v > 3600000)
        return false;
    ms = v;
    return true;
}

bool ParseAnswerMode(const QString& text, TAnswerMode& mode)
{
    if (text == QLatin1String("normal"))
        mode = TAnswerMode::Normal;
    else if (text == QLatin1String("error"))
        mode = TAnswerMode::Error;
    else if (text == QLatin1String("none"))
        mode = TAnswerMode::None;
    else
        return false;
    return true;
}

TVarnelServer::TVarnelServer(const TServerOptions& options, QObject* parent) : QObject(parent), options_(options)
{
    manager_.SetText(options_.managerText);
    manager_.SetPassword(options_.password);
    manager_.SetDiscoveryPortBase(options_.discoveryPortBase);
    // Requests for a manager password are answered with the configured station password, whichever
    // manager asks.
    manager_.OnRequestManagerPassword = [this](const QString&, QString& pw) { pw = options_.stationPassword; };
    app_.SetText(options_.managerText);
    app_.SetGroup(kTethStationGroup);

    connect(&manager_, &TTethManager::OnLog, this, &TVarnelServer::log);
    connect(&manager_, &TTethManager::OnAuthErrorFromRemote, this, [this](const QString& id) {
        journal_.Write(QStringLiteral("error"), {{"text", "pairing refused"}, {"manager", id}});
    });
    connect(&manager_, &TTethManager::OnPairingBackoff, this, [this](const QString& address, int failures, qint64 wait) {
        journal_.Write(QStringLiteral("backoff"), {{"address", address}, {"failures", failures}, {"waitMs", wait}});
    });
    connect(&manager_, &TTethManager::OnPaired, this, [this](const TTethManagerInfo& m) {
        journal_.Write(QStringLiteral("paired"), {{"manager", m.ManagerIdentifier}, {"address", m.ConnectionString}});
    });
    connect(&app_, &TTethAppProfile::OnAfterConnectProfile, this, &TVarnelServer::onConnected);
    connect(&app_, &TTethAppProfile::OnDisconnect, this, [this](const TTethProfileInfo& p) {
        journal_.Write(QStringLiteral("disconnect"), {{"profile", p.ProfileIdentifier}});
    });
    connect(&app_, &TTethAppProfile::OnResourceReceived, this, &TVarnelServer::onResource);
}

bool TVarnelServer::Start(QString& error)
{
    // Empty paths skip loading, which leaves no entries, so every card is answered as unknown with
    // status 99.
    if (!options_.entries.isEmpty() && !event_.LoadEntries(options_.entries, error))
        return false;
    if (!options_.courses.isEmpty() && !event_.LoadCourses(options_.courses, error))
        return false;
    // The old journal is read before Open appends to it, so answered keys survive a restart.
    loadAnsweredCards();
    if (!journal_.Open(options_.journal, error))
        return false;
    QHostAddress bind;
    // --bind must be a literal address.
    if (!bind.setAddress(options_.bind)) {
        error = QStringLiteral("--bind: not an address: %1").arg(options_.bind);
        return false;
    }
    if (!manager_.Listen(bind, &error))
        return false;
    journal_.Write(QStringLiteral("listen"), {{"discoveryPort", manager_.DiscoveryPort()},
                                               {"pairingPort", manager_.PairingPort()},
                                               {"manager", manager_.Identifier()},
                                               {"profile", app_.Identifier()}});
    return true;
}

bool TVarnelServer::Command(const QString& line)
{
    // simplified() collapses runs of whitespace, so "answer   none" parses as two words.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    TAnswerMode mode;
    if (words.size() == 2 && words[0] == QLatin1String("answer") && ParseAnswerMode(words[1], mode)) {
        options_.answer = mode;
        log(QStringLiteral("answer mode: %1").arg(words[1]));
        return true;
    }
    if (words.size() == 2 && words[0] == QLatin1String("delay") && ParseAnswerDelay(words[1], options_.answerDelayMs)) {
        log(QStringLiteral("answer delay: %1 ms").arg(options_.answerDelayMs));
        return true;
    }
    if (words == QStringList{QStringLiteral("quit")}) {
        QCoreApplication::quit();
        return true;
    }
    // An empty line is ignored quietly; any other unknown text is logged, cut to 80 characters.
    if (!words.isEmpty())
        log(QStringLiteral("unknown command: %1 (use \"answer normal|error|none\", \"delay MS\" or \"quit\")").arg(line.left(80)));
    return false;
}

void TVarnelServer::onConnected(const TTethProfileInfo& station)
{
    // The journal gets the first allowed connection's address, or an empty string when the list is
    // empty.
    const QString address = station.AllowedConnections.value(0).Connection;
    journal_.Write(QStringLiteral("connect"), {{"profile", station.ProfileIdentifier},
                                               {"manager", station.ManagerIdentifier},
                                               {"text", station.ProfileText},
                                               {"address", address}});
    // The server opens the conversation with its version and name.
    send(station, TethBuildHint(app_.Identifier(), TethCodeHandshake), TethJoinFields(options_.version, options_.name));
}

void TVarnelServer::send(const TTethProfileInfo& to, const QString& hint, const QString& text, const QString& cardKey)
{
    // answered_ gets the key only when SendString reported success, so after a failed send the
    // same record counts as new next time.
    const bool sent = app_.SendString(to, hint, text);
    QJsonObject fields{{"hint", hint}, {"text", text}, {"sent", sent}};
    if (!cardKey.isEmpty()) {
        fields.insert(QStringLiteral("key"), cardKey);
        if (sent)
            answered_.insert(cardKey);
    }
    journal_.Write(QStringLiteral("answer"), fields);
}

void TVarnelServer::loadAnsweredCards()
{
    QFile f(options_.journal);
    // No journal path, or a file that does not open yet, means there are no earlier answers.
    if (options_.journal.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    // Bounded: a journal of a whole event is far smaller.
    constexpr qint64 kMaxJournal = 256LL * 1024 * 1024;
    qint64 read = 0;
    while (!f.atEnd() && read < kMaxJournal) {
        // readLine caps each read at 1 MiB. A longer line comes back in pieces that do not parse
        // and are ignored, though their bytes still count toward the 256 MiB cap.
        const QByteArray line = f.readLine(1024 * 1024);
        read += line.size();
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString key = o.value(QStringLiteral("key")).toString();
        // Only "answer" lines with a key and "sent": true count, matching what send itself adds to
        // answered_.
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("answer") && !key.isEmpty()
            && o.value(QStringLiteral("sent")).toBool())
            answered_.insert(key);
    }
}

void TVarnelServer::onResource(const TTethProfileInfo& from, const TTethRemoteResource& resource)
{
    QString stationId;
    int code = -1;
    // An unparsable hint is journaled, cut to 200 characters, and the message is dropped without
    // any reply.
    if (!TethParseHint(resource.Hint, stationId, code)) {
        journal_.Write(QStringLiteral("error"), {{"text", "invalid hint"}, {"hint", resource.Hint.left(200)}});
        return;
    }
    switch (code) {
    case TethCodeHandshake: {
        QString version, name;
        // Handshake text is cut to 1000 characters before it is split into version and name.
        TethSplitFields(resource.AsString().left(1000), version, name);
        journal_.Write(QStringLiteral("handshake"), {{"version", version}, {"name", name}, {"profile", from.ProfileIdentifier}});
        return;
    }
    case TethCodeSICard:
    case TethCodeEmitCard:
        answerCard(from, resource.Hint, stationId, code, resource.AsStream());
        return;
    default:
        journal_.Write(QStringLiteral("error"), {{"text", "unknown message code"}, {"hint", resource.Hint.left(200)}});
    }
}

void TVarnelServer::answerCard(const TTethProfileInfo& from, const QString& hint, const QString& stationId, int code,
                               const QByteArray& record)
{
    QString error;
    const auto card = DecodeCardRecord(code, record, error);
    if (!card) {
        journal_.Write(QStringLiteral("error"), {{"text", error}, {"hint", hint}, {"size", int(record.size())}});
        // A record that does not decode gets an error message back to the station, whatever the
        // answer mode.
        send(from, TethBuildHint(stationId, TethCodeError), error);
        return;
    }
    // The same record from the same station: a card whose answer was lost.
    const QString key = stationId + QLatin1Char(':')
                        + QString::fromLatin1(QCryptographicHash::hash(record, QCryptographicHash::Sha256).toHex());
    const bool repeat = answered_.contains(key);
    QJsonObject fields{{"code", code}, {"ChipNr", card->ChipNr}, {"size", int(record.size())},
                       {"station", from.ProfileIdentifier}, {"key", key}};
    // A repeat is only marked in the journal; the card is evaluated and answered again.
    if (repeat)
        fields.insert(QStringLiteral("repeat"), true);
    journal_.Write(QStringLiteral("card"), fields);
    QString answerHint, text, answerKey;
    switch (options_.answer) {
    case TAnswerMode::None:
        // In mode None the card is journaled but nothing is sent back.
        return;
    case TAnswerMode::Error:
        answerHint = TethBuildHint(stationId, TethCodeError);
        // Error answers carry no key, so they never mark a card as answered.
        text = options_.errorText;
        break;
    case TAnswerMode::Normal:
        // A normal answer reuses the station's own hint.
        answerHint = hint;
        text = event_.Answer(*card);
        answerKey = key;
        break;
    }
    if (options_.answerDelayMs <= 0) {
        send(from, answerHint, text, answerKey);
        return;
    }
    // The link stays served meanwhile (keep-alive, other stations).
    QTimer::singleShot(options_.answerDelayMs, this,
                       [this, from, answerHint, text, answerKey] { send(from, answerHint, text, answerKey); });
}

void TVarnelServer::log(const QString& line)
{
    // stderr is flushed at each line so the log keeps pace with the journal.
    std::fprintf(stderr, "varnel-server: %s\n", qPrintable(line));
    std::fflush(stderr);
}
