/*
 * Opens a pseudo-terminal pair, puts the device side in raw mode and starts a station thread. That
 * thread reads the master side, groups what arrives into bursts and records each one, then answers
 * it with the responder's step or else the next scripted step. One mutex guards the master
 * descriptor, the script, the responder and the record, and the condition variable wakes
 * WaitForBursts after each recorded burst. A pipe lets the destructor break the thread out of
 * poll.
 */
#include "support/PtyStation.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyStation::PtyStation()
{
    int slave = -1;
    char name[256] = {};
    // When openpty fails, master_ stays -1 and no thread starts, so nothing is read or sent.
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        return;
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    slaveKeep_ = slave;
    path_ = QString::fromLocal8Bit(name);
    // With a non-blocking master, a full output buffer makes write return EAGAIN, which
    // writeMaster waits out in short polls.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe(wake_) != 0)
        return;
    thread_ = std::thread([this] { run(); });
}

PtyStation::~PtyStation()
{
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    HangUp();
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

void PtyStation::Script(QList<PtyStep> steps)
{
    std::lock_guard l(mutex_);
    steps_ = std::move(steps);
}

void PtyStation::SetResponder(Responder r)
{
    std::lock_guard l(mutex_);
    responder_ = std::move(r);
}

void PtyStation::writeMaster(const QByteArray& bytes)
{
    std::lock_guard l(mutex_);
    if (master_ < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // When the output is full, this waits up to 50 ms for room and then retries the rest;
            // any other error or a zero return drops the remaining bytes.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

void PtyStation::Send(const QByteArray& bytes)
{
    writeMaster(bytes);
}

void PtyStation::HangUp()
{
    std::lock_guard l(mutex_);
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    // The device side sees the hang-up only once no other descriptor holds it.
    if (slaveKeep_ >= 0) {
        ::close(slaveKeep_);
        slaveKeep_ = -1;
    }
}

QList<PtyStation::Burst> PtyStation::Received() const
{
    std::lock_guard l(mutex_);
    return received_;
}

QByteArray PtyStation::ReceivedBytes() const
{
    QByteArray all;
    for (const Burst& b : Received())
        all += b.bytes;
    return all;
}

bool PtyStation::WaitForBursts(int n, int timeoutMs) const
{
    std::unique_lock l(mutex_);
    // Counts every burst since construction, not only new ones: after two bursts, WaitForBursts(2,
    // ...) returns true at once.
    return cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

void PtyStation::run()
{
    QByteArray burst;
    while (!stop_) {
        int fd;
        {
            std::lock_guard l(mutex_);
            fd = master_;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // When idle, poll waits 200 ms; while a burst is open, 30 ms of silence closes it. Bytes
        // at 0 ms and 20 ms join one burst, which is recorded about 50 ms in.
        const int timeout = burst.isEmpty() ? 200 : kBurstGapMs;
        const int r = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (fd < 0) {
            // Hung up: only the stop request matters now.
            ::poll(&fds[1], 1, 200);
            continue;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                burst.append(buf, n);
                continue;
            }
        }
        // A hang-up with nothing pending makes poll return at once, so the 10 ms wait on the wake
        // pipe keeps the loop from spinning.
        if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR)) && burst.isEmpty()) {
            // Nobody has the device side open right now; wait a little.
            ::poll(&fds[1], 1, 10);
            continue;
        }
        if (burst.isEmpty())
            continue;

        std::optional<PtyStep> step;
        {
            std::lock_guard l(mutex_);
            received_.append({burst, Clock::now()});
            // The responder is asked first; a scripted step is consumed only when no responder is
            // set or it returns nullopt.
            if (responder_)
                step = responder_(burst);
            if (!step && !steps_.isEmpty())
                step = steps_.takeFirst();
        }
        // The step runs after the lock is released because writeMaster and HangUp take the lock
        // themselves, and its delay must not hold up Send, Received or waiters.
        cv_.notify_all();
        burst.clear();
        if (!step)
            continue;
        if (step->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(step->delayMs));
        if (!step->reply.isEmpty())
            writeMaster(step->reply);
        if (step->hangUp)
            HangUp();
    }
}
