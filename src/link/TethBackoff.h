#pragma once
// Slows down password guessing against a listening manager: every failed
// pairing from an address doubles the time before that address may start
// the next one, and attempts from one address take turns. Pure bookkeeping
// over a clock the caller passes in; the number of addresses it remembers is
// capped, so a flood from many addresses costs bounded memory.

#include <QHash>
#include <QString>

class TTethPairingBackoff {
public:
    struct Settings {
        qint64 baseMs = 250;       // the wait after the first failure
        qint64 maxMs = 30000;      // the wait never grows beyond this
        qint64 forgetMs = 600000;  // an address quiet for this long starts afresh
        int maxAddresses = 1024;
    };

    TTethPairingBackoff() = default;
    explicit TTethPairingBackoff(const Settings& settings) : settings_(settings) {}
    void SetSettings(const Settings& settings) { settings_ = settings; }

    // How long an attempt from the address that begins now must wait before
    // it is answered; reserves its turn, so that the next attempt waits one
    // more step. 0 for an address without failures.
    qint64 Reserve(const QString& address, qint64 nowMs);
    // Records a failed attempt; returns the wait it imposes from now.
    qint64 Failed(const QString& address, qint64 nowMs);
    // A successful pairing clears the address.
    void Succeeded(const QString& address) { records_.remove(address); }

    int Failures(const QString& address) const { return records_.value(address).failures; }
    int Tracked() const { return int(records_.size()); }
    qint64 Delay(int failures) const;

private:
    struct Record {
        int failures = 0;
        qint64 nextTurnMs = 0; // when the next attempt may be answered
        qint64 lastFailMs = 0;
    };
    void prune(qint64 nowMs);

    Settings settings_;
    QHash<QString, Record> records_;
};
