/*
 * Turns VERSION:NUMBER:FILE arguments into cards and feeds them to a station one at a time. A
 * single-shot timer paces the insertions: Start arms it once, each timeout emits Insert for the
 * next card and marks it in the station, and CardLeft either rearms for the next card or emits
 * Finished. ReaderActive restarts a running timer, so a card goes in only after a full quiet
 * interval. Cards cycle through the list until `repeat` passes are done.
 */
#include "SimCardSchedule.h"

#include "platform/BoundedFileRead.h"

#include <QTimer>

bool ParseCardArg(const QString& arg, SimCard& card, QString& error, qsizetype maxImage)
{
    const int first = arg.indexOf(QLatin1Char(':'));
    // Only the first two colons split the argument, so the path keeps any colons of its own:
    // "6:123:a:b.bin" reads the file "a:b.bin".
    const int second = first < 0 ? -1 : arg.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0) {
        error = QStringLiteral("card '%1': expected VERSION:NUMBER:FILE").arg(arg);
        return false;
    }
    bool okV = false, okN = false;
    card.version = arg.left(first).toInt(&okV);
    card.number = arg.mid(first + 1, second - first - 1).toLongLong(&okN);
    if (!okV || !okN || card.number < 0) {
        error = QStringLiteral("card '%1': version and number must be numbers").arg(arg);
        return false;
    }
    const QString path = arg.mid(second + 1);
    BoundedRead in = ReadFileBounded(path, maxImage);
    if (!in.ok) {
        error = QStringLiteral("card '%1': %2").arg(arg, in.error);
        return false;
    }
    card.image = std::move(in.data);
    return true;
}

SimCardSchedule::SimCardSchedule(QList<SimCard> cards, int intervalMs, int repeat, QObject* parent)
    : QObject(parent), cards_(std::move(cards)), repeat_(qMax(1, repeat))
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(qMax(0, intervalMs));
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!Pending())
            return;
        // The modulo walks the list again on each pass: two cards with repeat 3 go in as
        // 0,1,0,1,0,1, and Pending stops it at six.
        const SimCard card = cards_[next_ % cards_.size()];
        ++next_;
        inStation_ = true;
        emit Insert(card);
    });
}

void SimCardSchedule::Start()
{
    if (started_)
        return;
    started_ = true;
    if (total() == 0)
        return;
    arm();
}

void SimCardSchedule::CardLeft()
{
    // A second CardLeft for the same card, or one before any insert, is ignored, so a card is
    // never armed twice.
    if (!inStation_)
        return;
    inStation_ = false;
    if (Pending())
        arm();
    else if (started_)
        emit Finished();
}

void SimCardSchedule::ReaderActive()
{
    // Restarting only an active timer pushes the pending insert a full interval past the latest
    // command; while a card sits in the station the timer is idle and stays so.
    if (timer_->isActive())
        timer_->start();
}

void SimCardSchedule::arm()
{
    timer_->start();
}
