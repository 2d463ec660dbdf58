#include "LinkTestSupport.h"

#include "link/TethProc.h"
#include "link/TethWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

quint16 TestPortBase()
{
    // A random slot of 25 ports whose 20 discovery ports are all free now, so
    // that parallel test processes hardly ever meet in one range.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 base = quint16(30000 + QRandomGenerator::system()->bounded(1000) * 25);
        bool free = true;
        for (int i = 0; free && i < TTethManager::kDiscoveryPortCount; ++i) {
            QUdpSocket probe;
            free = probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(base + i), QAbstractSocket::DontShareAddress);
        }
        if (free)
            return base;
    }
    return 30000;
}

LinkPair::LinkPair(const QString& serverPassword, const QString& serverPresents, const QString& stationPresents)
    : base(TestPortBase())
{
    TTethTimings fast;
    fast.pairingMs = 8000;
    server.SetTimings(fast);
    station.SetTimings(fast);
    server.SetText(QStringLiteral("Quillmark Chip Server"));
    server.SetPassword(serverPassword);
    server.OnRequestManagerPassword = [serverPresents](const QString&, QString& pw) { pw = serverPresents; };
    server.SetDiscoveryPortBase(base);
    serverApp.SetText(QStringLiteral("Chip Server"));
    TethSetTexts(station, stationApp);
    station.SetPassword(QStringLiteral("Palkov"));
    station.OnRequestManagerPassword = [stationPresents](const QString&, QString& pw) { pw = stationPresents; };
    station.SetDiscoveryPortBase(base);
    station.SetDiscoveryTargets({QHostAddress(QHostAddress::LocalHost)});
    QString error;
    if (!server.Listen(QHostAddress(QHostAddress::LocalHost), &error))
        qFatal("listen: %s", qPrintable(error));

    QObject::connect(&server, &TTethManager::OnAuthErrorFromRemote, [this](const QString& id) { serverAuthErrors << id; });
    QObject::connect(&station, &TTethManager::OnAuthErrorFromRemote, [this](const QString& id) { stationAuthErrors << id; });
    QObject::connect(&station, &TTethManager::OnEndProfilesDiscovery, [this] { ++stationProfileEnds; });
    QObject::connect(&serverApp, &TTethAppProfile::OnAfterConnectProfile, [this](const TTethProfileInfo& p) { serverConnects << p; });
    QObject::connect(&stationApp, &TTethAppProfile::OnAfterConnectProfile, [this](const TTethProfileInfo& p) { stationConnects << p; });
    QObject::connect(&serverApp, &TTethAppProfile::OnDisconnect, [this](const TTethProfileInfo& p) { serverDisconnects << p; });
    QObject::connect(&stationApp, &TTethAppProfile::OnDisconnect, [this](const TTethProfileInfo& p) { stationDisconnects << p; });
    QObject::connect(&serverApp, &TTethAppProfile::OnResourceReceived,
                     [this](const TTethProfileInfo&, const TTethRemoteResource& r) { serverGot << r; });
    QObject::connect(&stationApp, &TTethAppProfile::OnResourceReceived,
                     [this](const TTethProfileInfo&, const TTethRemoteResource& r) { stationGot << r; });
}

bool LinkPair::PairAll()
{
    bool ended = false;
    auto c = QObject::connect(&station, &TTethManager::OnEndManagersDiscovery, [&] { ended = true; });
    station.DiscoverManagers(400);
    const bool found = WaitFor([&] { return ended; });
    QObject::disconnect(c);
    if (!found || station.RemoteManagers().isEmpty())
        return false;
    const int before = stationProfileEnds;
    for (const TTethManagerInfo& m : station.RemoteManagers())
        station.PairManager(m);
    return WaitFor([&] { return stationProfileEnds > before || !stationAuthErrors.isEmpty(); })
        && stationAuthErrors.isEmpty();
}

bool LinkPair::ConnectAll()
{
    if (!PairAll() || station.RemoteProfiles().isEmpty())
        return false;
    if (!stationApp.Connect(station.RemoteProfiles().first()))
        return false;
    return WaitFor([&] { return !stationConnects.isEmpty() && !serverConnects.isEmpty(); });
}

TcpRelay::TcpRelay(quint16 targetPort) : target_(targetPort)
{
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* in = server_.nextPendingConnection();
        auto* out = new QTcpSocket(this);
        out->connectToHost(QHostAddress(QHostAddress::LocalHost), target_);
        QObject::connect(in, &QTcpSocket::readyRead, this, [this, in, out] {
            if (frozen_ || out->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray d = in->readAll();
            up_ += d;
            out->write(d);
        });
        QObject::connect(out, &QTcpSocket::connected, this, [in] { emit in->readyRead(); });
        QObject::connect(out, &QTcpSocket::readyRead, this, [this, in, out] {
            if (frozen_)
                return;
            const QByteArray d = out->readAll();
            down_ += d;
            in->write(d);
        });
        QObject::connect(in, &QTcpSocket::disconnected, out, [this, out] { if (!frozen_) out->disconnectFromHost(); });
        QObject::connect(out, &QTcpSocket::disconnected, in, [this, in] { if (!frozen_) in->disconnectFromHost(); });
    });
}

QByteArray RawFrame(quint8 type, const QList<QByteArray>& fields)
{
    QByteArray body(1, char(type));
    for (const QByteArray& f : fields) {
        char len[4];
        qToBigEndian(quint32(f.size()), len);
        body.append(len, 4).append(f);
    }
    char len[4];
    qToBigEndian(quint32(body.size()), len);
    return QByteArray(len, 4) + body;
}
