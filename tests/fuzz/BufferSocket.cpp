/*
 * Provides an in-process TCP socket whose writes go into a linked peer's buffer and whose arrivals
 * are announced by a queued readyRead. A file-wide counter, activity, goes up on each delivery,
 * read, connect and close, and PumpEvents repeats its event passes until a pass leaves that
 * counter unchanged. A set of live sockets lets DeleteStraySockets free the parentless sockets an
 * input left behind, pump once more and drop pending single-shot timers. Closing one end clears
 * the link and posts PeerClosed to the other end, which closes without calling back.
 */
#include "BufferSocket.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstring>

#include <QSet>

namespace {
// Raised by every delivery, so that PumpEvents sees when things settle.
quint64 activity = 0;
QSet<BufferSocket*>& live()
{
    // Never destroyed: sockets may still go when the application object
    // does, after the statics of this file.
    static auto* sockets = new QSet<BufferSocket*>;
    return *sockets;
}
} // namespace

BufferSocket::BufferSocket(bool connected)
{
    live().insert(this);
    if (connected)
        becomeConnected();
}

BufferSocket::~BufferSocket()
{
    live().remove(this);
    // Disconnecting here posts PeerClosed to a still-living peer, so the other end does not stay
    // connected to a deleted socket.
    if (state() != UnconnectedState)
        disconnectFromHost();
}

void DeleteStraySockets()
{
    // Iterates a copy because each delete removes itself from live(); a deletion can also remove
    // others, so each socket is looked up again before it is deleted.
    const QSet<BufferSocket*> sockets = live();
    for (BufferSocket* s : sockets)
        if (live().contains(s) && !s->parent())
            delete s;
    PumpEvents();
    // The single-shot timers that were to end them (and any other single
    // shot whose object is gone) would wait out their time; they go too.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        for (QObject* t : d->children())
            if (std::strcmp(t->metaObject()->className(), "QSingleShotTimer") == 0)
                delete t;
}

void BufferSocket::becomeConnected()
{
    setPeerAddress(QHostAddress(QHostAddress::LocalHost));
    setPeerPort(47000);
    setSocketState(ConnectedState);
    // Unbuffered keeps QIODevice from filling a read buffer of its own; reads go straight to
    // readData over in_.
    QIODevice::open(ReadWrite | Unbuffered);
}

void BufferSocket::Link(BufferSocket* a, BufferSocket* b)
{
    a->peer_ = b;
    b->peer_ = a;
}

void BufferSocket::Arrive(const QByteArray& bytes)
{
    // Bytes for a closed socket, or an empty write, are dropped and no readyRead is posted.
    if (bytes.isEmpty() || state() != ConnectedState)
        return;
    in_ += bytes;
    ++activity;
    // Queued so that readyRead runs in a later PumpEvents pass, not inside the peer's write call.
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
        // Cleared before posting, so a second disconnect finds no peer and posts nothing more.
        peer_.clear();
        QMetaObject::invokeMethod(p, [p] { p->PeerClosed(); }, Qt::QueuedConnection);
    }
    emit disconnected();
}

qint64 BufferSocket::readData(char* data, qint64 maxSize)
{
    // With maxSize 4 and 10 bytes in in_, 4 are copied and 6 stay for the next read.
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
    // -1 is QIODevice's write error for a socket that is not connected.
    if (state() != ConnectedState)
        return -1;
    written_ += size;
    // Without a peer the bytes are only counted in written_.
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
        // processEvents outside a running loop leaves deferred deletions waiting, so they are sent
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A pass that changed nothing ends the loop; otherwise it stops after `rounds` passes.
        if (activity == before)
            break;
    }
}
