// The tethering session of the station: search, pairing, choosing and
// connecting to a server, and what happens when the password is refused or
// the server goes away. The messages themselves are in StationLinkMessages.cpp.

#include "station/StationLink.h"

#include "i18n/Translate.h"
#include "link/TethInfo.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "platform/CaughtException.h"
#include "platform/IniFile.h"
#include "platform/SilentAbort.h"

#include <QDebug>
#include <algorithm>

namespace {

// For a failure handled here: the trace gets the reason. Should the trace
// itself throw, stderr does, since nothing may reach the event loop.
void logCaught(TStationLink& link, const QString& what) noexcept
{
    // The line is built outside the try so that the qWarning fallback prints the same text if
    // emitting Log throws.
    const QString line = QStringLiteral("---- ") + what + QStringLiteral(": ") + CaughtExceptionText();
    try {
        emit link.Log(line);
    } catch (...) {
        qWarning().noquote() << line;
    }
}

} // namespace

// Connects the tethering manager, the app profile and the connect timer to the session handlers.
// The discovery, password-error, connect, disconnect, resource and timer handlers run through
// RunQuietly. The manager's log and the local-address change are forwarded as signals directly.
TStationLink::TStationLink(TStationLinkOptions options, QObject* parent)
    : IStationServerLink(parent), options_(std::move(options))
{
    TethSetTexts(ClientManager, ClientApp);
    ClientManager.SetPassword(kTethStationManagerPassword);
    // The station connects to the server it chose; no paired peer connects to it.
    ClientApp.SetAcceptsIncoming(false);
    // The local-address instance can be null; in that case this link never emits
    // LocalAddressChanged.
    if (TTethLocalAddress* local = TTethLocalAddress::Instance())
        connect(local, &TTethLocalAddress::Changed, this, [this] { emit LocalAddressChanged(); });
    // Zero keeps the layer's default port base, so only a nonzero option overrides it.
    if (options_.DiscoveryPortBase != 0)
        ClientManager.SetDiscoveryPortBase(options_.DiscoveryPortBase);
    // The manager gets whatever password SetCredentials stored last, so the credentials must be
    // set before a search is started.
    ClientManager.OnRequestManagerPassword = [this](const QString& id, QString& pw) {
        ClientManagerRequestManagerPassword(id, pw);
    };

    // This is the pause between the end of profile discovery and choosing a server;
    // ConnectTimerTimer stops the timer on its first tick.
    ConnectTimer.setInterval(options_.ConnectDelayMs);
    ConnectTimer.setSingleShot(false); // a delay that switches itself off
    connect(&ConnectTimer, &QTimer::timeout, this, [this] { RunQuietly([this] { ConnectTimerTimer(); }); });

    connect(&ClientManager, &TTethManager::OnEndManagersDiscovery, this,
            [this] { RunQuietly([this] { ClientManagerEndManagersDiscovery(); }); });
    connect(&ClientManager, &TTethManager::OnEndProfilesDiscovery, this,
            [this] { RunQuietly([this] { ClientManagerEndProfilesDiscovery(); }); });
    connect(&ClientManager, &TTethManager::OnAuthErrorFromRemote, this,
            [this](const QString& id) { RunQuietly([&] { ClientManagerAuthErrorFromRemote(id); }); });
    connect(&ClientManager, &TTethManager::OnLog, this, [this](const QString& line) { emit Log(line); });
    connect(&ClientApp, &TTethAppProfile::OnAfterConnectProfile, this,
            [this](const TTethProfileInfo& p) { RunQuietly([&] { ClientAppAfterConnectProfile(p); }); });
    connect(&ClientApp, &TTethAppProfile::OnDisconnect, this,
            [this](const TTethProfileInfo& p) { RunQuietly([&] { ClientAppDisconnect(p); }); });
    connect(&ClientApp, &TTethAppProfile::OnResourceReceived, this,
            [this](const TTethProfileInfo& from, const TTethRemoteResource& r) {
                RunQuietly([&] { ClientAppResourceReceived(from, r); });
            });
}

TStationLink::~TStationLink()
{
    // The owner is going: the connections end without handlers.
    disconnect(&ClientApp, nullptr, this, nullptr);
    disconnect(&ClientManager, nullptr, this, nullptr);
    ConnectTimer.stop();
}

bool TStationLink::ServerConnected() const
{
    // The link counts as connected whenever the app profile has any connected profile; everywhere
    // in this file the first one is treated as the server.
    return !ClientApp.ConnectedProfiles().isEmpty();
}

bool TStationLink::IsConnectedTo(int index) const
{
    const auto& remote = ClientManager.RemoteProfiles();
    const auto& connected = ClientApp.ConnectedProfiles();
    // Returns false for an index outside the remote list or when nothing is connected. Otherwise
    // the row and the connected profile must match on both manager and profile identifier.
    if (index < 0 || index >= remote.size() || connected.isEmpty())
        return false;
    return remote[index].ManagerIdentifier == connected.first().ManagerIdentifier
           && remote[index].ProfileIdentifier == connected.first().ProfileIdentifier;
}

QString TStationLink::ConnectedServerDisplay(const QString& servername) const
{
    const auto& connected = ClientApp.ConnectedProfiles();
    // Returns an empty string while no profile is connected.
    return connected.isEmpty() ? QString() : TethProfileDisplay(servername, connected.first());
}

QString TStationLink::LocalAddress() const
{
    return TethLocalIP();
}

QStringList TStationLink::ServerList() const
{
    return serverList_;
}

std::optional<QList<QHostAddress>> TStationLink::discoveryTargets()
{
    // The command-line option wins. The settings key is read only when the option is empty and a
    // settings file is named, and origin records which source the error text should name.
    QString text = options_.DiscoveryTargets;
    QString origin = QStringLiteral("--discovery");
    if (text.isEmpty() && !options_.SettingsFile.isEmpty()) {
        text = IniFile(options_.SettingsFile).ReadString(QStringLiteral("Settings"), QStringLiteral("DiscoveryTargets"), QString());
        origin = QStringLiteral("DiscoveryTargets");
    }
    QList<QHostAddress> targets;
    // Blank or whitespace-only text is a success with an empty list, not nullopt, so the layer's
    // default targets apply.
    if (text.trimmed().isEmpty())
        return targets;
    // The reported text is cut to 200 characters so a long broken list cannot flood the dialog.
    if (!TTethManager::ParseDiscoveryTargets(text, targets)) {
        // A typing error in the settings must not silently search elsewhere.
        const QString msg = Translate(QStringLiteral("Ungueltige Adresse fuer die Serversuche:")) + QLatin1Char(' ')
                            + origin + QStringLiteral(" = ") + text.left(200);
        emit Log(QStringLiteral("*** ") + msg);
        emit ErrorMessage(msg);
        return std::nullopt;
    }
    return targets;
}

bool TStationLink::StartServerSearch()
{
    const auto targets = discoveryTargets();
    // An unreadable list makes the method return false before the manager's targets are replaced
    // or a search is started.
    if (!targets)
        return false;
    ClientManager.SetDiscoveryTargets(*targets);
    // The end of this search arrives as OnEndManagersDiscovery (pairing); after that,
    // OnEndProfilesDiscovery starts the connect delay.
    ClientManager.DiscoverManagers(options_.DiscoveryTimeoutMs);
    return true;
}

void TStationLink::ResetTethering()
{
    // The connecting flag and the pending connect delay are cleared before the connections drop,
    // so the timer cannot start a connection after the reset. The name comes back only with the
    // next handshake.
    ServerConnecting = false;
    ConnectTimer.stop();
    TethDisconnectAll(ClientManager, ClientApp);
    Servername.clear();
}

void TStationLink::FillServerList()
{
    // The list is rebuilt from scratch, with one row per remote profile in the manager's order.
    // That way a row index given to ConnectToServer or IsConnectedTo addresses the same profile.
    serverList_.clear();
    const auto& remote = ClientManager.RemoteProfiles();
    for (const TTethProfileInfo& p : remote) {
        // Counts the profiles that share p's manager identifier, p included. A count of 1 means
        // unique; with two profiles under one identifier, both rows get the address form instead
        // of the plain display.
        const qsizetype sameId = std::count_if(remote.begin(), remote.end(), [&](const TTethProfileInfo& q) {
            return q.ManagerIdentifier == p.ManagerIdentifier;
        });
        if (sameId == 1) {
            serverList_ << TethProfileDisplay(QString(), p);
            continue;
        }
        // Two servers under one identifier: one of them copies the other.
        // The operator tells them apart by their full address.
        QString where = TethProfileConnection(p);
        where.replace(QLatin1Char('$'), QLatin1Char(':'));
        // Any '$' in the connection text is shown as ':' in this row.
        serverList_ << TethShortId(p.ManagerIdentifier) + QStringLiteral(" [") + where + QStringLiteral("] ")
                           + Translate(QStringLiteral("zwei Server mit dieser Kennung"));
    }
    emit ServerListChanged(serverList_);
}

void TStationLink::ConnectToServer(int index)
{
    const auto& remote = ClientManager.RemoteProfiles();
    // An index outside the list, including any index when nothing was found, only beeps; nothing
    // is reset and the connection state is left as it was.
    if (index < 0 || remote.isEmpty() || index >= remote.size()) {
        emit Beep();
        return;
    }
    const QString failure = Translate(QStringLiteral(
        "Keine Verbindung zum Server. Pruefen Sie das Passwort und versuchen Sie es noch einmal!"));
    // On failure the operator gets the dialog, the link resets itself, and the chooser rows are
    // rebuilt from what the manager still knows.
    auto fail = [&] {
        emit Log(QStringLiteral("---- ") + failure);
        emit ErrorMessage(failure);
        ResetTethering();
        FillServerList();
    };
    try {
        // Any current profile connection is dropped first, so at most one server is connected.
        TethDisconnectProfiles(ClientApp);
        const TTethProfileInfo target = remote[index];
        if (ClientApp.Connect(target)) {
            emit Log(QStringLiteral("--- Connecting to server: ") + TethProfileDisplay(QString(), target));
        } else {
            emit Beep();
            fail();
        }
    } catch (...) {
        // If fail itself throws during the reset, that is logged separately; no exception leaves
        // this method.
        logCaught(*this, QStringLiteral("Connecting failed"));
        try {
            fail();
        } catch (...) {
            logCaught(*this, QStringLiteral("Resetting the link failed"));
        }
    }
    // Connecting ends on every path, success or failure, and the display is told.
    ServerConnecting = false;
    emit ConnectionChanged();
}

void TStationLink::ClientManagerEndManagersDiscovery()
{
    // Both flags are reset before pairing, so a pairing that throws leaves them false and no
    // connect delay follows.
    AllServersPaired = false;
    bool paired = false;
    try {
        paired = TethPairServers(ClientManager);
    } catch (...) {
        // Counts as not paired; the trace keeps the reason.
        logCaught(*this, QStringLiteral("Pairing failed"));
    }
    AllServersPaired = paired;
    ServerConnecting = paired;
    emit ConnectionChanged();
}

void TStationLink::ClientManagerEndProfilesDiscovery()
{
    // The delay starts only after a successful pairing and not again while it runs, so repeated
    // profile-discovery ends do not push the connect further out.
    if (AllServersPaired && !ConnectTimer.isActive())
        ConnectTimer.start();
}

void TStationLink::ConnectTimerTimer()
{
    ConnectTimer.stop();
    FillServerList();
    // With exactly one row the station connects at once. With none or several, the operator gets a
    // beep and the chooser, even when the list is empty.
    if (serverList_.size() == 1) {
        ConnectToServer(0);
        return;
    }
    emit Beep();
    emit ChooseServer(serverList_);
}

void TStationLink::ClientManagerRequestManagerPassword(const QString&, QString& password)
{
    // The identifier is not used; every manager gets the same event password.
    password = aktClientPassword;
}

void TStationLink::ClientManagerAuthErrorFromRemote(const QString& managerIdentifier)
{
    const QString text = Translate(QStringLiteral("*** Falsches Passwort fuer Varnel Server:")) + QLatin1Char(' ')
                         + TethShortId(managerIdentifier);
    emit Log(text);
    emit Beep();
    emit ErrorMessage(text);
    // The rows are refreshed and connecting ends, so the operator can pick a server again after
    // correcting the password.
    FillServerList();
    ServerConnecting = false;
    emit ConnectionChanged();
}

void TStationLink::ClientAppAfterConnectProfile(const TTethProfileInfo& profile)
{
    emit Log(QStringLiteral("--- Connected to server: ") + TethProfileDisplay(QString(), profile));
    emit ConnectionChanged();
}

void TStationLink::ClientAppDisconnect(const TTethProfileInfo& profile)
{
    // The whole handler is guarded, because the reset and the list refresh can throw while a
    // disconnect arrives from the event loop.
    try {
        emit Log(QStringLiteral("--- Disconnected from server: ") + TethProfileDisplay(Servername, profile));
        // A message sent to the vanished server will get no answer.
        LastSentMsg.clear();
        // The link resets itself before ServerLost is emitted, so listeners see no server name and
        // no outstanding hint.
        ResetTethering();
        FillServerList();
        emit ConnectionChanged();
        emit ServerLost();
        emit Beep();
    } catch (...) {
        // A disconnect arrives from the event loop, which must not see an exception.
        logCaught(*this, QStringLiteral("Handling the disconnect failed"));
    }
}
