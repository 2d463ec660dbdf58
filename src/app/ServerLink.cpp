#include "app/ServerLink.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <stdexcept>

void NoServerLink::SendControlCard(int, TBaseControlCard&)
{
    throw std::runtime_error("no server link");
}

QString NoServerLink::LocalAddress() const
{
    // The host name's first address; empty when it cannot be resolved.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return {};
}
