// The reader–server messages of the station: the handshake reply, the card
// records and what arrives from the server (handshake, answers, errors).

#include "app/StationLink.h"

#include "app/VNWindowsMainForm.h"
#include "chip/emit/EmitControlCard.h"
#include "chip/si/SIControlCard.h"
#include "i18n/Translate.h"
#include "link/TethProc.h"
#include "link/TethText.h"

#include <QBuffer>
#include <stdexcept>

// Builds the hint from the app identifier and the code and keeps it in LastSentMsg, so that the
// server's answer can be matched by its hint in ClientAppResourceReceived. The text goes only to
// the first connected profile. With none connected, nothing is sent, but LastSentMsg still holds
// the new hint.
void TStationLink::SendStringMsg(int code, const QString& text)
{
    w_.LastSentMsg = TethBuildHint(ClientApp.Identifier(), code);
    w_.WriteTethLog(QStringLiteral("*Send: $") + w_.Servername + QLatin1Char('$') + QString::number(code)
                    + QLatin1Char('$') + text + QLatin1Char('$'));
    const auto& connected = ClientApp.ConnectedProfiles();
    if (!connected.isEmpty())
        ClientApp.SendString(connected.first(), w_.LastSentMsg, text);
}

// Only the Emit code takes the Emit path. Every other code, including an unknown one, takes the
// SPORTident path, which throws unless the card really is a SPORTident card.
void TStationLink::SendControlCard(int code, TBaseControlCard& card)
{
    if (code == TethCodeEmitCard)
        SendEmitControlCard(card);
    else
        SendSIControlCard(card);
}

void TStationLink::SendSIControlCard(TBaseControlCard& card)
{
    // A card of the wrong type throws instead of sending a record that was written for another
    // kind of card.
    auto* si = dynamic_cast<TSIControlCard*>(&card);
    if (!si)
        throw std::runtime_error("not a SPORTident card");
    sendCard(TethCodeSICard, si->WriteToRec(), card.ChipNr);
}

void TStationLink::SendEmitControlCard(TBaseControlCard& card)
{
    auto* ecard = dynamic_cast<TEmitControlCard*>(&card);
    if (!ecard)
        throw std::runtime_error("not an Emit card");
    sendCard(TethCodeEmitCard, ecard->WriteToRec(), card.ChipNr);
}

// Sets LastSentMsg before sending, so that the answer can be matched. The log shows the chip
// number rather than the record bytes.
void TStationLink::sendCard(int code, const QByteArray& record, qint32 chipNr)
{
    w_.LastSentMsg = TethBuildHint(ClientApp.Identifier(), code);
    w_.WriteTethLog(QStringLiteral("*Send: $") + w_.Servername + QLatin1Char('$') + QString::number(code)
                    + QLatin1Char('$') + QString::number(chipNr) + QLatin1Char('$'));
    QBuffer stream;
    stream.setData(record);
    stream.open(QIODevice::ReadOnly);
    // Starts the stream at the first byte, so that SendStream reads the whole record.
    stream.seek(0);
    const auto& connected = ClientApp.ConnectedProfiles();
    // A card that did not leave would wait for an answer forever; failing
    // here lets the window ask for the card again.
    if (connected.isEmpty() || !ClientApp.SendStream(connected.first(), w_.LastSentMsg, stream))
        throw std::runtime_error("card record not sent");
}

namespace {

// Clears the outstanding message however the handler ends.
struct ClearOnExit {
    // Refers to the window's LastSentMsg, so the guard must not outlive the handler it is created
    // in.
    QString& msg;
    // Runs on every exit after the guard is made, whether by return or by exception.
    ~ClearOnExit() { msg.clear(); }
};

} // namespace

void TStationLink::ClientAppResourceReceived(const TTethProfileInfo&, const TTethRemoteResource& resource)
{
    const QString value = resource.AsString();
    const QString hint = resource.Hint;
    QString identifier;
    int code = -1;
    // A hint that cannot be parsed is logged and dropped before the guard exists, so it leaves the
    // outstanding message in place.
    if (!TethParseHint(hint, identifier, code)) {
        w_.WriteTethLog(QStringLiteral("*** Error Receive: $") + hint + QLatin1Char('$'));
        return;
    }
    // From here on, any parsed message ends the wait for an answer: a handshake, a matching answer
    // or an error.
    ClearOnExit clear{w_.LastSentMsg};
    w_.WriteTethLog(QStringLiteral("*Received: $") + w_.Servername + QLatin1Char('#') + QString::number(code)
                    + QLatin1Char('$') + value + QLatin1Char('$'));

    if (code == TethCodeHandshake) {
        // The server waits for our version before it takes cards.
        SendStringMsg(TethCodeHandshake, TethJoinFields(kTethAppVersion, w_.aktClientName));
        QString version, name;
        TethSplitFields(value, version, name);
        // The versions are compared case-insensitively. Only a match takes the server's name as
        // Servername.
        if (version.compare(kTethAppVersion, Qt::CaseInsensitive) == 0) {
            w_.Servername = name;
            w_.ShowConnectionStatus();
            w_.WriteTethLog(QStringLiteral("+++ Server-Version OK: ") + w_.Servername);
        } else {
            w_.TethBeep();
            w_.WriteTethLog(QStringLiteral("*** Varnel Server: App-Version falsch ") + value);
            // On a version mismatch the first profile is dropped and the tethering is reset. The
            // list is then refilled from the manager's remote profiles, so that the operator can
            // choose again.
            const auto& connected = ClientApp.ConnectedProfiles();
            if (!connected.isEmpty())
                ClientApp.Disconnect(connected.first());
            w_.ResetTethering();
            FillServerList();
            w_.ShowConnectionStatus();
            // After the status display, which resets the card fields and
            // would otherwise wipe the red text at once.
            w_.ShowFehler(QStringLiteral("Varnel Server: App-Version falsch"));
        }
        return;
    }

    // Hints are compared case-insensitively. A matching answer to a text message is accepted
    // without display; only card answers are shown, and they are logged only when ShowServerAnswer
    // returns true.
    if (hint.compare(w_.LastSentMsg, Qt::CaseInsensitive) == 0) {
        if (code == TethCodeSICard || code == TethCodeEmitCard) {
            if (w_.ShowServerAnswer(value))
                w_.WriteLog(value);
        }
        return;
    }

    // A hint containing the text 9999 is shown as an error answer with the server's value. Any
    // other unmatched hint is reported as a reception error, together with the hint that was
    // expected.
    if (hint.contains(QStringLiteral("9999"))) {
        const QString prefix = Translate(QStringLiteral("Fehlerantwort vom Varnel Server:"));
        w_.TethBeep();
        w_.WriteTethLog(QStringLiteral("*** ") + prefix + QStringLiteral(" $") + value);
        w_.ShowFehler(prefix + QLatin1Char(' ') + value);
    } else {
        const QString text = Translate(QStringLiteral("Varnel Server: Fehler beim Empfang"));
        w_.TethBeep();
        w_.WriteTethLog(QStringLiteral("*** ") + text + QStringLiteral(" $") + w_.LastSentMsg + QLatin1Char('$') + hint
                        + QLatin1Char('$') + value + QLatin1Char('$'));
        w_.ShowFehler(QStringLiteral("Varnel Server: Fehler beim Empfang"));
    }
    // Both error branches end the same way: the driver signal is set and the reading station is
    // restarted.
    if (w_.ChipTreiber)
        w_.ChipTreiber->SetSignal(true);
    w_.RestartLeseStation(false);
}
