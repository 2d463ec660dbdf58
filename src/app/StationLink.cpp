// The tethering session of the station: search, pairing, choosing and
// connecting to a server, and what happens when the password is refused or
// the server goes away. The messages themselves are in ServerMessages.cpp.

#include "app/StationLink.h"

#include "app/VNWindowsMainForm.h"
#include "i18n/Translate.h"
#include "link/TethInfo.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "platform/IniFile.h"
#include "platform/MessageDlg.h"
#include "platform/SilentAbort.h"
#include "ui/SlidePanel.h"

#include <QListWidget>

// Sets the manager's texts and password. It applies the discovery port base only when the option
// is nonzero, and answers the manager's password request from the window's settings.
TStationLink::TStationLink(TVNWindowsMainForm& window, TStationLinkOptions options)
    : w_(window), options_(std::move(options))
{
    TethSetTexts(ClientManager, ClientApp);
    ClientManager.SetPassword(kTethStationManagerPassword);
    if (options_.DiscoveryPortBase != 0)
        ClientManager.SetDiscoveryPortBase(options_.DiscoveryPortBase);
    ClientManager.OnRequestManagerPassword = [this](const QString& id, QString& pw) {
        ClientManagerRequestManagerPassword(id, pw);
    };

    ConnectTimer.setInterval(options_.ConnectDelayMs);
    ConnectTimer.setSingleShot(false); // a delay that switches itself off
    // The first tick is stopped in ConnectTimerTimer, so each start yields a single delayed
    // connect.
    connect(&ConnectTimer, &QTimer::timeout, this, [this] { RunQuietly([this] { ConnectTimerTimer(); }); });

    connect(&ClientManager, &TTethManager::OnEndManagersDiscovery, this,
            [this] { RunQuietly([this] { ClientManagerEndManagersDiscovery(); }); });
    connect(&ClientManager, &TTethManager::OnEndProfilesDiscovery, this,
            [this] { RunQuietly([this] { ClientManagerEndProfilesDiscovery(); }); });
    connect(&ClientManager, &TTethManager::OnAuthErrorFromRemote, this,
            [this](const QString& id) { RunQuietly([&] { ClientManagerAuthErrorFromRemote(id); }); });
    connect(&ClientManager, &TTethManager::OnLog, this,
            [this](const QString& line) { RunQuietly([&] { w_.WriteTethLog(line); }); });
    connect(&ClientApp, &TTethAppProfile::OnAfterConnectProfile, this,
            [this](const TTethProfileInfo& p) { RunQuietly([&] { ClientAppAfterConnectProfile(p); }); });
    connect(&ClientApp, &TTethAppProfile::OnDisconnect, this,
            [this](const TTethProfileInfo& p) { RunQuietly([&] { ClientAppDisconnect(p); }); });
    connect(&ClientApp, &TTethAppProfile::OnResourceReceived, this,
            [this](const TTethProfileInfo& from, const TTethRemoteResource& r) {
                RunQuietly([&] { ClientAppResourceReceived(from, r); });
            });
    // A click in the server list goes to this link's own handler, which connects to the current
    // row.
    connect(w_.fld_Servers, &QListWidget::itemClicked, this, [this] { RunQuietly([this] { fld_ServersClick(); }); });
}

// Disconnects only the signals from the manager and the app profile into this object. The timer is
// stopped so that no delayed connect runs after destruction.
TStationLink::~TStationLink()
{
    // The window is closing: the connections end without handlers.
    disconnect(&ClientApp, nullptr, this, nullptr);
    disconnect(&ClientManager, nullptr, this, nullptr);
    ConnectTimer.stop();
}

// Connected means at least one connected profile. The send paths always use the first one.
bool TStationLink::ServerConnected() const
{
    return !ClientApp.ConnectedProfiles().isEmpty();
}

QString TStationLink::ConnectedServerDisplay(const QString& servername) const
{
    const auto& connected = ClientApp.ConnectedProfiles();
    return connected.isEmpty() ? QString() : TethProfileDisplay(servername, connected.first());
}

QString TStationLink::LocalAddress() const
{
    return TethLocalIP();
}

// The option wins over the settings key, and origin names the source in the error text. An empty
// or blank list gives an empty target list, not nullopt. The faulty text shown is cut to 200
// characters.
std::optional<QList<QHostAddress>> TStationLink::discoveryTargets()
{
    QString text = options_.DiscoveryTargets;
    QString origin = QStringLiteral("--discovery");
    if (text.isEmpty()) {
        text = IniFile(w_.IniDateiName()).ReadString(QStringLiteral("Settings"), QStringLiteral("DiscoveryTargets"), QString());
        origin = QStringLiteral("DiscoveryTargets");
    }
    QList<QHostAddress> targets;
    if (text.trimmed().isEmpty())
        return targets;
    if (!TTethManager::ParseDiscoveryTargets(text, targets)) {
        // A typing error in the settings must not silently search elsewhere.
        const QString msg = Translate(QStringLiteral("Ungueltige Adresse fuer die Serversuche:")) + QLatin1Char(' ')
                            + origin + QStringLiteral(" = ") + text.left(200);
        w_.WriteTethLog(QStringLiteral("*** ") + msg);
        ShowErrorDlg(&w_, msg);
        return std::nullopt;
    }
    return targets;
}

// Returns false only for an unreadable target list. Otherwise the search starts, and its end
// arrives through ClientManagerEndManagersDiscovery.
bool TStationLink::StartServerSearch()
{
    const auto targets = discoveryTargets();
    if (!targets)
        return false;
    ClientManager.SetDiscoveryTargets(*targets);
    ClientManager.DiscoverManagers(options_.DiscoveryTimeoutMs);
    return true;
}

void TStationLink::ResetTethering()
{
    // Stopped first, so that a delayed connect still pending cannot run against the reset session.
    ConnectTimer.stop();
    TethDisconnectAll(ClientManager, ClientApp);
}

// The rows follow the order of RemoteProfiles, so ConnectToServer can use the current row as the
// index into that list.
void TStationLink::FillServerList()
{
    w_.fld_Servers->clear();
    w_.fld_Servers->setCurrentRow(-1);
    for (const TTethProfileInfo& p : ClientManager.RemoteProfiles())
        w_.fld_Servers->addItem(TethProfileDisplay(QString(), p));
}

void TStationLink::ConnectToServer()
{
    const int index = w_.fld_Servers->currentRow();
    const auto& remote = ClientManager.RemoteProfiles();
    // No selection or a stale row only beeps. The status is left as it is.
    if (index < 0 || remote.isEmpty() || index >= remote.size()) {
        w_.TethBeep();
        return;
    }
    const QString failure = Translate(QStringLiteral(
        "Keine Verbindung zum Server. Pruefen Sie das Passwort und versuchen Sie es noch einmal!"));
    // The shared failure path: it logs and shows the failure, resets the tethering and refills the
    // chooser.
    auto fail = [&] {
        w_.WriteTethLog(QStringLiteral("---- ") + failure);
        ShowErrorDlg(&w_, failure);
        w_.ResetTethering();
        FillServerList();
    };
    try {
        // Existing profile connections are dropped before the new one is tried.
        TethDisconnectProfiles(ClientApp);
        const TTethProfileInfo target = remote[index];
        // Success here only logs the attempt. The connected display follows from
        // ClientAppAfterConnectProfile.
        if (ClientApp.Connect(target)) {
            w_.WriteTethLog(QStringLiteral("--- Connecting to server: ") + TethProfileDisplay(QString(), target));
        } else {
            w_.TethBeep();
            fail();
        }
    } catch (...) {
        // An exception during the failure path is swallowed, so the method still reaches the
        // status update.
        try {
            fail();
        } catch (...) {
        }
    }
    // Reached on every path after a valid index, so the searching display always ends.
    w_.ServerConnecting = false;
    w_.ShowConnectionStatus();
}

void TStationLink::fld_ServersClick()
{
    w_.spMainMenu->Close();
    w_.spMainMenu->hide();
    w_.pnServers->hide();
    ConnectToServer();
}

// An exception while pairing counts as not paired. ServerConnecting stays true only when pairing
// succeeded, which keeps the searching display up while profiles are discovered.
void TStationLink::ClientManagerEndManagersDiscovery()
{
    w_.AllServersPaired = false;
    bool paired = false;
    try {
        paired = TethPairServers(ClientManager);
    } catch (...) {
    }
    w_.AllServersPaired = paired;
    w_.ServerConnecting = paired;
    w_.ShowConnectionStatus();
}

void TStationLink::ClientManagerEndProfilesDiscovery()
{
    // Repeated profile discoveries do not restart a delay that is already running.
    if (w_.AllServersPaired && !ConnectTimer.isActive())
        ConnectTimer.start();
}

// With exactly one server listed, it connects at once. With none or several, it beeps and opens
// the chooser with row 0 preselected; for example, three servers give an open chooser on the
// first. With no servers, the chooser opens empty.
void TStationLink::ConnectTimerTimer()
{
    ConnectTimer.stop();
    FillServerList();
    if (w_.fld_Servers->count() > 0)
        w_.fld_Servers->setCurrentRow(0);
    if (w_.fld_Servers->count() == 1) {
        ConnectToServer();
        return;
    }
    w_.TethBeep();
    w_.pnServers->show();
    w_.spMainMenu->setVisible(true);
    w_.spMainMenu->Open();
}

void TStationLink::ClientManagerRequestManagerPassword(const QString&, QString& password)
{
    // The same password from the window's settings is given for every manager identifier.
    password = w_.aktClientPassword;
}

void TStationLink::ClientManagerAuthErrorFromRemote(const QString& managerIdentifier)
{
    // The manager is named by its short id in both the log and the dialog.
    const QString text = Translate(QStringLiteral("*** Falsches Passwort fuer Varnel Server:")) + QLatin1Char(' ')
                         + TethShortId(managerIdentifier);
    w_.WriteTethLog(text);
    w_.TethBeep();
    ShowErrorDlg(&w_, text);
    FillServerList();
    w_.ServerConnecting = false;
    w_.ShowConnectionStatus();
}

void TStationLink::ClientAppAfterConnectProfile(const TTethProfileInfo& profile)
{
    w_.WriteTethLog(QStringLiteral("--- Connected to server: ") + TethProfileDisplay(QString(), profile));
    w_.ShowConnectionStatus();
}

void TStationLink::ClientAppDisconnect(const TTethProfileInfo& profile)
{
    // While the window is closing, a disconnect is ignored.
    if (w_.IsClosing)
        return;
    // Any exception in the cleanup is swallowed, so a failing step does not stop the signal
    // dispatch.
    try {
        w_.WriteTethLog(QStringLiteral("--- Disconnected from server: ") + TethProfileDisplay(w_.Servername, profile));
        // A card sent to the vanished server will get no answer; without this
        // the window would ignore every further card until "Verbinden".
        if (w_.IsChipReading) {
            w_.IsChipReading = false;
            w_.LastSentMsg.clear();
            if (w_.ChipTreiber)
                w_.ChipTreiber->ShowLED(ChipLSReady);
        }
        w_.ResetTethering();
        FillServerList();
        w_.ShowConnectionStatus();
        w_.TethBeep();
    } catch (...) {
    }
}
