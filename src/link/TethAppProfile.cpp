/*
 * Keeps one profile's list of connected remote profiles and exchanges messages with them over the
 * manager's paired sessions. The constructor registers the profile with the manager and the
 * destructor unregisters it. Connect, Disconnect and the Send functions look up the paired session
 * and send a typed message. The manager calls the remote functions for incoming messages; these
 * update connected_ and emit the signals. A remote profile is matched by three parts together: its
 * manager identifier, the connection string from TethProfileConnection and its profile identifier.
 */
#include "link/TethAppProfile.h"

#include "link/TethManager.h"

#include <QIODevice>
#include <QUuid>

TTethAppProfile::TTethAppProfile(TTethManager* manager, QObject* parent)
    : QObject(parent), manager_(manager), identifier_(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
{
    // Dereferenced without a check, so the manager passed in must not be null.
    manager_->addProfile(this);
}

TTethAppProfile::~TTethAppProfile()
{
    if (manager_)
        manager_->removeProfile(this);
}

TTethProfileInfo TTethAppProfile::Info() const
{
    TTethProfileInfo p;
    // The manager identifier is empty when no manager is set.
    p.ManagerIdentifier = manager_ ? manager_->Identifier() : QString();
    p.ProfileIdentifier = identifier_;
    p.ProfileText = text_;
    p.ProfileGroup = group_;
    return p;
}

// A linear search. All three parts must match, so the same profile identifier reached over two
// connections gives two separate entries.
int TTethAppProfile::indexOfConnected(const QString& managerId, const QString& connection, const QString& profileId) const
{
    for (int i = 0; i < connected_.size(); ++i)
        if (connected_[i].ManagerIdentifier == managerId && connected_[i].ProfileIdentifier == profileId
            && TethProfileConnection(connected_[i]) == connection)
            return i;
    return -1;
}

int TTethAppProfile::indexOfConnected(const TTethProfileInfo& remote) const
{
    return indexOfConnected(remote.ManagerIdentifier, TethProfileConnection(remote), remote.ProfileIdentifier);
}

bool TTethAppProfile::Connect(const TTethProfileInfo& remote)
{
    if (!manager_)
        return false;
    TTethSession* s = manager_->pairedSession(remote);
    if (!s)
        return false;
    // If the profile is already listed, Connect reports success without sending a second request.
    if (indexOfConnected(remote) >= 0)
        return true;
    // The request carries this profile's packed info and the target's identifier. The entry is
    // listed only after the send succeeded.
    if (!s->send(TethMsg::Connect, {manager_->packedProfile(Info()), remote.ProfileIdentifier.toUtf8()}))
        return false;
    connected_ << remote;
    return true;
}

void TTethAppProfile::Disconnect(const TTethProfileInfo& remote)
{
    const int i = indexOfConnected(remote);
    if (i < 0)
        return;
    // The entry is removed before sending, so the local list changes even when no session remains
    // or the send fails.
    connected_.removeAt(i);
    if (!manager_)
        return;
    if (TTethSession* s = manager_->pairedSession(remote))
        s->send(TethMsg::Disconnect, {identifier_.toUtf8(), remote.ProfileIdentifier.toUtf8()});
}

bool TTethAppProfile::sendResource(const TTethProfileInfo& remote, const QString& description, char kind,
                                   const QByteArray& value)
{
    if (!manager_)
        return false;
    // The size is checked before the connection. For example, a value of 61441 bytes (60 × 1024 +
    // 1) is logged and refused.
    if (value.size() > kMaxResourceValue) {
        manager_->log(QStringLiteral("resource \"%1\" too large to send (%2 bytes)").arg(description).arg(value.size()));
        return false;
    }
    if (indexOfConnected(remote) < 0)
        return false;
    TTethSession* s = manager_->pairedSession(remote);
    return s
        && s->send(TethMsg::Resource, {identifier_.toUtf8(), remote.ProfileIdentifier.toUtf8(), QByteArray(1, kind),
                                       description.toUtf8(), value});
}

bool TTethAppProfile::SendString(const TTethProfileInfo& remote, const QString& description, const QString& text)
{
    return sendResource(remote, description, 'S', text.toUtf8());
}

bool TTethAppProfile::SendStream(const TTethProfileInfo& remote, const QString& description, const QByteArray& data)
{
    return sendResource(remote, description, 'B', data);
}

bool TTethAppProfile::SendStream(const TTethProfileInfo& remote, const QString& description, QIODevice& stream)
{
    // Reads at most one byte more than the limit, so an oversized stream is caught without being
    // read whole.
    const QByteArray data = stream.read(kMaxResourceValue + 1);
    if (!stream.atEnd() || data.size() > kMaxResourceValue) {
        if (manager_)
            manager_->log(QStringLiteral("stream \"%1\" too large to send").arg(description));
        return false;
    }
    return SendStream(remote, description, data);
}

void TTethAppProfile::remoteConnect(const TTethProfileInfo& remote, TTethSession* session)
{
    // Lists the peer only once, then answers with Connected so that the requesting side can emit
    // OnAfterConnectProfile.
    if (indexOfConnected(remote) < 0)
        connected_ << remote;
    session->send(TethMsg::Connected, {identifier_.toUtf8(), remote.ProfileIdentifier.toUtf8()});
    emit OnAfterConnectProfile(remote);
}

void TTethAppProfile::remoteConnected(const QString& managerId, const QString& connection, const QString& profileId)
{
    const int i = indexOfConnected(managerId, connection, profileId);
    // Only an entry that Connect listed earlier is confirmed; a confirmation for an unknown
    // profile is ignored.
    if (i >= 0)
        emit OnAfterConnectProfile(connected_[i]);
}

void TTethAppProfile::remoteDisconnected(const QString& managerId, const QString& connection, const QString& profileId)
{
    const int i = indexOfConnected(managerId, connection, profileId);
    if (i < 0)
        return;
    // The entry is taken out before the signal, so handlers already see the shortened list.
    const TTethProfileInfo gone = connected_.takeAt(i);
    emit OnDisconnect(gone);
}

void TTethAppProfile::remoteResource(const QString& managerId, const QString& connection, const QString& profileId,
                                     const TTethRemoteResource& resource)
{
    const int i = indexOfConnected(managerId, connection, profileId);
    if (i < 0) {
        manager_->log(QStringLiteral("resource \"%1\" from a profile that is not connected dropped").arg(resource.Hint));
        return;
    }
    emit OnResourceReceived(connected_[i], resource);
}

void TTethAppProfile::managerLost(const QString& managerId, const QString& connection, bool quiet)
{
    QList<TTethProfileInfo> gone;
    // Walks backwards so that takeAt leaves the indices not yet visited valid. Prepend keeps the
    // removed entries in their list order.
    for (int i = connected_.size() - 1; i >= 0; --i)
        if (connected_[i].ManagerIdentifier == managerId && TethProfileConnection(connected_[i]) == connection)
            gone.prepend(connected_.takeAt(i));
    // A quiet loss drops the entries without emitting signals.
    if (quiet)
        return;
    for (const TTethProfileInfo& p : gone)
        emit OnDisconnect(p);
}
