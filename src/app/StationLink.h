#pragma once
// The station's real link to the event server: one tethering manager and one
// app profile. It searches, pairs with every "Quillmark Chip Server", connects
// to the chosen server profile and exchanges the reader–server messages; it
// drives the window's display, chooser and card state through its public
// operations.

#include "app/ServerLink.h"
#include "link/TethAppProfile.h"
#include "link/TethManager.h"

#include <QTimer>
#include <optional>

class TVNWindowsMainForm;

// How the link searches; the product fills it from the command line.
struct TStationLinkOptions {
    // "a.b.c.d[,...]" replacing the settings key and the default targets.
    QString DiscoveryTargets;
    // First of the discovery ports (0: the layer's default).
    quint16 DiscoveryPortBase = 0;
    // The search and the delay before connecting; shorter only in tests.
    int DiscoveryTimeoutMs = 5000;
    int ConnectDelayMs = 5000;
};

class TStationLink : public QObject, public IStationServerLink {
    Q_OBJECT
public:
    TStationLink(TVNWindowsMainForm& window, TStationLinkOptions options);
    ~TStationLink() override;

    // --- IStationServerLink ---
    bool ServerConnected() const override;
    void SendControlCard(int code, TBaseControlCard& card) override;
    void SendText(int code, const QString& text) override { SendStringMsg(code, text); }
    bool StartServerSearch() override;
    void ResetTethering() override;
    QString ConnectedServerDisplay(const QString& servername) const override;
    QString LocalAddress() const override;

    // --- session ---
    void FillServerList();
    void ConnectToServer();
    void fld_ServersClick();
    void ConnectTimerTimer();
    void ClientManagerEndManagersDiscovery();
    void ClientManagerEndProfilesDiscovery();
    void ClientManagerAuthErrorFromRemote(const QString& managerIdentifier);
    void ClientManagerRequestManagerPassword(const QString& managerIdentifier, QString& password);
    void ClientAppAfterConnectProfile(const TTethProfileInfo& profile);
    void ClientAppDisconnect(const TTethProfileInfo& profile);

    // --- messages ---
    void SendStringMsg(int code, const QString& text);
    void SendSIControlCard(TBaseControlCard& card);
    void SendEmitControlCard(TBaseControlCard& card);
    void ClientAppResourceReceived(const TTethProfileInfo& from, const TTethRemoteResource& resource);

    TTethManager ClientManager;
    TTethAppProfile ClientApp{&ClientManager};
    QTimer ConnectTimer;

private:
    void sendCard(int code, const QByteArray& record, qint32 chipNr);
    // The targets of the option, else of the settings key, else none (the
    // layer's default); nullopt after reporting an unreadable list.
    std::optional<QList<QHostAddress>> discoveryTargets();

    TVNWindowsMainForm& w_;
    TStationLinkOptions options_;
};
