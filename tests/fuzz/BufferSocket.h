#pragma once
// A TCP socket over byte buffers, for driving the link in-process: bytes
// written go to the linked peer socket (or are kept), bytes arriving are
// announced with a posted readyRead, and closing one end closes the other.
// Nothing touches the network, so a harness runs as fast as the code under it.

#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>

class BufferSocket : public QTcpSocket {
    Q_OBJECT
public:
    // Connected already when `connected` (an accepted socket), else it
    // connects when asked.
    explicit BufferSocket(bool connected = false);
    ~BufferSocket() override;

    // Writes of each go to the other from now on.
    static void Link(BufferSocket* a, BufferSocket* b);
    void Arrive(const QByteArray& bytes);
    // The peer hung up.
    void PeerClosed();
    qint64 Written() const { return written_; }

    void connectToHost(const QString& host, quint16 port, OpenMode mode = ReadWrite,
                       NetworkLayerProtocol protocol = AnyIPProtocol) override;
    void disconnectFromHost() override;
    qint64 bytesAvailable() const override { return in_.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void becomeConnected();

    QByteArray in_;
    QPointer<BufferSocket> peer_;
    qint64 written_ = 0;
};

// Deletes the sockets a closed session left to a timer (the link gives a
// closed socket two seconds to deliver its last words): what those seconds
// would do, so that an input ends with everything it made gone.
void DeleteStraySockets();

// Runs posted events, due zero-time timers and deferred deletions until
// nothing more happens (at most `rounds` passes); never waits.
void PumpEvents(int rounds = 64);
