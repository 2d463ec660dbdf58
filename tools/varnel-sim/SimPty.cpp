#include "SimPty.h"

#include "platform/CommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

SimPty::SimPty(QObject* parent) : QObject(parent) {}

SimPty::~SimPty()
{
    Close();
}

bool SimPty::Open(const QString& linkPath)
{
    Close();
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        error_ = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    slaveKeep_ = slave;
    devicePath_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    if (!linkPath.isEmpty()) {
        // symlink() never replaces what is there: a path of someone else (or
        // of another simulator still running) is left alone.
        if (::symlink(name, QFile::encodeName(linkPath).constData()) != 0) {
            const int err = errno;
            error_ = err == EEXIST
                         ? Cli::Text("%1 exists and was not made by this simulator: remove it or choose another --link path")
                               .arg(linkPath)
                         : Cli::Text("cannot create the link %1: %2").arg(linkPath, Cli::OsReason(err));
            Close();
            return false;
        }
        linkPath_ = linkPath;
    }
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
    return true;
}

void SimPty::Close()
{
    delete notifier_;
    notifier_ = nullptr;
    if (!linkPath_.isEmpty()) {
        // Only the link this simulator made: one replaced meanwhile stays.
        if (QFileInfo(linkPath_).symLinkTarget() == devicePath_)
            QFile::remove(linkPath_);
        linkPath_.clear();
    }
    if (slaveKeep_ >= 0) {
        ::close(slaveKeep_);
        slaveKeep_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool SimPty::Drain(std::chrono::milliseconds timeout)
{
    if (slaveKeep_ < 0)
        return true;
    // Bytes written on this side reach the reader's queue a moment later (the
    // kernel moves them on its own schedule), so the queue must stay empty
    // for a while before the line goes down. A reader that holds the line
    // takes bytes within moments; without one they would wait forever, so a
    // pause without progress ends the wait too.
    using Clock = std::chrono::steady_clock;
    constexpr auto kSettle = std::chrono::milliseconds(100);
    constexpr auto kNoProgress = std::chrono::milliseconds(300);
    const auto end = Clock::now() + timeout;
    auto lastChange = Clock::now();
    int before = -1;
    for (;;) {
        int waiting = 0;
        if (::ioctl(slaveKeep_, FIONREAD, &waiting) != 0)
            return true;
        const auto now = Clock::now();
        if (waiting != before) {
            before = waiting;
            lastChange = now;
        }
        if (waiting == 0 && now - lastChange >= kSettle)
            return true;
        if (now >= end || (waiting > 0 && now - lastChange > kNoProgress))
            return false;
        ::usleep(2000);
    }
}

void SimPty::onReadable()
{
    QByteArray all;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO && notifier_) {
            // Nobody holds the device side open (cannot happen while slaveKeep_
            // lives); avoid a busy loop anyway.
            notifier_->setEnabled(false);
        }
        break;
    }
    if (!all.isEmpty())
        emit Received(all);
}

namespace {

struct SpeedName {
    int baud;
    speed_t speed;
};
constexpr SpeedName kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
                                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

} // namespace

int SimPty::LineBaud() const
{
    termios tio{};
    if (slaveKeep_ < 0 || ::tcgetattr(slaveKeep_, &tio) != 0)
        return 0;
    const speed_t s = ::cfgetospeed(&tio);
    for (const SpeedName& n : kSpeeds)
        if (n.speed == s)
            return n.baud;
    return 0;
}

bool SimPty::SetLineBaud(int baud)
{
    termios tio{};
    if (slaveKeep_ < 0 || ::tcgetattr(slaveKeep_, &tio) != 0)
        return false;
    for (const SpeedName& n : kSpeeds)
        if (n.baud == baud) {
            ::cfsetspeed(&tio, n.speed);
            return ::tcsetattr(slaveKeep_, TCSANOW, &tio) == 0;
        }
    return false;
}
