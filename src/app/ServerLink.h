#pragma once
// What the station window needs of its link to the event server: is a server
// connected, send a card, send a text, search and reset, and how to name the
// connected server. The link calls the window back for answers
// (ShowServerAnswer, WriteLog, ShowFehler, RestartLeseStation, ...).

#include <QString>

class TBaseControlCard;

class IStationServerLink {
public:
    virtual ~IStationServerLink() = default;
    // A server profile is connected.
    virtual bool ServerConnected() const = 0;
    // Sends the card's binary record (code 21 SPORTident, 22 Emit); throws on
    // failure, which the window shows as a faulty card.
    virtual void SendControlCard(int code, TBaseControlCard& card) = 0;
    virtual void SendText(int code, const QString& text) = 0;
    // Starts looking for servers; false when no search is running afterwards.
    virtual bool StartServerSearch() = 0;
    // Drops every connection and pairing.
    virtual void ResetTethering() = 0;
    // "Verbunden mit:" text of the connected server (name or short id and address).
    virtual QString ConnectedServerDisplay(const QString& servername) const = 0;
    virtual QString LocalAddress() const = 0;
};
