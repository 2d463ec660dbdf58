#pragma once
// One card's whole life at the station: taken from the driver, written to the
// journal, sent to the server, answered (or not), acknowledged to the read-out
// station. It owns the card state, listens to the driver's messages and to the
// link, and tells the window what to show through its signals; it never names
// a widget.
//
// Cards the driver delivers while one is outstanding wait in a queue and are
// sent in order, each after the previous one's answer. Every card is in the
// journal (on the disk) before the read-out station hears anything about it.

#include "chip/BaseChipTreiber.h"
#include "station/CardJournal.h"
#include "station/ServerAnswer.h"
#include "station/ServerLink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <functional>
#include <optional>

class TCardWorkflow : public QObject {
    Q_OBJECT
public:
    explicit TCardWorkflow(QObject* parent = nullptr);
    ~TCardWorkflow() override;

    // The link the cards go through; the workflow listens to its answers
    // and to the loss of the server. Connect the window to the link first:
    // the workflow's reactions must come after the status display.
    void SetLink(IStationServerLink* link);
    // The current driver (null while none); replaced with the chip system.
    void SetDriver(TBaseChipTreiber* driver) { driver_ = driver; }
    TBaseChipTreiber* Driver() const { return driver_; }
    // Where the journal's day files go.
    void SetJournalFolder(const QString& folder) { journal_.SetFolder(folder); }
    TCardJournal& Journal() { return journal_; }
    // Station name written with every card.
    QString StationName;

    // --- the driver's messages ---
    void WMChipRead();
    // `code`: the error code the driver reported with this message.
    void WMChipError(int code);
    // --- the card operations ---
    void ProcessControlCard();
    // The answer to the outstanding card; false when its status field is not
    // a number (shown as a faulty answer; the card still counts as answered).
    bool ShowServerAnswer(const QString& AText);
    // The read-out station was (re)started or the chip system changed: the
    // card in progress ends and the last answered card is forgotten.
    void ResetCardState();

    // The card record and its message code; the product writes SPORTident and
    // Emit records, tests may put their own cards through.
    std::function<QByteArray(const TBaseControlCard&)> WriteRecord;
    static QByteArray ProductRecord(const TBaseControlCard& card);

    // --- card state ---
    bool IsChipReading = false;
    bool LetzterChipOK = false;
    qint32 LetzteChipNr = -1;
    bool IsEmit = false;
    // Cards read and waiting for the outstanding one's answer.
    int QueuedCards() const { return int(queue_.size()); }
    // The number of the card whose answer is awaited, -1 when none.
    qint32 OutstandingChipNr() const { return IsChipReading && sent_ ? sent_->chipNr : -1; }

signals:
    // A new card went to the server: its number, "waiting for the server".
    void CardWaiting(qint32 chipNr);
    // The server's answer to show (already parsed).
    void AnswerShown(const TServerAnswer& answer);
    // A red error in the club line (translated by the window).
    void Fehler(const QString& text);
    // The chip log's entry for an answer.
    void ChipLog(const QString& answer);
    // A line for the tethering log.
    void TethLog(const QString& line);
    // The read-out station must be (re)started; that belongs to the window's
    // device handling, and so do its errors.
    void RestartLeseStationRequested(bool initFields);
    // The journal could not be written (reported once until it works again).
    void JournalError(const QString& text);

private:
    struct Card {
        QString id;
        qint32 chipNr = -1;
        int code = 0;
        QString hint;
        QByteArray record;
        bool valid = true;
    };

    // Takes the driver's cards into the queue, each written to the journal.
    void takeCards();
    // Works through the queue until a card is outstanding or none is left.
    void processQueue();
    void scheduleQueue();
    void onCardAnswer(const QString& hint, const QString& value);
    void onErrorAnswer(const QString& hint, const QString& value);
    void onUnmatchedAnswer(const QString& expected, const QString& hint, const QString& value);
    void onServerLost();
    // Restarts asked for by answers fold into one while one was just done: a
    // burst of error answers costs a restart now and then, not one each.
    void requestRestartAfterAnswer();
    // Ends the sent card with an outcome line (answer, error answer, unanswered).
    void journalOutcome(const QString& id, const QString& event, QJsonObject fields = {});
    void journalWrite(QJsonObject line);
    // Acknowledges a card to the read-out station, unless another card is in
    // its field now (the signal would tell that runner the wrong thing).
    void signalStation();
    // The LED's state; ready only on an open port.
    void showLed(TChipLEDSTatus state);
    static QString timeOfDay();

    QPointer<IStationServerLink> link_;
    QPointer<TBaseChipTreiber> driver_;
    TCardJournal journal_;
    bool journalFailing_ = false;
    QQueue<Card> queue_;
    // The card last sent; its answer may still come after a restart.
    std::optional<Card> sent_;
    bool queueScheduled_ = false;
    bool restartPending_ = false;
    QElapsedTimer sinceRestart_;

public:
    // How long a restart asked for by an answer waits for more such answers.
    static constexpr int kRestartCoalesceMs = 100;
};
