#pragma once
// The station's real link to the event server: one tethering manager and one
// app profile. It searches, pairs with every "Quillmark Chip Server", connects
// to the chosen server profile and exchanges the reader–server messages. It
// reports everything through the signals of IStationServerLink and knows
// nothing of a window, so the station program and varnel-tool share it.

#include "link/TethAppProfile.h"
#include "link/TethManager.h"
#include "station/ServerLink.h"

#include <QTimer>
#include <optional>

// How the link searches; the product fills it from the command line.
struct TStationLinkOptions {
    // "a.b.c.d[,...]" replacing the settings key and the default targets.
    QString DiscoveryTargets;
    // First of the discovery ports (0: the layer's default).
    quint16 DiscoveryPortBase = 0;
    // The search and the delay before connecting; shorter only in tests.
    int DiscoveryTimeoutMs = 5000;
    int ConnectDelayMs = 5000;
    // Settings file with the DiscoveryTargets key (empty: none).
    QString SettingsFile;
};

class TStationLink : public IStationServerLink {
    Q_OBJECT
public:
    explicit TStationLink(TStationLinkOptions options, QObject* parent = nullptr);
    ~TStationLink() override;

    // --- IStationServerLink ---
    bool ServerConnected() const override;
    QString SendRecord(int code, const QByteArray& record, qint32 chipNr) override;
    QString CardHint(int code) const override;
    void SendText(int code, const QString& text) override { SendStringMsg(code, text); }
    bool StartServerSearch() override;
    void ResetTethering() override;
    QString ConnectedServerDisplay(const QString& servername) const override;
    QString LocalAddress() const override;
    QStringList ServerList() const override;
    void ConnectToServer(int index) override;
    bool IsConnectedTo(int index) const override;

    // The settings file's key is read when a search starts.
    void SetSettingsFile(const QString& file) { options_.SettingsFile = file; }

    // --- session ---
    void FillServerList();
    void ConnectTimerTimer();
    void ClientManagerEndManagersDiscovery();
    void ClientManagerEndProfilesDiscovery();
    void ClientManagerAuthErrorFromRemote(const QString& managerIdentifier);
    void ClientManagerRequestManagerPassword(const QString& managerIdentifier, QString& password);
    void ClientAppAfterConnectProfile(const TTethProfileInfo& profile);
    void ClientAppDisconnect(const TTethProfileInfo& profile);

    // --- messages ---
    void SendStringMsg(int code, const QString& text);
    // Card records; the card writes its record, which goes out with the
    // station's hint. Both return the hint and throw when nothing left.
    QString SendSIControlCard(TBaseControlCard& card);
    QString SendEmitControlCard(TBaseControlCard& card);
    // A record sent under a hint it already had (a card sent again from the
    // journal keeps the station's original hint); throws when nothing left.
    void SendRecordWithHint(const QString& hint, const QByteArray& record);
    void ClientAppResourceReceived(const TTethProfileInfo& from, const TTethRemoteResource& resource);

    TTethManager ClientManager;
    TTethAppProfile ClientApp{&ClientManager};
    QTimer ConnectTimer;

private:
    // The targets of the option, else of the settings key, else none (the
    // layer's default); nullopt after reporting an unreadable list.
    std::optional<QList<QHostAddress>> discoveryTargets();

    TStationLinkOptions options_;
    // Servers offered in the chooser, in its order.
    QStringList serverList_;
};
