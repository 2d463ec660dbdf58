#pragma once
// A tethering manager: it finds other managers on the network (UDP discovery),
// pairs with them over TCP by a password-authenticated key exchange, learns
// their app profiles, and carries the traffic of its own app profiles. A
// manager can also listen, so that others find and pair with it; a listening
// manager limits the connections that have not paired yet per address and
// slows down addresses whose pairings fail. Events arrive on the thread that
// owns the manager (the UI thread); no call blocks on the network.
//
// A remote manager is known by its identifier and its address together: two
// managers that announce one identifier from two addresses are two entries.

#include "link/TethBackoff.h"
#include "link/TethInfo.h"
#include "link/TethSession.h"

#include <QHostAddress>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTcpServer;
class QTcpSocket;
class TTethAppProfile;
class TTethDiscoveryResponder;
class TTethDiscoverySearch;

class TTethManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultDiscoveryPortBase = 47120;
    static constexpr int kDiscoveryPortCount = 20;
    static constexpr int kMaxRemoteManagers = 100;
    // Connections that have not paired yet: per peer address and in all.
    // Beyond either, the oldest one (preferring those that said nothing)
    // makes room for the new one.
    static constexpr int kMaxUnpairedPerAddress = 8;
    static constexpr int kMaxUnpaired = 32;
    static constexpr int kMaxSessions = 96;

    explicit TTethManager(QObject* parent = nullptr);
    ~TTethManager() override;

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", fixed for the manager's life.
    QString Identifier() const { return identifier_; }
    QString Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    // What a remote manager must prove to know to pair with this one.
    QString Password() const { return password_; }
    void SetPassword(const QString& password) { password_ = password; }
    // Only the network adapter exists; kept for the settings that name it.
    QString AllowedAdapters() const { return QStringLiteral("Network"); }
    QString ManagerName() const { return managerName_; }

    // Asked, during pairing, for the password to present to a remote manager.
    // Without a handler the manager presents nothing (and is refused).
    std::function<void(const QString& remoteIdentifier, QString& password)> OnRequestManagerPassword;

    // Makes the socket of each pairing this manager starts; a TCP socket
    // when unset. Tests carry the link over an in-memory socket this way.
    std::function<QTcpSocket*()> MakeClientSocket;

    // Discovery uses kDiscoveryPortCount UDP ports from this base.
    void SetDiscoveryPortBase(quint16 base) { discoveryPortBase_ = base; }
    quint16 DiscoveryPortBase() const { return discoveryPortBase_; }
    // Where probes go; empty means DefaultDiscoveryTargets().
    void SetDiscoveryTargets(const QList<QHostAddress>& targets) { discoveryTargets_ = targets; }
    QList<QHostAddress> DiscoveryTargets() const { return discoveryTargets_; }
    // The broadcast address of every active IPv4 interface, then 127.0.0.1.
    static QList<QHostAddress> DefaultDiscoveryTargets();
    // Parses "a.b.c.d[,a.b.c.d...]"; false (and nothing changed) on a bad address.
    static bool ParseDiscoveryTargets(const QString& text, QList<QHostAddress>& targets);

    void SetTimings(const TTethTimings& timings);
    const TTethTimings& timings() const { return timings_; }

    // Answers discovery on the first free port of the range and accepts
    // pairing on an ephemeral TCP port, both on the given address.
    bool Listen(const QHostAddress& address, QString* error = nullptr);
    quint16 DiscoveryPort() const;
    quint16 PairingPort() const;

    // Searches the targets (or the configured ones when empty) and raises
    // OnEndManagersDiscovery after timeoutMs. A running search is restarted.
    void DiscoverManagers(int timeoutMs = 5000, const QList<QHostAddress>& targets = {});
    bool IsDiscovering() const { return search_ != nullptr; }

    QList<TTethManagerInfo>& RemoteManagers() { return remoteManagers_; }
    const QList<TTethManagerInfo>& RemoteManagers() const { return remoteManagers_; }
    // The app profiles of every paired manager, in the order pairing completed.
    QList<TTethProfileInfo>& RemoteProfiles() { return remoteProfiles_; }
    const QList<TTethProfileInfo>& RemoteProfiles() const { return remoteProfiles_; }
    QList<TTethManagerInfo> PairedManagers() const;

    // Starts pairing with the manager (its ConnectionString says where);
    // true when under way or already paired. The manager must answer there
    // with the identifier, text and name it announced; the key exchange is
    // bound to them. The outcome arrives as OnEndProfilesDiscovery (also when
    // the peer cannot be reached) or OnAuthErrorFromRemote.
    bool PairManager(const TTethManagerInfo& manager);
    // Ends the pairing and its connection (at the manager's ConnectionString,
    // or every one with its identifier when that is empty); the local side
    // hears no event.
    void UnPairManager(const TTethManagerInfo& manager);
    // Quietly drops every pairing this manager started that has not completed.
    void CancelPairings();

    // A profile's description as pairing and connecting carry it.
    static QByteArray packedProfile(const TTethProfileInfo& profile);

signals:
    void OnEndManagersDiscovery(const QList<TTethManagerInfo>& managers);
    void OnEndProfilesDiscovery(const QList<TTethProfileInfo>& profiles);
    // A password proof failed, ours or the remote's; the connection is closed.
    void OnAuthErrorFromRemote(const QString& managerIdentifier);
    // Pairing completed, whichever side started it.
    void OnPaired(const TTethManagerInfo& manager);
    // The connection to a paired manager ended from the other side or was lost.
    void OnUnpaired(const TTethManagerInfo& manager);
    // Something worth a line in a protocol: refused frames, lost peers.
    void OnLog(const QString& line);
    // A pairing from this address failed: its next one waits waitMs.
    void OnPairingBackoff(const QString& address, int failures, qint64 waitMs);

private:
    friend class TTethSession;
    friend class TTethAppProfile;

    // Called by sessions.
    QString passwordFor(const QString& remoteIdentifier);
    QList<QByteArray> packedProfiles() const;
    static bool unpackProfile(const QByteArray& packed, const TTethSession* session, TTethProfileInfo& out);
    bool unpackProfiles(const QList<QByteArray>& fields, const TTethSession* session, QList<TTethProfileInfo>& out) const;
    void sessionPaired(TTethSession* session, const QList<TTethProfileInfo>& profiles);
    void sessionAuthError(TTethSession* session);
    // How long to hold the answer to a hello from this address (reserves its turn).
    qint64 helloWait(const QString& address);
    // The peer proved the password.
    void pairingProved(TTethSession* session);
    void sessionMessage(TTethSession* session, const TethMessage& m);
    void sessionClosed(TTethSession* session, const QString& reason, bool wasPaired);
    void log(const QString& line);

    // Called by profiles.
    void addProfile(TTethAppProfile* profile) { profiles_ << profile; }
    void removeProfile(TTethAppProfile* profile) { profiles_.removeAll(profile); }
    TTethSession* pairedSession(const TTethProfileInfo& remote) const;
    void makeRoomFor(const QString& address);

    void onNewConnection();
    void onSearchFinished(const QList<TTethManagerInfo>& found);

    QString identifier_;
    QString text_;
    QString password_;
    QString managerName_;
    quint16 discoveryPortBase_ = kDefaultDiscoveryPortBase;
    QList<QHostAddress> discoveryTargets_;
    TTethTimings timings_;
    TTethPairingBackoff backoff_;
    QElapsedTimer clock_;
    QTcpServer* server_ = nullptr;
    TTethDiscoveryResponder* responder_ = nullptr;
    TTethDiscoverySearch* search_ = nullptr;
    QList<TTethSession*> sessions_;
    QList<TTethManagerInfo> remoteManagers_;
    QList<TTethProfileInfo> remoteProfiles_;
    QList<TTethAppProfile*> profiles_;
};
