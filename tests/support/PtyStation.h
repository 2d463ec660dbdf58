#pragma once
// A pseudo-terminal whose device side the code under test opens as a real
// serial port, while the test plays the station on the master side from a
// thread of its own: answer each write after N ms, NAK, stay silent, send
// garbage or hang up.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct PtyStep {
    int delayMs = 0;       // pause before the reply
    QByteArray reply;      // bytes to send; empty = stay silent
    bool hangUp = false;   // close the master after the reply
};

class PtyStation {
public:
    using Clock = std::chrono::steady_clock;
    struct Burst {
        QByteArray bytes;
        Clock::time_point at;
    };
    // Decides the answer to one write burst; nullopt = the next scripted step.
    // Runs on the station thread under its lock: it must not call Send.
    using Responder = std::function<std::optional<PtyStep>(const QByteArray& burst)>;

    PtyStation();
    ~PtyStation();
    PtyStation(const PtyStation&) = delete;
    PtyStation& operator=(const PtyStation&) = delete;

    // Path of the device side (e.g. /dev/pts/7), to be opened as a serial port.
    QString DevicePath() const { return path_; }

    // Each write burst the code under test makes consumes the next step; once
    // the steps run out, bursts are only recorded.
    void Script(QList<PtyStep> steps);
    void SetResponder(Responder r);

    // Sends bytes now, unsolicited (a card inserted, garbage on the line).
    void Send(const QByteArray& bytes);
    // Closes the station side: the device side sees a hang-up.
    void HangUp();

    QList<Burst> Received() const;
    QByteArray ReceivedBytes() const;
    // Waits until at least n bursts arrived; false on timeout.
    bool WaitForBursts(int n, int timeoutMs) const;

    // Bytes written in a burst arrive together; a gap this long ends a burst.
    static constexpr int kBurstGapMs = 30;

private:
    void run();
    void writeMaster(const QByteArray& bytes);

    int master_ = -1;
    int slaveKeep_ = -1; // keeps the device side alive between the port's opens
    QString path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    QList<PtyStep> steps_;
    Responder responder_;
    QList<Burst> received_;
};
