#pragma once
// Which card goes into a simulated station next, and when: the cards given on
// the command line in order (the whole list `repeat` times), each one
// `intervalMs` after the reader was ready or the previous card left, and
// after the reader's last command.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

struct SimCard {
    int version = 0;
    qint64 number = 0;
    QByteArray image;
};

// VERSION:NUMBER:FILE; the file is read whole (at most maxImage bytes).
bool ParseCardArg(const QString& arg, SimCard& card, QString& error, qsizetype maxImage = 64 * 1024);

class SimCardSchedule : public QObject {
    Q_OBJECT
public:
    SimCardSchedule(QList<SimCard> cards, int intervalMs, int repeat, QObject* parent = nullptr);

    // The reader is ready: arm the first card (once).
    void Start();
    // The card in the station left it: arm the next one.
    void CardLeft();
    // The reader sent a command: a card waiting to go in waits for a quiet
    // line, so its report does not fall into an exchange the reader is busy with.
    void ReaderActive();
    bool Pending() const { return next_ < total(); }

signals:
    void Insert(const SimCard& card);
    // The last card has left.
    void Finished();

private:
    int total() const { return int(cards_.size()) * repeat_; }
    void arm();

    QList<SimCard> cards_;
    int repeat_ = 1;
    int next_ = 0;
    bool started_ = false;
    bool inStation_ = false;
    QTimer* timer_ = nullptr;
};
