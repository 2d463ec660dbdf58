#include "BufferSocket.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstring>

namespace {
// Raised by every delivery, so that PumpEvents sees when things settle.
quint64 activity = 0;
} // namespace

BufferSocket::BufferSocket(bool connected)
{
    if (connected)
        becomeConnected();
}

BufferSocket::~BufferSocket()
{
    if (state() != UnconnectedState)
        disconnectFromHost();
}

void BufferSocket::becomeConnected()
{
    setPeerAddress(QHostAddress(QHostAddress::LocalHost));
    setPeerPort(47000);
    setSocketState(ConnectedState);
    QIODevice::open(ReadWrite | Unbuffered);
}

void BufferSocket::Link(BufferSocket* a, BufferSocket* b)
{
    a->peer_ = b;
    b->peer_ = a;
}

void BufferSocket::Arrive(const QByteArray& bytes)
{
    if (bytes.isEmpty() || state() != ConnectedState)
        return;
    in_ += bytes;
    ++activity;
    QMetaObject::invokeMethod(this, [this] { emit readyRead(); }, Qt::QueuedConnection);
}

void BufferSocket::PeerClosed()
{
    if (state() == UnconnectedState)
        return;
    ++activity;
    setSocketState(UnconnectedState);
    QIODevice::close();
    emit disconnected();
}

void BufferSocket::connectToHost(const QString&, quint16 port, OpenMode, NetworkLayerProtocol)
{
    becomeConnected();
    setPeerPort(port);
    ++activity;
    QMetaObject::invokeMethod(this, [this] { emit connected(); }, Qt::QueuedConnection);
}

void BufferSocket::disconnectFromHost()
{
    if (state() == UnconnectedState)
        return;
    setSocketState(UnconnectedState);
    QIODevice::close();
    in_.clear();
    ++activity;
    if (BufferSocket* p = peer_) {
        peer_.clear();
        QMetaObject::invokeMethod(p, [p] { p->PeerClosed(); }, Qt::QueuedConnection);
    }
    emit disconnected();
}

qint64 BufferSocket::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, in_.size());
    if (n > 0) {
        std::memcpy(data, in_.constData(), size_t(n));
        in_.remove(0, n);
        ++activity;
    }
    return n;
}

qint64 BufferSocket::writeData(const char* data, qint64 size)
{
    if (state() != ConnectedState)
        return -1;
    written_ += size;
    if (BufferSocket* p = peer_)
        p->Arrive(QByteArray(data, qsizetype(size)));
    return size;
}

void PumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        const quint64 before = activity;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (activity == before)
            break;
    }
}
