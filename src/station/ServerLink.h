#pragma once
// What the station needs of its link to the event server, and what the link
// reports. The link never names the window: it keeps the session state
// (server name, the hint of the outstanding message, search flags) and says
// what happened through typed signals; the card workflow and the window
// subscribe to them.

#include <QObject>
#include <QString>
#include <QStringList>

class TBaseControlCard;

class IStationServerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IStationServerLink() override = default;

    // A server profile is connected.
    virtual bool ServerConnected() const = 0;
    // Sends a card record (code 21 SPORTident, 22 Emit) with the station's
    // hint and returns that hint; throws when the record did not leave.
    virtual QString SendRecord(int code, const QByteArray& record, qint32 chipNr) = 0;
    // The hint a card record of this code goes out with.
    virtual QString CardHint(int code) const = 0;
    virtual void SendText(int code, const QString& text) = 0;
    // Starts looking for servers; false when no search is running afterwards.
    virtual bool StartServerSearch() = 0;
    // Drops every connection and pairing; forgets the server name.
    virtual void ResetTethering() = 0;
    // "Verbunden mit:" text of the connected server (name or short id and address).
    virtual QString ConnectedServerDisplay(const QString& servername) const = 0;
    virtual QString LocalAddress() const = 0;
    // The servers found, as the chooser lists them, and connecting to one.
    virtual QStringList ServerList() const { return {}; }
    virtual void ConnectToServer(int index) { Q_UNUSED(index); }
    // Whether row `index` of the server list is the server connected now.
    virtual bool IsConnectedTo(int index) const
    {
        Q_UNUSED(index);
        return false;
    }
    // The station's name (sent in the handshake) and event password.
    void SetCredentials(const QString& name, const QString& password)
    {
        aktClientName = name;
        aktClientPassword = password;
    }

    // Session state.
    QString aktClientName;
    QString aktClientPassword;
    QString Servername;
    QString LastSentMsg;
    bool ServerConnecting = false;
    bool AllServersPaired = false;

signals:
    // Anything the connection status display shows may have changed.
    void ConnectionChanged();
    // The local address (LocalAddress) is known or changed.
    void LocalAddressChanged();
    // The connected server went away (after the link has reset itself).
    void ServerLost();
    // More than one server (or none) was found after pairing: the operator
    // chooses from this list.
    void ChooseServer(const QStringList& servers);
    // The list of servers changed (the chooser's rows).
    void ServerListChanged(const QStringList& servers);
    // The operator must be told in a dialog (refused password, no
    // connection, unreadable search targets).
    void ErrorMessage(const QString& text);
    // The server's version handshake succeeded: cards may go out.
    void HandshakeDone();
    // The server's version was refused and the connection ended.
    void VersionRefused();
    // The answer to the outstanding card message (hint equal to LastSentMsg).
    void CardAnswer(const QString& hint, const QString& value);
    // An error answer (hint with 9999) and an answer that matches nothing.
    void ErrorAnswer(const QString& hint, const QString& value);
    void UnmatchedAnswer(const QString& expected, const QString& hint, const QString& value);
    // A line for the tethering log and a beep for the operator.
    void Log(const QString& line);
    void Beep();
};
