/*
 * Tracks failures per address in a hash table. Failed raises the count and pushes back the next
 * allowed turn. Reserve hands out successive turns spaced by the current delay. prune bounds the
 * table before a new address is added.
 */
#include "link/TethBackoff.h"

#include <algorithm>

qint64 TTethPairingBackoff::Delay(int failures) const
{
    if (failures <= 0)
        return 0;
    qint64 d = settings_.baseMs;
    // The delay doubles per failure from the base. With the defaults, 3 failures give 250, 500,
    // then 1000 ms. At 8 failures the doubling reaches 32000, which stops the loop and is capped
    // to 30000, so large counts never overflow.
    for (int i = 1; i < failures && d < settings_.maxMs; ++i)
        d *= 2;
    return std::min(d, settings_.maxMs);
}

qint64 TTethPairingBackoff::Reserve(const QString& address, qint64 nowMs)
{
    auto it = records_.find(address);
    if (it == records_.end() || it->failures == 0)
        return 0;
    // A record is forgotten only when the address has been quiet for forgetMs and its reserved
    // turn has passed.
    if (nowMs - it->lastFailMs > settings_.forgetMs && it->nextTurnMs <= nowMs) {
        records_.erase(it);
        return 0;
    }
    // Turns chain one after another. With nextTurnMs 1000, now 0 and a delay of 500, the first
    // attempt waits 1000 and the next waits 1500.
    const qint64 turn = std::max(nowMs, it->nextTurnMs);
    it->nextTurnMs = turn + Delay(it->failures);
    return turn - nowMs;
}

qint64 TTethPairingBackoff::Failed(const QString& address, qint64 nowMs)
{
    // Pruning runs only when a new address would be added.
    if (!records_.contains(address))
        prune(nowMs);
    Record& r = records_[address];
    // Capping the count at 1000 keeps the increment from overflowing; the delay already saturates
    // long before.
    r.failures = std::min(r.failures + 1, 1000);
    r.lastFailMs = nowMs;
    const qint64 d = Delay(r.failures);
    r.nextTurnMs = std::max(r.nextTurnMs, nowMs + d);
    return d;
}

void TTethPairingBackoff::prune(qint64 nowMs)
{
    if (records_.size() < settings_.maxAddresses)
        return;
    for (auto it = records_.begin(); it != records_.end();)
        if (nowMs - it->lastFailMs > settings_.forgetMs && it->nextTurnMs <= nowMs)
            it = records_.erase(it);
        else
            ++it;
    // Still full: the address that failed longest ago goes.
    while (records_.size() >= settings_.maxAddresses) {
        auto oldest = records_.begin();
        for (auto it = records_.begin(); it != records_.end(); ++it)
            if (it->lastFailMs < oldest->lastFailMs)
                oldest = it;
        records_.erase(oldest);
    }
}
