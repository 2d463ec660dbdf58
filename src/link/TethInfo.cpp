#include "link/TethInfo.h"

#include "link/TethText.h"

#include <QHostAddress>
#include <QHostInfo>

QString TethProfileConnection(const TTethProfileInfo& profile)
{
    return profile.AllowedConnections.isEmpty() ? QString() : profile.AllowedConnections.first().Connection;
}

QString TethProfileDisplay(const QString& name, const TTethProfileInfo& profile)
{
    const QString shown = name.isEmpty() ? TethShortId(profile.ManagerIdentifier) : name;
    QString address;
    if (!profile.AllowedConnections.isEmpty()) {
        const QString& connection = profile.AllowedConnections.first().Connection;
        const qsizetype dollar = connection.indexOf(QLatin1Char('$'));
        address = dollar < 0 ? connection : connection.left(dollar);
    }
    return shown + QStringLiteral(" [") + address + QLatin1Char(']');
}

QString TethLocalIP()
{
    const QString host = QHostInfo::localHostName();
    if (host.isEmpty())
        return {};
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {};
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return info.addresses().first().toString();
}
