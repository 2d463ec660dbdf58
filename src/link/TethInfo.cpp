/*
 * Turns profile and lookup data into display text and keeps a process-wide cached local address.
 * TTethLocalAddress is created lazily as a child of the application object. Address returns the
 * cached value at once and starts at most one lookup at a time: when none has started yet, or when
 * 60 s have passed since the last one started. The answer arrives later, replaces the cache and
 * emits Changed only when the text differs.
 */
#include "link/TethInfo.h"

#include "link/TethText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QHostInfo>

// Only the first allowed connection counts; any others are ignored.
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

// Keeps the resolver's order and takes the first IPv4 entry. A failed or empty lookup gives an
// empty string.
QString TethFirstAddress(const QHostInfo& info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {};
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return info.addresses().first().toString();
}

// The QPointer goes null when the instance dies with its application, so a later call under a new
// application object creates a fresh one.
TTethLocalAddress* TTethLocalAddress::Instance()
{
    static QPointer<TTethLocalAddress> instance;
    if (!instance && QCoreApplication::instance())
        instance = new TTethLocalAddress(QCoreApplication::instance());
    return instance;
}

// lastStartMs_ of -1 means no lookup has started yet; running_ keeps lookups from overlapping. The
// interval counts from the start of the last lookup. Example: a lookup started at 0 ms; a call at
// 59999 ms returns the cache, and one at 60000 ms starts a new lookup if the first has answered.
// An empty host name starts nothing and leaves the timestamp alone, so the next call tries again.
QString TTethLocalAddress::Address()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (!running_ && (lastStartMs_ < 0 || now - lastStartMs_ >= kRefreshMs)) {
        const QString host = QHostInfo::localHostName();
        if (!host.isEmpty()) {
            running_ = true;
            lastStartMs_ = now;
            // The resolver runs on Qt's own threads; the answer comes back here.
            QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
                running_ = false;
                // A failed lookup yields an empty string, so an address known earlier is replaced
                // by empty and Changed fires.
                const QString address = TethFirstAddress(info);
                if (address != address_) {
                    address_ = address;
                    emit Changed(address_);
                }
            });
        }
    }
    return address_;
}

// Empty until the first lookup has answered; the first call is what starts it.
QString TethLocalIP()
{
    TTethLocalAddress* resolver = TTethLocalAddress::Instance();
    return resolver ? resolver->Address() : QString();
}
