#pragma once
// Writes a station's bytes to the line at the pace of a real serial line:
// each byte takes 10 bit times at the chosen baud rate, and a reply may be
// held back until a given moment (the station's reaction time). Without a
// baud rate bytes go out at once. Runs its own writer thread so the pacing
// stays exact while the simulator's event loop is busy.

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class SimPacer {
public:
    using Clock = std::chrono::steady_clock;

    SimPacer(int fd, int baud);
    ~SimPacer();
    SimPacer(const SimPacer&) = delete;
    SimPacer& operator=(const SimPacer&) = delete;

    // Queues bytes; their first byte starts no earlier than notBefore.
    void Send(const QByteArray& bytes, Clock::time_point notBefore = Clock::time_point());
    // Drops what is still queued (a card pulled, a station switched off).
    void Clear();
    // Blocks until everything queued is written (or timeout).
    bool Flush(std::chrono::milliseconds timeout);
    // Paces at a new rate from the next chunk on (0: no pacing). Flush first
    // so nothing already queued changes its pace.
    void SetBaud(int baud);
    // Time one byte takes on the line; zero without pacing.
    Clock::duration ByteTime() const { return byteTime_; }

private:
    struct Chunk {
        QByteArray bytes;
        Clock::time_point notBefore;
    };
    void run();
    void writeAll(const char* data, qsizetype size);

    int fd_;
    Clock::duration byteTime_{};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Chunk> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};
