/*
 * Stands in for a serial port in memory. Writes are recorded in written and, through answer,
 * turned into bytes queued in pending_. Reads drain pending_, all at once or in readLimit chunks,
 * with a queued RxChar announcing the rest. Feed lets a test inject bytes from the far side.
 * Failure flags make open, write or read fail on demand, and writes and reads also fail while the
 * port is closed.
 */
#include "support/FakeComPort.h"

#include <QThread>

bool FakeComPort::Open()
{
    if (failOpen) {
        errorString_ = QStringLiteral("open refused");
        return false;
    }
    open_ = true;
    ++opens;
    return true;
}

void FakeComPort::Close()
{
    // Only a close of an open port is counted, so closing twice adds one.
    if (open_)
        ++closes;
    open_ = false;
}

bool FakeComPort::WriteByte(quint8 byte)
{
    return Write(QByteArray(1, char(byte)));
}

bool FakeComPort::Write(const QByteArray& bytes)
{
    if (!open_ || failWrite)
        return false;
    written << bytes;
    if (answer)
        pending_ += answer(bytes);
    return true;
}

bool FakeComPort::ReadAvailable(QByteArray& out)
{
    out.clear();
    if (!open_ || failRead)
        return false;
    // afterNextRead is queued only after the current read has taken its bytes, so it first shows
    // up at the following read.
    const auto late = [this] {
        pending_ += afterNextRead;
        afterNextRead.clear();
    };
    // With readLimit 4 and 10 bytes pending, the read returns 4 and leaves 6. The queued RxChar
    // reports the size when it runs, so it includes afterNextRead and anything fed in the
    // meantime. With exactly 4 pending, all of them are returned.
    if (readLimit > 0 && pending_.size() > readLimit) {
        out = pending_.left(readLimit);
        pending_.remove(0, readLimit);
        late();
        // A real port reports what is still waiting with another event.
        QMetaObject::invokeMethod(this, [this] { emit RxChar(int(pending_.size())); }, Qt::QueuedConnection);
        return true;
    }
    out = pending_;
    pending_.clear();
    late();
    return true;
}

bool FakeComPort::WaitForBytes(int msecs)
{
    // Returns at once when bytes are already waiting. Otherwise it sleeps the whole time and then
    // reports whether anything is pending.
    if (!pending_.isEmpty())
        return true;
    // Nothing will ever arrive while blocked: sleep the time out like a silent line.
    QThread::msleep(ulong(qMax(0, msecs)));
    return !pending_.isEmpty();
}

void FakeComPort::Feed(const QByteArray& bytes, bool notify)
{
    pending_ += bytes;
    if (notify)
        emit RxChar(int(bytes.size()));
}
