/*
 * A writer thread drains a mutex-guarded queue of chunks to the file descriptor. Send appends a
 * chunk and wakes the thread; run takes chunks one at a time and starts each at the latest of now,
 * its notBefore and the moment the previous chunk finished on the line, then writes it byte by
 * byte at the byte time. busy_ covers the chunk being written, so Flush waits for it too. The
 * destructor sets stop_ and joins; chunks still queued then are not written.
 */
#include "SimPacer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

SimPacer::SimPacer(int fd, int baud) : fd_(fd)
{
    // Ten bit times per byte: at 38400 baud one byte takes 10/38400 s, about 260 µs, truncated to
    // the clock's tick.
    if (baud > 0)
        byteTime_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud));
    thread_ = std::thread([this] { run(); });
}

void SimPacer::SetBaud(int baud)
{
    std::lock_guard l(mutex_);
    byteTime_ = baud > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud))
                         : Clock::duration::zero();
}

SimPacer::~SimPacer()
{
    {
        std::lock_guard l(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SimPacer::Send(const QByteArray& bytes, Clock::time_point notBefore)
{
    // An empty chunk is never queued, so it cannot wake the thread or count as pending for Flush.
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard l(mutex_);
        queue_.push_back(Chunk{bytes, notBefore});
    }
    cv_.notify_all();
}

void SimPacer::Clear()
{
    std::lock_guard l(mutex_);
    // The chunk the thread has already taken out is not affected; only chunks still waiting are
    // dropped.
    queue_.clear();
}

bool SimPacer::Flush(std::chrono::milliseconds timeout)
{
    std::unique_lock l(mutex_);
    // Returns false when the timeout passes with bytes still queued or a chunk still being
    // written.
    return cv_.wait_for(l, timeout, [this] { return queue_.empty() && !busy_; });
}

void SimPacer::writeAll(const char* data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        // Partial writes loop until the whole range is out; on EAGAIN or EINTR it waits up to 20
        // ms for the descriptor to become writable and tries again.
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 20);
        } else {
            return; // line gone: the bytes are lost like on a cut cable
        }
    }
}

void SimPacer::run()
{
    // When the last byte written so far is complete on the line; a chunk queued right behind
    // another starts no earlier than this.
    Clock::time_point lineFree = Clock::now();
    std::unique_lock l(mutex_);
    for (;;) {
        cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Chunk chunk = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        l.unlock();

        const Clock::time_point now = Clock::now();
        Clock::time_point start = std::max({now, chunk.notBefore, lineFree});
        if (byteTime_ == Clock::duration::zero()) {
            std::this_thread::sleep_until(start);
            writeAll(chunk.bytes.constData(), chunk.bytes.size());
            // Unpaced, the line is free as soon as the write returns.
            lineFree = Clock::now();
        } else {
            // Byte i is complete on the line at start + (i + 1) * byteTime; write
            // every byte whose time has come, then sleep until the next one.
            qsizetype sent = 0;
            const qsizetype total = chunk.bytes.size();
            while (sent < total) {
                const Clock::time_point due = start + byteTime_ * (sent + 1);
                std::this_thread::sleep_until(due);
                const auto elapsed = Clock::now() - start;
                // Counts the bytes whose completion time has already passed, so an oversleep is
                // caught up in one write: 1 ms late at 260 µs a byte gives 3 bytes. The clamp
                // forces at least one new byte and never more than the chunk holds.
                qsizetype ready = qsizetype(elapsed / byteTime_);
                ready = std::clamp<qsizetype>(ready, sent + 1, total);
                writeAll(chunk.bytes.constData() + sent, ready - sent);
                sent = ready;
            }
            // Taken from the schedule rather than the clock, so a late wake-up does not push back
            // the chunks that follow.
            lineFree = start + byteTime_ * total;
        }

        l.lock();
        busy_ = false;
        // Waking waiters only once the queue is empty matches Flush's condition; a Send in between
        // leaves Flush waiting.
        if (queue_.empty())
            cv_.notify_all();
    }
}
