// Card round trips over the tethering layer on loopback: a station profile
// sends a 2504-byte record, a server profile answers with a text, N times.
// Reports pairing time, round trips per second and resident memory growth.
//
//   build/bench/bench_link_card_roundtrip [N=5000]
#include "link/TethAppProfile.h"
#include "link/TethManager.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "support/ProcStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <cstdio>

// Resident size in kB, as ProcStatusKb reports it for VmRSS; it is sampled once when the profiles
// connect and again after the last answer, so the report shows growth over the round trips only.
static long RssKb()
{
    return ProcStatusKb(0, "VmRSS");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    // Both managers get the same discovery port base, so the station's discovery on loopback finds
    // the server.
    const quint16 base = 45000;

    TTethManager server;
    TTethAppProfile serverApp(&server);
    server.SetText(kTethServerManagerText);
    server.SetPassword(QStringLiteral("bench"));
    // Each side's password request is answered with the other side's password: the server supplies
    // kTethStationManagerPassword, and the station supplies "bench", which is the server's own
    // password.
    server.OnRequestManagerPassword = [](const QString&, QString& pw) { pw = kTethStationManagerPassword; };
    server.SetDiscoveryPortBase(base);
    QString error;
    if (!server.Listen(QHostAddress(QHostAddress::LocalHost), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The server answers every received resource with a fixed text, passing back that resource's
    // Hint.
    QObject::connect(&serverApp, &TTethAppProfile::OnResourceReceived,
                     [&](const TTethProfileInfo& from, const TTethRemoteResource& r) {
                         serverApp.SendString(from, r.Hint, QStringLiteral("8123456;Anna;OLV;H21;;;0:45:12;0;;"));
                     });

    TTethManager station;
    TTethAppProfile stationApp(&station);
    TethSetTexts(station, stationApp);
    station.SetPassword(kTethStationManagerPassword);
    station.OnRequestManagerPassword = [](const QString&, QString& pw) { pw = QStringLiteral("bench"); };
    station.SetDiscoveryPortBase(base);
    station.SetDiscoveryTargets({QHostAddress(QHostAddress::LocalHost)});

    QElapsedTimer clock;
    const QByteArray record(2504, '\x5A');
    int answers = 0;
    qint64 pairedAt = 0, startAt = 0;
    long rssStart = 0;
    // This uses the first connected profile, so it may run only after OnAfterConnectProfile has
    // fired.
    auto sendNext = [&] {
        stationApp.SendStream(stationApp.ConnectedProfiles().first(), TethBuildHint(stationApp.Identifier(), 21), record);
    };
    // Control runs DiscoverManagers, then pairing, then profile discovery, then Connect, then the
    // first send; the clock starts here, so pairing time leaves out manager discovery.
    QObject::connect(&station, &TTethManager::OnEndManagersDiscovery, [&] {
        clock.start();
        TethPairServers(station);
    });
    QObject::connect(&station, &TTethManager::OnEndProfilesDiscovery, [&] {
        pairedAt = clock.nsecsElapsed() / 1000;
        stationApp.Connect(station.RemoteProfiles().first());
    });
    QObject::connect(&stationApp, &TTethAppProfile::OnAfterConnectProfile, [&] {
        rssStart = RssKb();
        startAt = clock.nsecsElapsed();
        sendNext();
    });
    // Only one record is ever in flight, because the next one goes out only when an answer
    // arrives; with n = 5000 that means 5000 strictly serial round trips.
    QObject::connect(&stationApp, &TTethAppProfile::OnResourceReceived, [&] {
        if (++answers < n) {
            sendNext();
            return;
        }
        // Round-trip time counts from the connection, so pairing is not part of it.
        const double secs = double(clock.nsecsElapsed() - startAt) / 1e9;
        std::printf("pairing: %lld us\nround trips: %d in %.3f s = %.0f/s, %.1f us each\nRSS: %ld kB -> %ld kB\n",
                    pairedAt, n, secs, n / secs, secs * 1e6 / n, rssStart, RssKb());
        QCoreApplication::quit();
    });
    station.DiscoverManagers(300);
    return app.exec();
}
