#include "support/Ports.h"

#include "link/TethManager.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUdpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Below the system's ephemeral ports, so that no socket bound to port 0
// lands in a range by chance.
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32000;
constexpr int kSlotSize = 25;

bool AllFree(quint16 base)
{
    for (int i = 0; i < TTethManager::kDiscoveryPortCount; ++i) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(base + i), QAbstractSocket::DontShareAddress))
            return false;
    }
    return true;
}

} // namespace

quint16 DiscoveryPortBase()
{
    static_assert(kSlotSize >= TTethManager::kDiscoveryPortCount);
    const QString dir = QDir::temp().filePath(QStringLiteral("varnel-test-ports"));
    QDir().mkpath(dir);
    constexpr int kSlots = (kLastPort - kFirstPort) / kSlotSize;
    // Starting anywhere keeps programs from queuing up on the first slots.
    const int start = int(QRandomGenerator::global()->bounded(kSlots));
    for (int i = 0; i < kSlots; ++i) {
        const int slot = (start + i) % kSlots;
        const QByteArray lock = QFile::encodeName(dir + QStringLiteral("/%1.lock").arg(slot));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const quint16 base = quint16(kFirstPort + slot * kSlotSize);
        if (AllFree(base))
            return base; // the descriptor stays open: the range is ours until we exit
        ::close(fd);
    }
    return 0;
}
