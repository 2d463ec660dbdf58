#pragma once
// `varnel-tool read --system NAME`: each chip system brings its own runner
// and registers it here, so the read command knows none of them.

#include <QString>

#include <functional>
#include <map>

struct ReadOptions {
    QString port;
    int count = 0;      // stop after this many cards; 0 = no limit
    int timeoutS = 30;  // stop after this many seconds without a card
    int emitType = -1;  // Emit reader type (--emit-type); -1 = not given
};

// Runs the station until done; returns the exit code.
using ReadRunner = std::function<int(const ReadOptions&)>;

std::map<QString, ReadRunner>& ReadSystemTable();

struct ReadSystemRegistration {
    ReadSystemRegistration(const QString& system, ReadRunner run) { ReadSystemTable()[system] = std::move(run); }
};
