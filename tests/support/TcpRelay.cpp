/*
 * Listens on an ephemeral loopback port. For each incoming connection it opens a socket to the
 * target and copies bytes both ways, recording each direction.
 */
#include "support/TcpRelay.h"

#include <QHostAddress>

TcpRelay::TcpRelay(quint16 targetPort) : target_(targetPort)
{
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* in = server_.nextPendingConnection();
        auto* out = new QTcpSocket(this);
        out->connectToHost(QHostAddress(QHostAddress::LocalHost), target_);
        QObject::connect(in, &QTcpSocket::readyRead, this, [this, in, out] {
            if (frozen_ || out->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray d = in->readAll();
            up_ += d;
            out->write(d);
        });
        // Data that arrived before the target connection came up was left unread, and re-emitting
        // readyRead forwards it now.
        QObject::connect(out, &QTcpSocket::connected, this, [in] { emit in->readyRead(); });
        QObject::connect(out, &QTcpSocket::readyRead, this, [this, in, out] {
            if (frozen_)
                return;
            const QByteArray d = out->readAll();
            // down_ keeps the target's bytes as they were sent, before EditDown changes them.
            down_ += d;
            in->write(EditDown ? EditDown(d) : d);
        });
        // While frozen, a close on one side is not passed on to the other.
        QObject::connect(in, &QTcpSocket::disconnected, out, [this, out] { if (!frozen_) out->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::disconnected, in, [this, in] { if (!frozen_) in->disconnectFromHost(); });
    });
}

