// The reader–server messages of the station: the handshake reply, the card
// records and what arrives from the server (handshake, answers, errors).

#include "station/StationLink.h"

#include "chip/emit/EmitControlCard.h"
#include "chip/si/SiControlCard.h"
#include "i18n/Translate.h"
#include "link/TethInfo.h"
#include "link/TethProc.h"
#include "link/TethText.h"

#include <QBuffer>
#include <stdexcept>

void TStationLink::SendStringMsg(int code, const QString& text)
{
    // Every string message becomes the outstanding hint, even when nothing is connected and
    // nothing is sent.
    LastSentMsg = TethBuildHint(ClientApp.Identifier(), code);
    emit Log(QStringLiteral("*Send: $") + Servername + QLatin1Char('$') + QString::number(code) + QLatin1Char('$') + text
             + QLatin1Char('$'));
    const auto& connected = ClientApp.ConnectedProfiles();
    // Without a connected profile the message is only logged; no error is raised.
    if (!connected.isEmpty())
        ClientApp.SendString(connected.first(), LastSentMsg, text);
}

QString TStationLink::SendSIControlCard(TBaseControlCard& card)
{
    // A card of another type throws before anything is logged, sent or made outstanding.
    auto* si = dynamic_cast<TSIControlCard*>(&card);
    if (!si)
        throw std::runtime_error("not a SPORTident card");
    return SendRecord(TethCodeSICard, si->WriteToRec(), card.ChipNr);
}

QString TStationLink::SendEmitControlCard(TBaseControlCard& card)
{
    auto* ecard = dynamic_cast<TEmitControlCard*>(&card);
    if (!ecard)
        throw std::runtime_error("not an Emit card");
    return SendRecord(TethCodeEmitCard, ecard->WriteToRec(), card.ChipNr);
}

QString TStationLink::CardHint(int code) const
{
    return TethBuildHint(ClientApp.Identifier(), code);
}

QString TStationLink::SendRecord(int code, const QByteArray& record, qint32 chipNr)
{
    const QString hint = CardHint(code);
    emit Log(QStringLiteral("*Send: $") + Servername + QLatin1Char('$') + QString::number(code) + QLatin1Char('$')
             + QString::number(chipNr) + QLatin1Char('$'));
    SendRecordWithHint(hint, record);
    return hint;
}

void TStationLink::SendRecordWithHint(const QString& hint, const QByteArray& record)
{
    // The hint is outstanding before the send is tried, so it stays set even when the send fails
    // and throws.
    LastSentMsg = hint;
    // The record is wrapped in a read-only buffer positioned at its start, which is what the
    // stream send reads from.
    QBuffer stream;
    stream.setData(record);
    stream.open(QIODevice::ReadOnly);
    stream.seek(0);
    const auto& connected = ClientApp.ConnectedProfiles();
    // A card that did not leave would wait for an answer forever; failing
    // here lets the caller say so.
    if (connected.isEmpty() || !ClientApp.SendStream(connected.first(), hint, stream))
        throw std::runtime_error("card record not sent");
}

namespace {

// Clears the outstanding message however the handler ends.
struct ClearOnExit {
    // This holds a reference, so it clears the link's own member, including a hint set by a
    // handler during the call.
    QString& msg;
    ~ClearOnExit() { msg.clear(); }
};

} // namespace

void TStationLink::ClientAppResourceReceived(const TTethProfileInfo& from, const TTethRemoteResource& resource)
{
    // Only the server the station connected to may speak to it.
    const auto& connected = ClientApp.ConnectedProfiles();
    // Manager identifier, profile identifier and connection text must all match. A second server
    // that copies the first one's identifiers, as FillServerList flags, is still rejected by its
    // different address.
    if (connected.isEmpty() || connected.first().ManagerIdentifier != from.ManagerIdentifier
        || connected.first().ProfileIdentifier != from.ProfileIdentifier
        || TethProfileConnection(connected.first()) != TethProfileConnection(from)) {
        emit Log(QStringLiteral("*** Dropped: message from a server that was not chosen: ")
                 + TethProfileDisplay(QString(), from));
        return;
    }
    const QString value = resource.AsString();
    const QString hint = resource.Hint;
    QString identifier;
    int code = -1;
    // An unparseable hint is logged and dropped. The outstanding hint survives, because the
    // clearing guard is not built yet.
    if (!TethParseHint(hint, identifier, code)) {
        emit Log(QStringLiteral("*** Error Receive: $") + hint + QLatin1Char('$'));
        return;
    }
    // The handlers below see the outstanding hint; it is gone afterwards.
    const QString expected = LastSentMsg;
    // Even the handshake branch, whose reply sets a new outstanding hint through SendStringMsg,
    // ends with the hint cleared.
    ClearOnExit clear{LastSentMsg};
    emit Log(QStringLiteral("*Received: $") + Servername + QLatin1Char('#') + QString::number(code) + QLatin1Char('$')
             + value + QLatin1Char('$'));

    if (code == TethCodeHandshake) {
        // The server waits for our version before it takes cards.
        SendStringMsg(TethCodeHandshake, TethJoinFields(kTethAppVersion, aktClientName));
        QString version, name;
        TethSplitFields(value, version, name);
        // The version is compared without regard to case. Only on a match is the server name taken
        // from the second field and the handshake reported as done.
        if (version.compare(kTethAppVersion, Qt::CaseInsensitive) == 0) {
            Servername = name;
            emit ConnectionChanged();
            emit Log(QStringLiteral("+++ Server-Version OK: ") + Servername);
            emit HandshakeDone();
        } else {
            emit Beep();
            emit Log(QStringLiteral("*** Varnel Server: App-Version falsch ") + value);
            // On a refused version the profile is disconnected first, then the link resets and
            // rebuilds its rows before VersionRefused is emitted.
            const auto& connected = ClientApp.ConnectedProfiles();
            if (!connected.isEmpty())
                ClientApp.Disconnect(connected.first());
            ResetTethering();
            FillServerList();
            emit ConnectionChanged();
            emit VersionRefused();
        }
        return;
    }

    // A hint matching the outstanding one, ignoring case, is passed on only for the two card
    // codes; other codes with a matching hint are dropped without a signal.
    if (hint.compare(expected, Qt::CaseInsensitive) == 0) {
        if (code == TethCodeSICard || code == TethCodeEmitCard)
            emit CardAnswer(hint, value);
        return;
    }

    // Any hint containing "9999" is an error answer. Everything else is unmatched, for example an
    // answer that arrives after the outstanding hint was cleared, when expected is empty.
    if (hint.contains(QStringLiteral("9999"))) {
        const QString prefix = Translate(QStringLiteral("Fehlerantwort vom Varnel Server:"));
        emit Beep();
        emit Log(QStringLiteral("*** ") + prefix + QStringLiteral(" $") + value);
        emit ErrorAnswer(hint, value);
    } else {
        const QString text = Translate(QStringLiteral("Varnel Server: Fehler beim Empfang"));
        emit Beep();
        emit Log(QStringLiteral("*** ") + text + QStringLiteral(" $") + expected + QLatin1Char('$') + hint
                 + QLatin1Char('$') + value + QLatin1Char('$'));
        emit UnmatchedAnswer(expected, hint, value);
    }
}
