// From a read card to the acknowledged answer: the card notification, the
// journal, sending, the server's answer, error answers, a lost server and the
// driver's errors.

#include "station/CardWorkflow.h"

#include "chip/emit/EmitControlCard.h"
#include "chip/emit/EmitTreiber.h"
#include "chip/si/SiControlCard.h"
#include "i18n/Translate.h"
#include "link/TethText.h"
#include "platform/CaughtException.h"
#include "platform/ChipComPort.h"
#include "platform/MessageDlg.h"
#include "platform/SilentAbort.h"
#include "station/TimeOfDay.h"

#include <QJsonArray>
#include <QTimer>

namespace {

const QString kNoServer = QStringLiteral("*** Kein Varnel Server verbunden!");
const QString kFaulty = QStringLiteral("Fehlerhafter Chip.\\\\nLesen Sie diesen Chip noch einmal!");

} // namespace

QByteArray TCardWorkflow::ProductRecord(const TBaseControlCard& card)
{
    if (auto* si = dynamic_cast<const TSIControlCard*>(&card))
        return si->WriteToRec();
    if (auto* ecard = dynamic_cast<const TEmitControlCard*>(&card))
        return ecard->WriteToRec();
    return {};
}

TCardWorkflow::TCardWorkflow(QObject* parent) : QObject(parent), WriteRecord(ProductRecord) {}

TCardWorkflow::~TCardWorkflow() = default;

void TCardWorkflow::SetLink(IStationServerLink* link)
{
    if (link_)
        disconnect(link_, nullptr, this, nullptr);
    link_ = link;
    if (!link)
        return;
    connect(link, &IStationServerLink::CardAnswer, this,
            [this](const QString& hint, const QString& value) { RunQuietly([&] { onCardAnswer(hint, value); }); });
    connect(link, &IStationServerLink::ErrorAnswer, this,
            [this](const QString& hint, const QString& value) { RunQuietly([&] { onErrorAnswer(hint, value); }); });
    connect(link, &IStationServerLink::UnmatchedAnswer, this,
            [this](const QString& expected, const QString& hint, const QString& value) {
                RunQuietly([&] { onUnmatchedAnswer(expected, hint, value); });
            });
    connect(link, &IStationServerLink::ServerLost, this, [this] { RunQuietly([this] { onServerLost(); }); });
}

QString TCardWorkflow::timeOfDay()
{
    return StationTimeOfDay();
}

void TCardWorkflow::showLed(TChipLEDSTatus state)
{
    if (!driver_)
        return;
    // A closed port is never shown as ready or busy.
    if (state != ChipLSClosed && !(driver_->ComPort && driver_->ComPort->Active()))
        state = ChipLSClosed;
    driver_->ShowLED(state);
}

void TCardWorkflow::journalWrite(QJsonObject line)
{
    QString error;
    if (journal_.Append(std::move(line), &error)) {
        journalFailing_ = false;
        return;
    }
    if (journalFailing_)
        return;
    journalFailing_ = true;
    const QString text = Translate(QStringLiteral("Journal kann nicht geschrieben werden:")) + QLatin1Char(' ') + error;
    emit TethLog(QStringLiteral("*** ") + text);
    emit JournalError(text);
}

void TCardWorkflow::journalOutcome(const QString& id, const QString& event, QJsonObject fields)
{
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("event"), event);
    journalWrite(std::move(fields));
}

void TCardWorkflow::takeCards()
{
    if (!driver_)
        return;
    const auto cards = std::exchange(driver_->ControlcardListe, {});
    for (const std::shared_ptr<TBaseControlCard>& card : cards) {
        Card c;
        c.id = TCardJournal::NewId();
        c.chipNr = card ? card->ChipNr : -1;
        c.code = IsEmit ? TethCodeEmitCard : TethCodeSICard;
        c.valid = card && card->IsValid();
        if (card) {
            try {
                c.record = WriteRecord(*card);
            } catch (...) {
                // Journaled and queued without a record; sending it then fails.
                c.record.clear();
                emit TethLog(QStringLiteral("*** Card %1: no record: %2").arg(c.chipNr).arg(CaughtExceptionText()));
            }
        }
        if (link_)
            c.hint = link_->CardHint(c.code);
        journalWrite({{"id", c.id},
                      {"event", "card"},
                      {"system", IsEmit ? "Emit" : "SI"},
                      {"code", c.code},
                      {"ChipNr", c.chipNr},
                      {"valid", c.valid},
                      {"station", StationName},
                      {"hint", c.hint},
                      {"record", QString::fromLatin1(c.record.toHex())}});
        queue_.enqueue(std::move(c));
    }
}

void TCardWorkflow::WMChipRead()
{
    if (!driver_)
        return;
    takeCards();
    if (IsChipReading)
        return;
    driver_->ShowLED(ChipLSBusy);
    processQueue();
}

void TCardWorkflow::processQueue()
{
    queueScheduled_ = false;
    do
        ProcessControlCard();
    while (!IsChipReading && !queue_.isEmpty());
}

void TCardWorkflow::scheduleQueue()
{
    if (queueScheduled_ || queue_.isEmpty())
        return;
    queueScheduled_ = true;
    // After the running handler: the link clears its outstanding hint when
    // the handler that delivered an answer returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (queueScheduled_ && !IsChipReading)
                RunQuietly([this] { processQueue(); });
            queueScheduled_ = false;
        },
        Qt::QueuedConnection);
}

void TCardWorkflow::ProcessControlCard()
{
    takeCards();
    if (!link_ || !link_->ServerConnected()) {
        emit TethLog(kNoServer);
        emit Fehler(kNoServer);
        // Read without a server: kept in the journal, not acknowledged.
        while (!queue_.isEmpty())
            journalOutcome(queue_.dequeue().id, QStringLiteral("unanswered"), {{"reason", "no server"}});
        showLed(ChipLSReady);
        return;
    }
    if (queue_.isEmpty()) {
        showLed(ChipLSReady);
        return;
    }
    showLed(ChipLSBusy);
    IsChipReading = true;
    Card c = queue_.dequeue();
    QString reason = QStringLiteral("faulty card");
    if (c.valid && !c.record.isEmpty()) {
        if (c.chipNr == LetzteChipNr && LetzterChipOK) {
            // Answered already: only acknowledge it to the station again.
            IsChipReading = false;
            journalOutcome(c.id, QStringLiteral("repeat"));
            signalStation();
            showLed(ChipLSReady);
            return;
        }
        LetzterChipOK = false;
        if (sent_) {
            // Sent before a restart and never answered: its answer can no
            // longer be matched once this card goes out.
            journalOutcome(sent_->id, QStringLiteral("unanswered"), {{"reason", "no answer"}});
            sent_.reset();
        }
        emit CardWaiting(c.chipNr);
        try {
            c.hint = link_->SendRecord(c.code, c.record, c.chipNr);
            sent_ = std::move(c);
            return;
        } catch (...) {
            reason = QStringLiteral("send failed");
            emit TethLog(QStringLiteral("*** Card %1 not sent: %2").arg(c.chipNr).arg(CaughtExceptionText()));
        }
    }
    PlayBeep(BeepKind::Exclamation);
    emit Fehler(kFaulty);
    IsChipReading = false;
    journalOutcome(c.id, QStringLiteral("unanswered"), {{"reason", reason}});
}

bool TCardWorkflow::ShowServerAnswer(const QString& AText)
{
    const TServerAnswer answer = ParseServerAnswer(AText);
    emit AnswerShown(answer);
    IsChipReading = false;
    LetzterChipOK = true;
    LetzteChipNr = answer.ChipNrValue();
    if (sent_) {
        journalOutcome(sent_->id, QStringLiteral("answer"), {{"text", AText}});
        sent_.reset();
    }
    showLed(ChipLSReady);
    signalStation();
    scheduleQueue();
    return answer.Status.has_value();
}

void TCardWorkflow::signalStation()
{
    // Every handled card gets its signal, also one answered while a later card is already in
    // the station: that card is read and journaled, so "read" is true for it too. The driver
    // sends nothing when no card is in the field.
    if (driver_)
        driver_->SetSignal(true);
}

void TCardWorkflow::onCardAnswer(const QString&, const QString& value)
{
    if (ShowServerAnswer(value))
        emit ChipLog(value);
}

void TCardWorkflow::onErrorAnswer(const QString&, const QString& value)
{
    emit Fehler(Translate(QStringLiteral("Fehlerantwort vom Varnel Server:")) + QLatin1Char(' ') + value);
    if (sent_) {
        journalOutcome(sent_->id, QStringLiteral("error answer"), {{"text", value}});
        sent_.reset();
    }
    signalStation();
    IsChipReading = false; // the card's life ends here, whenever the restart runs
    requestRestartAfterAnswer();
    scheduleQueue();
}

void TCardWorkflow::requestRestartAfterAnswer()
{
    if (restartPending_)
        return;
    const auto restart = [this] {
        emit RestartLeseStationRequested(false);
        sinceRestart_.start(); // measured from its end: a restart takes its time
    };
    const qint64 since = sinceRestart_.isValid() ? sinceRestart_.elapsed() : kRestartCoalesceMs;
    if (since >= kRestartCoalesceMs) {
        restart();
        return;
    }
    // One restart was just done: this one waits, and takes along every other
    // request until it runs. A card sent meanwhile is not torn off its port.
    restartPending_ = true;
    QTimer::singleShot(int(kRestartCoalesceMs - since), this, [this, restart] {
        restartPending_ = false;
        if (OutstandingChipNr() >= 0) {
            emit TethLog(QStringLiteral("--- Restart left out: card %1 is waiting for its answer").arg(OutstandingChipNr()));
            return;
        }
        RunQuietly(restart);
    });
}

void TCardWorkflow::onUnmatchedAnswer(const QString&, const QString& hint, const QString& value)
{
    emit Fehler(QStringLiteral("Varnel Server: Fehler beim Empfang"));
    if (sent_ && IsChipReading) {
        journalOutcome(sent_->id, QStringLiteral("unanswered"),
                       {{"reason", "unmatched answer"}, {"hint", hint}, {"text", value}});
        sent_.reset();
    }
    signalStation();
    IsChipReading = false;
    requestRestartAfterAnswer();
    scheduleQueue();
}

void TCardWorkflow::onServerLost()
{
    QStringList numbers;
    if (sent_) {
        numbers << QString::number(sent_->chipNr);
        journalOutcome(sent_->id, QStringLiteral("unanswered"), {{"reason", "server lost"}});
        sent_.reset();
    }
    while (!queue_.isEmpty()) {
        const Card c = queue_.dequeue();
        numbers << QString::number(c.chipNr);
        journalOutcome(c.id, QStringLiteral("unanswered"), {{"reason", "server lost"}});
    }
    IsChipReading = false;
    if (!numbers.isEmpty()) {
        // The runner must know the card did not arrive; without this the
        // reconnect would wipe the display and the card would be forgotten.
        emit Fehler(numbers.join(QStringLiteral(", ")) + QStringLiteral(": ")
                    + Translate(QStringLiteral("nicht beantwortet - Chip noch einmal lesen!")));
        emit TethLog(QStringLiteral("*** Not answered: ") + numbers.join(QStringLiteral(", ")));
    }
    showLed(ChipLSReady);
}

void TCardWorkflow::ResetCardState()
{
    IsChipReading = false;
    LetzterChipOK = false;
    LetzteChipNr = -1;
    scheduleQueue();
}

void TCardWorkflow::WMChipError(int code)
{
    if (!driver_)
        return;
    if (code == ChipFehlerLesen) {
        emit Fehler(timeOfDay() + QLatin1Char(' ') + driver_->GetChipFehlerText(ChipFehlerLesen, QByteArray()) + QStringLiteral("  ")
                    + Translate(QStringLiteral("Bitte nochmal versuchen!")));
        // A card read after the failed one may wait in the driver, its message
        // still queued: the restart empties the driver's lists, so take it first.
        takeCards();
        try {
            emit RestartLeseStationRequested(false);
            showLed(ChipLSReady);
        } catch (...) {
            emit TethLog(QStringLiteral("*** Restart after a read error failed: ") + CaughtExceptionText());
        }
        return;
    }
    const QString text = driver_->GetChipFehlerText(ChipFehlerNichtBereit, QByteArray()) + QStringLiteral("  ") + timeOfDay();
    auto* emitDriver = dynamic_cast<TEmitTreiber*>(driver_.data());
    if (emitDriver && emitDriver->ETRTimer.isActive()) {
        // An ETR or RTR silent for a spell: said once, and the driver keeps
        // polling so the reader comes back by itself. Closing the port here
        // would stop it for good.
        emit Fehler(text);
        return;
    }
    IsChipReading = false;
    LetzterChipOK = false;
    LetzteChipNr = -1;
    emit Fehler(text);
    driver_->ClosePort();
    scheduleQueue();
}
