// `varnel-tool resend`: sends the cards of a station's journal that never got
// an answer, as the station would have, and writes the answers back into the
// journal. Each card keeps the hint it was read under, so the server knows a
// record it has answered before and does not count it twice.

#include "Subcommands.h"
#include "ToolOutput.h"

#include "station/CardJournal.h"
#include "station/StationLink.h"

#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <functional>

namespace {

struct JournalCard {
    QString id;
    qint32 chipNr = -1;
    int code = 0;
    QString hint;
    QByteArray record;
    QString station;
};

bool isAnswer(const QJsonObject& o)
{
    const QString event = o.value(QStringLiteral("event")).toString();
    return event == QLatin1String("answer") || event == QLatin1String("repeat");
}

// Ids answered in the other day files of the journal folder.
void answeredIn(const QDir& folder, const QString& except, QSet<QString>& answered)
{
    const QFileInfo self(except);
    for (const QFileInfo& fi : folder.entryInfoList({QStringLiteral("????-??-??.jsonl")}, QDir::Files)) {
        if (fi == self || fi.size() > 256LL * 1024 * 1024)
            continue;
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QJsonObject o = QJsonDocument::fromJson(f.readLine(1024 * 1024)).object();
            if (isAnswer(o))
                answered.insert(o.value(QStringLiteral("id")).toString());
        }
    }
}

// The cards of the journal that have a record and no answer, in journal order.
bool unansweredCards(const QString& path, QList<JournalCard>& out, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    constexpr qint64 kMaxJournal = 256LL * 1024 * 1024;
    if (f.size() > kMaxJournal) {
        error = QStringLiteral("%1: larger than 256 MiB").arg(path);
        return false;
    }
    QList<JournalCard> cards;
    QSet<QString> answered;
    // A card read just before midnight may have its answer in the next
    // day's file beside this one.
    answeredIn(QFileInfo(path).dir(), path, answered);
    while (!f.atEnd()) {
        const QByteArray line = f.readLine(1024 * 1024);
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString id = o.value(QStringLiteral("id")).toString();
        const QString event = o.value(QStringLiteral("event")).toString();
        if (id.isEmpty())
            continue;
        if (event == QLatin1String("card")) {
            JournalCard c;
            c.id = id;
            c.chipNr = o.value(QStringLiteral("ChipNr")).toInt(-1);
            c.code = o.value(QStringLiteral("code")).toInt();
            c.hint = o.value(QStringLiteral("hint")).toString();
            c.record = QByteArray::fromHex(o.value(QStringLiteral("record")).toString().toLatin1());
            c.station = o.value(QStringLiteral("station")).toString();
            if (o.value(QStringLiteral("valid")).toBool(true) && !c.record.isEmpty())
                cards << c;
        } else if (isAnswer(o)) {
            answered.insert(id);
        }
    }
    for (const JournalCard& c : cards)
        if (!answered.contains(c.id))
            out << c;
    return true;
}

// Runs the event loop until done() holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

int runResend(const QStringList& args)
{
    Cli::Parser p(QStringLiteral("varnel-tool resend"),
                  QStringLiteral("Sends the cards of a station's journal that never got an answer to the server, as "
                                 "the station would have, and writes the answers into the journal. One JSON line per "
                                 "card; exit code 1 when a card is still unanswered."));
    p.addOptions({
        {QStringLiteral("journal"), QStringLiteral("The station's journal file (JSON lines; required)."), QStringLiteral("FILE")},
        {QStringLiteral("password"), QStringLiteral("The event password (required)."), QStringLiteral("PW")},
        {QStringLiteral("discovery"), QStringLiteral("IPv4 addresses to search instead of the local networks."),
         QStringLiteral("ADDR[,ADDR]")},
        {QStringLiteral("discovery-port-base"), QStringLiteral("First of the 20 UDP discovery ports (1..65515)."),
         QStringLiteral("PORT"), QString::number(TTethManager::kDefaultDiscoveryPortBase)},
        {QStringLiteral("name"), QStringLiteral("Station name for the handshake. Default: the journal's."),
         QStringLiteral("TEXT")},
        {QStringLiteral("answer-timeout-ms"), QStringLiteral("How long to wait for each answer, in ms."),
         QStringLiteral("MS"), QStringLiteral("15000")},
    });
    if (const auto done = p.Run(args))
        return *done;
    if (!p.isSet(QStringLiteral("journal")) || !p.isSet(QStringLiteral("password")))
        return p.UsageError(QStringLiteral("--journal FILE and --password PW are required"));
    TStationLinkOptions o;
    o.DiscoveryTimeoutMs = 2000;
    o.ConnectDelayMs = 200;
    if (p.isSet(QStringLiteral("discovery"))) {
        QList<QHostAddress> targets;
        o.DiscoveryTargets = p.value(QStringLiteral("discovery"));
        if (!TTethManager::ParseDiscoveryTargets(o.DiscoveryTargets, targets))
            return p.UsageError(QStringLiteral("--discovery: not an address list"));
    }
    if (p.isSet(QStringLiteral("discovery-port-base"))) {
        const auto base = p.Int(QStringLiteral("discovery-port-base"), 1, 65535 - TTethManager::kDiscoveryPortCount);
        if (!base)
            return Cli::kUsage;
        o.DiscoveryPortBase = quint16(*base);
    }
    const auto answerTimeoutMs = p.Int(QStringLiteral("answer-timeout-ms"), 1, 3600000);
    if (!answerTimeoutMs)
        return Cli::kUsage;
    const int answerTimeout = int(*answerTimeoutMs);

    const QString journal = p.value(QStringLiteral("journal"));
    QList<JournalCard> cards;
    QString error;
    if (!unansweredCards(journal, cards, error)) {
        PrintErrorLine(2, error);
        return p.Failure(error);
    }
    if (cards.isEmpty()) {
        Cli::PrintError(p.Command(), QStringLiteral("no unanswered card in %1").arg(journal));
        return 0;
    }

    QString station = p.value(QStringLiteral("name"));
    if (station.isEmpty())
        station = cards.first().station;
    if (station.isEmpty())
        station = QStringLiteral("varnel-tool");

    TStationLink link(o);
    link.SetCredentials(station, p.value(QStringLiteral("password")));
    QString failure;
    bool ready = false, lost = false;
    QObject::connect(&link, &IStationServerLink::HandshakeDone, [&] { ready = true; });
    QObject::connect(&link, &IStationServerLink::ErrorMessage, [&](const QString& t) { failure = t; });
    QObject::connect(&link, &IStationServerLink::VersionRefused, [&] { failure = QStringLiteral("server version refused"); });
    QObject::connect(&link, &IStationServerLink::ChooseServer, [&](const QStringList& servers) {
        failure = servers.isEmpty() ? QStringLiteral("no server found")
                                    : QStringLiteral("%1 servers found; name one with --discovery").arg(servers.size());
    });
    QObject::connect(&link, &IStationServerLink::ServerLost, [&] { lost = true; });
    if (!link.StartServerSearch()) {
        PrintErrorLine(2, failure.isEmpty() ? QStringLiteral("no search possible") : failure);
        return p.Failure(failure.isEmpty() ? QStringLiteral("no search possible") : failure);
    }
    if (!waitFor([&] { return ready || !failure.isEmpty(); }, 30000) || !ready) {
        PrintErrorLine(2, failure.isEmpty() ? QStringLiteral("no server answered") : failure);
        return p.Failure(failure.isEmpty() ? QStringLiteral("no server answered") : failure);
    }

    int unanswered = 0;
    for (const JournalCard& c : cards) {
        QJsonObject out{{"id", c.id}, {"ChipNr", c.chipNr}};
        enum { Waiting, Answered, Refused, Unmatched } outcome = Waiting;
        QString text;
        const auto a = QObject::connect(&link, &IStationServerLink::CardAnswer, [&](const QString&, const QString& v) {
            outcome = Answered;
            text = v;
        });
        const auto e = QObject::connect(&link, &IStationServerLink::ErrorAnswer, [&](const QString&, const QString& v) {
            outcome = Refused;
            text = v;
        });
        const auto u = QObject::connect(&link, &IStationServerLink::UnmatchedAnswer,
                                        [&](const QString&, const QString&, const QString& v) {
                                            outcome = Unmatched;
                                            text = v;
                                        });
        try {
            if (lost)
                throw std::runtime_error("server lost");
            link.SendRecordWithHint(c.hint.isEmpty() ? link.CardHint(c.code) : c.hint, c.record);
            waitFor([&] { return outcome != Waiting || lost; }, answerTimeout);
        } catch (...) {
        }
        QObject::disconnect(a);
        QObject::disconnect(e);
        QObject::disconnect(u);

        QJsonObject line{{"id", c.id}, {"resent", true}};
        switch (outcome) {
        case Answered:
            out.insert(QStringLiteral("answer"), text);
            line.insert(QStringLiteral("event"), QStringLiteral("answer"));
            line.insert(QStringLiteral("text"), text);
            break;
        case Refused:
            out.insert(QStringLiteral("error"), text);
            line.insert(QStringLiteral("event"), QStringLiteral("error answer"));
            line.insert(QStringLiteral("text"), text);
            break;
        case Unmatched:
            out.insert(QStringLiteral("error"), QStringLiteral("answer matches no card: ") + text);
            break;
        case Waiting:
            out.insert(QStringLiteral("error"), lost ? QStringLiteral("server lost") : QStringLiteral("no answer"));
            break;
        }
        if (outcome != Answered)
            ++unanswered;
        if (line.contains(QStringLiteral("event")) && !TCardJournal::AppendToFile(journal, line, &error)) {
            out.insert(QStringLiteral("journal"), error);
            ++unanswered;
        }
        PrintJsonLine(out);
    }
    return unanswered == 0 ? 0 : 1;
}

const SubcommandRegistration reg(QStringLiteral("resend"),
                                 QStringLiteral("send a station journal's unanswered cards to the server"), &runResend);

} // namespace
