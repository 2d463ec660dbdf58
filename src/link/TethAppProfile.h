#pragma once
// An app profile of a manager: the end point that connects to remote profiles
// and exchanges resources with them. A resource is a text or a byte stream
// with a description (the hint). Only profiles of paired managers can be
// reached, and a resource is delivered only from a connected profile. A
// profile that only connects out (a station) refuses connections that a
// remote profile asks for, so that no peer but the one it chose can reach it.

#include "link/TethInfo.h"

#include <QList>
#include <QObject>

class QIODevice;
class TTethManager;

class TTethAppProfile : public QObject {
    Q_OBJECT
public:
    // The largest text or stream value one resource can carry.
    static constexpr qsizetype kMaxResourceValue = 60 * 1024;

    explicit TTethAppProfile(TTethManager* manager, QObject* parent = nullptr);
    ~TTethAppProfile() override;

    TTethManager* Manager() const { return manager_; }
    // "{XXXXXXXX-...}", fixed for the profile's life.
    QString Identifier() const { return identifier_; }
    QString Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    QString Group() const { return group_; }
    void SetGroup(const QString& group) { group_ = group; }
    TTethProfileInfo Info() const;
    // Whether remote profiles may connect to this one (the default).
    bool AcceptsIncoming() const { return acceptsIncoming_; }
    void SetAcceptsIncoming(bool accepts) { acceptsIncoming_ = accepts; }

    // Connects to a profile of a paired manager; true when the request went
    // out (the profile is then listed as connected). OnAfterConnectProfile
    // follows once the peer has taken the connection; a refusal shows as
    // OnDisconnect.
    bool Connect(const TTethProfileInfo& remote);
    // Connected remote profiles, oldest first.
    QList<TTethProfileInfo>& ConnectedProfiles() { return connected_; }
    const QList<TTethProfileInfo>& ConnectedProfiles() const { return connected_; }
    // Ends a connection; the peer hears OnDisconnect, this side nothing.
    void Disconnect(const TTethProfileInfo& remote);

    // False when the profile is not connected or the value is too large.
    bool SendString(const TTethProfileInfo& remote, const QString& description, const QString& text);
    bool SendStream(const TTethProfileInfo& remote, const QString& description, const QByteArray& data);
    // Sends what the stream holds from its current position to its end.
    bool SendStream(const TTethProfileInfo& remote, const QString& description, QIODevice& stream);

signals:
    void OnAfterConnectProfile(const TTethProfileInfo& profile);
    // A connection ended from the other side, or its manager was lost.
    void OnDisconnect(const TTethProfileInfo& profile);
    void OnResourceReceived(const TTethProfileInfo& from, const TTethRemoteResource& resource);

private:
    friend class TTethManager;

    int indexOfConnected(const QString& managerId, const QString& connection, const QString& profileId) const;
    int indexOfConnected(const TTethProfileInfo& remote) const;
    bool sendResource(const TTethProfileInfo& remote, const QString& description, char kind, const QByteArray& value);
    // From the manager.
    void remoteConnect(const TTethProfileInfo& remote, class TTethSession* session);
    void remoteConnected(const QString& managerId, const QString& connection, const QString& profileId);
    void remoteDisconnected(const QString& managerId, const QString& connection, const QString& profileId);
    void remoteResource(const QString& managerId, const QString& connection, const QString& profileId,
                        const TTethRemoteResource& resource);
    void managerLost(const QString& managerId, const QString& connection, bool quiet);

    TTethManager* manager_;
    QString identifier_;
    QString text_;
    QString group_;
    bool acceptsIncoming_ = true;
    QList<TTethProfileInfo> connected_;
};
