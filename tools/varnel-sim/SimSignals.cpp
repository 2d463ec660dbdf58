/*
 * Turns SIGINT, SIGTERM and SIGHUP into an orderly quit: the handler only writes one byte into a
 * pipe, and a notifier on the pipe's read end reads it inside the event loop and calls
 * QCoreApplication::quit().
 */
#include "SimSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

namespace {
int wakePipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    (void)!::write(wakePipe[1], &c, 1);
}
} // namespace

void QuitOnTerminationSignals()
{
    // A second call stops here because the pipe is already open; if pipe() fails, the signals keep
    // their default actions.
    if (wakePipe[0] >= 0 || ::pipe(wakePipe) != 0)
        return;
    auto* n = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(n, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char c;
        (void)!::read(wakePipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
