// The link's entry points: discovery datagrams, the pairing exchange with a
// peer that sends whatever it likes, and what a paired server sends to the
// station. Sockets are in-memory (BufferSocket); nothing reaches the network.

#include "BufferSocket.h"
#include "FuzzEntries.h"

#include "link/TethDiscovery.h"
#include "link/TethManager.h"
#include "link/TethText.h"
#include "station/ServerAnswer.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

QByteArrayView view(const std::uint8_t* data, std::size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

const QString kServerId = QStringLiteral("{0BADC0DE-0000-0000-0000-000000000002}");
const QString kEventPassword = QStringLiteral("Zentrale-77");
int answersSeen = 0;

} // namespace

// One datagram, cut to what the responder reads, both as a probe to answer
// and as an announce for a running search.
void DiscoveryDatagrams(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView datagram = view(data, size).first(qMin<qsizetype>(qsizetype(size), kTethMaxDatagram));
    static const TTethDiscoveryResponder::Identity me{QStringLiteral("{0BADC0DE-0000-0000-0000-000000000001}"),
                                                      kTethStationText, QStringLiteral("ziel1"), 47001};
    const QByteArray answer = TethAnswerProbe(datagram, me);
    if (answer.size() > kTethMaxDatagram)
        broken("an announce does not fit one datagram");
    static const QByteArray nonce = QByteArrayLiteral("0123456789abcdef");
    TTethManagerInfo info;
    if (TethReadAnnounce(datagram, nonce, me.identifier, QHostAddress(QHostAddress::LocalHost), info)) {
        if (info.ManagerIdentifier.isEmpty() || info.ManagerIdentifier == me.identifier
            || !info.ConnectionString.startsWith(QStringLiteral("127.0.0.1$")))
            broken("an announce accepted that names no other manager");
    }
}

// Option byte: 1 the listening side (else the side that starts pairing),
// bits 1..7 the size of the pieces the peer's bytes arrive in.
void PairingExchange(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::uint8_t o = data[0];
    const QByteArrayView stream = view(data + 1, size - 1);
    const qsizetype piece = (o >> 1) + 1;
    {
        TTethManager manager;
        manager.SetText(kTethServerManagerText);
        manager.SetPassword(kEventPassword);
        manager.OnRequestManagerPassword = [](const QString&, QString& pw) { pw = kTethStationManagerPassword; };
        QPointer<BufferSocket> socket;
        if (o & 1) {
            socket = new BufferSocket(true);
            new TTethSession(manager, socket);
        } else {
            manager.MakeClientSocket = [&socket] {
                socket = new BufferSocket;
                return socket.data();
            };
            TTethManagerInfo peer;
            peer.ManagerIdentifier = kServerId;
            peer.ManagerText = kTethServerManagerText;
            peer.ManagerName = QStringLiteral("server");
            peer.ConnectionString = QStringLiteral("127.0.0.1$47000");
            manager.PairManager(peer);
        }
        PumpEvents();
        for (qsizetype at = 0; at < stream.size() && socket; at += piece) {
            socket->Arrive(stream.sliced(at, qMin(piece, stream.size() - at)).toByteArray());
            PumpEvents();
        }
    }
    PumpEvents();
    DeleteStraySockets();
}

namespace {

// A station paired with a server and connected to its profile, the two
// managers talking over in-memory sockets. Kept between inputs while the
// connection holds, since pairing costs far more than one input.
struct AnswerRig {
    TStationLink station{[] {
        TStationLinkOptions o;
        o.ConnectDelayMs = 0;
        return o;
    }()};
    TTethManager server;
    TTethAppProfile serverApp{&server};
    QPointer<TTethSession> serverSession;

    AnswerRig()
    {
        station.SetCredentials(QStringLiteral("Ziel 1"), kEventPassword);
        server.SetText(kTethServerManagerText);
        server.SetPassword(kEventPassword);
        server.OnRequestManagerPassword = [](const QString&, QString& pw) { pw = kTethStationManagerPassword; };
        serverApp.SetText(QStringLiteral("Chip Server"));
        station.ClientManager.MakeClientSocket = [this] {
            auto* near = new BufferSocket;
            auto* far = new BufferSocket(true);
            BufferSocket::Link(near, far);
            serverSession = new TTethSession(server, far);
            return near;
        };
        QObject::connect(&station, &IStationServerLink::CardAnswer, [](const QString&, const QString& value) {
            const TServerAnswer a = ParseServerAnswer(value);
            (void)a.ChipNrValue();
            ++answersSeen;
        });
        // As after a search that found this one server.
        TTethManagerInfo info;
        info.ManagerIdentifier = server.Identifier();
        info.ManagerText = server.Text();
        info.ManagerName = server.ManagerName();
        info.ConnectionString = QStringLiteral("127.0.0.1$47000");
        station.AllServersPaired = true;
        station.ClientManager.PairManager(info);
        PumpEvents(256);
    }

    bool Ready() const
    {
        return station.ServerConnected() && serverSession && serverSession->isPaired()
            && !serverApp.ConnectedProfiles().isEmpty();
    }
    // A resource as the server's profile sends it to the station's.
    void Send(char kind, const QString& hint, const QByteArray& value)
    {
        serverSession->send(TethMsg::Resource, {serverApp.Identifier().toUtf8(), station.ClientApp.Identifier().toUtf8(),
                                                QByteArray(1, kind), hint.toUtf8(), value});
    }
};

std::unique_ptr<AnswerRig> rig;

} // namespace

// Option byte, low two bits: 0 the rest is a stream of link frames whose
// messages the server seals and sends as they are; 1, 2, 3 the rest is
// answer texts separated by 0x1E, sent as the answer to the outstanding card,
// as an error answer, or as the server's handshake. Bit 2: send answers as
// byte streams instead of strings.
void ServerAnswers(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!rig || !rig->Ready()) {
        rig.reset();
        PumpEvents();
        DeleteStraySockets();
        if (!rig) {
            // Gone before the application object, however that ends: at exit
            // (registered after a static one) or when it is destroyed.
            static const auto drop = [] {
                rig.reset();
                DeleteStraySockets();
            };
            std::atexit(drop);
            qAddPostRoutine(drop);
        }
        rig = std::make_unique<AnswerRig>();
        if (!rig->Ready())
            broken("the station does not connect to the server over the in-memory link");
    }
    const std::uint8_t o = data[0];
    const QByteArrayView rest = view(data + 1, size - 1);
    const int mode = o & 3;
    const char kind = (o & 4) ? 'B' : 'S';
    if (mode == 0) {
        TethFrameReader reader;
        reader.Append(rest.toByteArray());
        TethMessage m;
        QString error;
        for (int i = 0; i < 64 && rig->serverSession && reader.Next(m, error) == TethFrameReader::Result::Message; ++i) {
            rig->serverSession->send(m.type, m.fields);
            PumpEvents();
        }
    } else {
        for (const QByteArray& answer : rest.toByteArray().split('\x1E')) {
            if (!rig->serverSession)
                break;
            QString hint;
            if (mode == 1) {
                hint = rig->station.CardHint(TethCodeSICard);
                rig->station.LastSentMsg = hint;
            } else {
                hint = TethBuildHint(rig->serverApp.Identifier(), mode == 2 ? TethCodeError : TethCodeHandshake);
            }
            rig->Send(kind, hint, answer);
            PumpEvents();
        }
    }
    PumpEvents();
    if (qEnvironmentVariableIsSet("FUZZ_DEBUG"))
        std::fprintf(stderr, "answers %d, connected %d\n", answersSeen, int(rig->Ready()));
}
