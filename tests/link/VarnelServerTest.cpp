// varnel-server as a real process on loopback, with a station-side manager
// from the tethering layer talking to it.
#include "support/LinkPair.h"

#include "chip/ByteOrder.h"
#include "chip/StempelRec.h"
#include "chip/emit/EmitControlCard.h"
#include "chip/si/SiControlCard.h"
#include "link/TethProc.h"
#include "link/TethText.h"
#include "link/TethWire.h"
#include "support/EventWait.h"
#include "support/ServerProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <csignal>

namespace {

// A control code and its punch time, as SIRecord and EmitRecord place them in the card's Posten
// slots.
struct Punch {
    quint16 code;
    qint32 time;
};

// Card records as the station writes them, with the cards' own WriteToRec.
QByteArray SIRecord(qint32 chip, std::optional<qint32> start, std::optional<qint32> finish, const QList<Punch>& punches)
{
    // Punches fill Posten from slot 1, and PostenZeiger holds their count. A start or finish left
    // as nullopt becomes kNoTime, which the "no finish" case relies on.
    TSIControlCard card;
    card.ChipNr = chip;
    card.SCVersion = 9;
    for (int i = 0; i < punches.size(); ++i)
        card.Posten[i + 1] = TStempelRec{punches[i].code, 1, punches[i].time};
    card.PostenZeiger = quint8(punches.size());
    card.PointerOK = true;
    card.StartStempel = TStempelRec{0, -1, start.value_or(kNoTime)};
    card.ZielStempel = TStempelRec{0, -1, finish.value_or(kNoTime)};
    return card.WriteToRec();
}

QByteArray EmitRecord(qint32 chip, const QList<Punch>& punches)
{
    // Every one of the TPostenArray::Count slots is written, with code 0 and kNoTime after the
    // given punches. The cases pass a code-0 punch first where a start is wanted and code 250
    // last, and expect "Start fehlt" when the code-0 punch is absent.
    TEmitControlCard card;
    card.ChipNr = chip;
    card.StartNr = -1;
    for (int i = 1; i <= TPostenArray::Count; ++i) {
        const Punch p = i <= punches.size() ? punches[i - 1] : Punch{0, kNoTime};
        card.Posten[i] = TStempelRec{p.code, -1, p.time};
    }
    card.InfoStr = "TEST";
    return card.WriteToRec();
}

// The station's side, from the tethering layer as the window uses it.
struct Station {
    // presents is the password the station hands over when the server asks for one during pairing.
    // WrongPasswordIsRefusedAndJournalled passes a different one to be refused.
    explicit Station(quint16 base, const QString& presents = QStringLiteral("Zentrale-77"))
    {
        TethSetTexts(manager, app);
        // This is the station's own password, which the server must prove it knows. An impostor
        // started with a different --station-password is refused by the station.
        manager.SetPassword(QStringLiteral("Palkov"));
        manager.OnRequestManagerPassword = [presents](const QString&, QString& pw) { pw = presents; };
        manager.SetDiscoveryPortBase(base);
        manager.SetDiscoveryTargets({QHostAddress(QHostAddress::LocalHost)});
        // profileEnds and authErrors let Pair stop waiting on either outcome, so a failed pairing
        // does not run into the wait's timeout.
        QObject::connect(&manager, &TTethManager::OnEndProfilesDiscovery, [this] { ++profileEnds; });
        QObject::connect(&manager, &TTethManager::OnAuthErrorFromRemote, [this](const QString& id) { authErrors << id; });
        // Every resource the server sends is appended to got in arrival order, with the opening
        // greeting first.
        QObject::connect(&app, &TTethAppProfile::OnResourceReceived,
                         [this](const TTethProfileInfo&, const TTethRemoteResource& r) { got << r; });
    }
    // Searches until `managers` answered, then pairs with the chip servers.
    bool Pair(int managers = 1)
    {
        // True only when at least `managers` servers answered discovery, pairing was started, and
        // profile discovery ended with no authentication error. An auth error that arrives
        // together with the end still makes it false.
        return DiscoverUntil(manager, [&] { return manager.RemoteManagers().size() >= managers; })
            && TethPairServers(manager)
            && WaitUntil([&] { return profileEnds > 0 || !authErrors.isEmpty(); }) && authErrors.isEmpty();
    }
    bool Connect()
    {
        // Waiting for a first resource means waiting for the server's greeting, which the tests
        // read as got.first().
        return Pair() && app.Connect(manager.RemoteProfiles().first()) && WaitUntil([&] { return !got.isEmpty(); });
    }
    // Both helpers need a connected profile, so they are called only after Connect succeeded.
    TTethProfileInfo Server() const { return app.ConnectedProfiles().first(); }
    QString Hint(int code) const { return TethBuildHint(app.Identifier(), code); }
    // Sends and waits for the next resource; nullopt when none comes in waitMs.
    std::optional<TTethRemoteResource> Ask(int code, const QByteArray& record, int waitMs = 15000)
    {
        // The count is taken before sending, so only a resource arriving after this call ends the
        // wait. got.last() is then the newest one.
        const qsizetype before = got.size();
        if (!app.SendStream(Server(), Hint(code), record))
            return std::nullopt;
        if (!WaitUntil([&] { return got.size() > before; }, waitMs))
            return std::nullopt;
        return got.last();
    }

    TTethManager manager;
    TTethAppProfile app{&manager};
    int profileEnds = 0;
    QStringList authErrors;
    QList<TTethRemoteResource> got;
};

QStringList AnswerFields(const QString& answer)
{
    // As the station reads an answer: nine fields from the start.
    QStringList fields;
    // TethReadField starts at position 1 and moves pos past each field it reads. The quote
    // character lets a field hold the separator, as "SV; Ost" does. Exactly nine fields are taken,
    // so anything after the ninth is not compared.
    int pos = 1;
    for (int i = 0; i < 9; ++i) {
        QString f;
        TethReadField(answer, pos, QLatin1Char(';'), f, QLatin1Char('"'));
        fields << f;
    }
    return fields;
}

// This environment with the server password variable set to `password`
// (left out when empty).
QProcessEnvironment PasswordEnvironment(const QString& password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The inherited variable is removed first, so a case with an empty password really runs with
    // none, whatever the shell running the tests has set.
    env.remove("VARNEL_SERVER_PASSWORD");
    if (!password.isEmpty())
        env.insert("VARNEL_SERVER_PASSWORD", password);
    return env;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    // QFile closes and flushes when f goes out of scope at return, so the file is complete before
    // a server is started with its path.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace

TEST(VarnelServer, HandshakeAndAnswers)
{
    QTemporaryDir lists;
    const QString entries = WriteFile(lists, "entries.csv",
                                      "Chip;Name;Verein;Klasse\n"
                                      "8123456; Anna Berg ; OLV Nord;H21\n"
                                      "8123457;Bruno Carl;\"SV; Ost\";D35\n"
                                      "# Leihkarte\n"
                                      "4711;Emil Emit;TuS;H21\n"
                                      "4712;Nora Neu;TuS;Offen\n");
    // Each course line is a class followed by its controls in order. H21 must punch 31, 32 and 33,
    // and D35 must punch 40 and 41.
    const QString courses = WriteFile(lists, "courses.csv", "H21;31;32;33\nD35;40;41\n");
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {"--name", "Zentrale", "--entries", entries, "--courses", courses}));
    Station station(server.Base());
    ASSERT_TRUE(station.Connect());

    // The server opens with its version and name.
    const TTethRemoteResource hello = station.got.first();
    QString id;
    int code = 0;
    // The greeting carries code 11 and the server profile's identifier in its hint. Its text is
    // the version and the --name value.
    ASSERT_TRUE(TethParseHint(hello.Hint, id, code));
    EXPECT_EQ(code, 11);
    EXPECT_EQ(id, station.Server().ProfileIdentifier);
    EXPECT_EQ(hello.AsString(), QStringLiteral("VN120AB;Zentrale;"));
    // The station answers the greeting on the same code with its own version and name. The server
    // journals this as one handshake event.
    ASSERT_TRUE(station.app.SendString(station.Server(), station.Hint(11), TethJoinFields("VN120AB", "Ziel 1")));
    ASSERT_TRUE(WaitUntil([&] { return server.Events("handshake").size() == 1; }));
    EXPECT_EQ(server.Events("handshake").first().value("name").toString(), QStringLiteral("Ziel 1"));

    // Times are in hundredths of a second: 271250 is 2712.5 s, shown as 0:45:12 with the fraction
    // dropped. Over midnight, a start of 8640000 - 6000 and a finish of 4000 give 6000 + 4000 =
    // 10000, which is 0:01:40. Punch 99 is not on the course but still counts in the sixth field,
    // 4. In the out-of-order case, 41 before 40 leaves 41 reported missing.
    struct Case {
        const char* what;
        int code;
        QByteArray record;
        QStringList fields;
    } cases[] = {
        {"SI card, course complete", 21,
         SIRecord(8123456, 3600000, 3600000 + 271250, {{31, 3610000}, {99, 3620000}, {32, 3630000}, {33, 3640000}}),
         {"8123456", "Anna Berg", "OLV Nord", "H21", "0", "4", "0:45:12", "0", ""}},
        {"SI card, a control missing", 21, SIRecord(8123456, 100, 200100, {{31, 300}, {33, 400}}),
         {"8123456", "Anna Berg", "OLV Nord", "H21", "0", "2", "0:33:20", "3", "Fehlende Posten: 32"}},
        {"SI card, controls out of order", 21, SIRecord(8123457, 100, 100100, {{41, 300}, {40, 400}}),
         {"8123457", "Bruno Carl", "SV; Ost", "D35", "0", "2", "0:16:40", "3", "Fehlende Posten: 41"}},
        {"SI card, no finish", 21, SIRecord(8123456, 100, std::nullopt, {{31, 300}, {32, 400}, {33, 500}}),
         {"8123456", "Anna Berg", "OLV Nord", "H21", "0", "3", "", "99", "Ziel fehlt"}},
        {"SI card over midnight", 21, SIRecord(8123457, 8640000 - 6000, 4000, {{40, 1}, {41, 2}}),
         {"8123457", "Bruno Carl", "SV; Ost", "D35", "0", "2", "0:01:40", "0", ""}},
        {"Emit card", 22, EmitRecord(4711, {{0, 0}, {31, 5000}, {32, 9000}, {33, 12000}, {250, 15050}}),
         {"4711", "Emil Emit", "TuS", "H21", "-1", "3", "0:02:30", "0", ""}},
        {"Emit card without start", 22, EmitRecord(4711, {{31, 5000}, {32, 9000}, {33, 12000}, {250, 15050}}),
         {"4711", "Emil Emit", "TuS", "H21", "-1", "3", "", "99", "Start fehlt"}},
        {"class without a course", 22, EmitRecord(4712, {{0, 0}, {250, 6000}}),
         {"4712", "Nora Neu", "TuS", "Offen", "-1", "0", "0:01:00", "0", "Keine Bahn fuer Klasse Offen"}},
        {"unknown card", 21, SIRecord(1, 0, 100, {}), {"1", "", "", "", "0", "0", "0:00:01", "99", "Karte nicht gemeldet"}},
    };
    // Each record goes out under its own code, 21 for SI and 22 for Emit records. The nine answer
    // fields are compared the way the station parses them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = station.Ask(c.code, c.record);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Hint, station.Hint(c.code)); // the card's hint, repeated
        EXPECT_EQ(AnswerFields(answer->AsString()), c.fields) << qPrintable(answer->AsString());
    }

    // A record of the wrong size is an error answer, and the journal says why.
    const auto bad = station.Ask(21, QByteArray(2512, '\0'));
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->Hint, station.Hint(9999));
    EXPECT_TRUE(bad->AsString().contains("2512"));

    // Journal: one line per event, with card number and record size.
    const auto cards = server.Events("card");
    // The wrong-sized record is journalled as an error, not as a card, so card events match the
    // cases one to one.
    ASSERT_EQ(cards.size(), int(std::size(cases)));
    EXPECT_EQ(cards[0].value("ChipNr").toInt(), 8123456);
    EXPECT_EQ(cards[0].value("size").toInt(), 2504);
    EXPECT_EQ(cards[5].value("size").toInt(), 2512);
    EXPECT_EQ(server.Events("connect").size(), 1);
    EXPECT_EQ(server.Events("answer").size(), 1 + int(std::size(cases)) + 1); // handshake, cards, error
    ASSERT_EQ(server.Events("error").size(), 1);
    EXPECT_EQ(server.Events("error").first().value("size").toInt(), 2512);
    // Every journal line must carry a time.
    for (const QJsonObject& o : server.Journal())
        EXPECT_FALSE(o.value("time").toString().isEmpty());
}

TEST(VarnelServer, ErrorAnswersSilenceAndControlLines)
{
    VarnelServerProcess server;
    // --answer error makes the server answer every card with code 9999 and the --error-text as the
    // whole text. The greeting reflects the --version and --name values.
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {"--answer", "error", "--error-text", "Lauf gesperrt", "--version", "VN999", "--name", "Test"}));
    Station station(server.Base());
    ASSERT_TRUE(station.Connect());
    EXPECT_EQ(station.got.first().AsString(), QStringLiteral("VN999;Test;"));

    auto answer = station.Ask(21, SIRecord(5, 0, 100, {}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Hint, station.Hint(9999));
    EXPECT_EQ(answer->AsString(), QStringLiteral("Lauf gesperrt"));

    // In mode none the card is still received and journalled, but no answer comes within 1.5 s.
    ASSERT_TRUE(server.Command("answer none"));
    EXPECT_FALSE(station.Ask(22, EmitRecord(6, {}), 1500).has_value());
    ASSERT_TRUE(WaitUntil([&] { return server.Events("card").size() == 2; }));

    // A line the server does not know is answered as such and changes nothing.
    server.Process().write("answer sometimes\n");
    EXPECT_TRUE(server.WaitForOutput("error: unknown command: answer sometimes\n"));
    // Mode none is still in force after the refused line.
    EXPECT_FALSE(station.Ask(22, EmitRecord(8, {}), 1500).has_value());
    ASSERT_TRUE(server.Command("answer normal"));
    answer = station.Ask(21, SIRecord(7, 0, 100, {}));
    ASSERT_TRUE(answer.has_value());
    // Back in normal mode, the answer repeats the card's code 21.
    EXPECT_EQ(answer->Hint, station.Hint(21));

    ASSERT_TRUE(server.Command("quit"));
    // It may be gone already while the acknowledgement is read.
    ASSERT_TRUE(WaitUntil([&] { return server.Process().state() == QProcess::NotRunning; }));
    // quit ends the process normally with exit code 0.
    EXPECT_EQ(server.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.Process().exitCode(), 0);
}

TEST(VarnelServer, WrongPasswordIsRefusedAndJournalled)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}));
    // The station presents a password the server does not have. The refusal reaches the station as
    // one auth error, and the server journals "pairing refused" and no pairing.
    Station station(server.Base(), QStringLiteral("geraten"));
    EXPECT_FALSE(station.Pair());
    EXPECT_EQ(station.authErrors.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Events("error").size() == 1; }));
    EXPECT_EQ(server.Events("error").first().value("text").toString(), QStringLiteral("pairing refused"));
    EXPECT_TRUE(server.Events("paired").isEmpty());

    // The server's own proof of the station password is checked too.
    VarnelServerProcess impostor;
    // The server claims a station password that differs by one letter from the station's own
    // "Palkov", so this time it is the station that refuses.
    ASSERT_TRUE(impostor.Start(DiscoveryPortBase(), {"--station-password", "Palkow"}));
    Station other(impostor.Base());
    EXPECT_FALSE(other.Pair());
    EXPECT_EQ(other.authErrors.size(), 1);
}

TEST(VarnelServer, ProbeFloodDoesNotGrowMemory)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}));
    QUdpSocket flood;
    ASSERT_TRUE(flood.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // This is a well-formed discovery probe with fixed fields, sent many thousands of times from
    // one socket. One datagram in ten is replaced by 1400 bytes that form no message at all.
    const QByteArray probe = TethPack(TethMsg::Probe, {"VNTETH1", QByteArray(16, 'n'), "{FLOOD}"});
    const QByteArray junk(1400, '\xAB');
    auto burst = [&](int count) {
        for (int i = 0; i < count; ++i) {
            flood.writeDatagram(i % 10 == 0 ? junk : probe, QHostAddress(QHostAddress::LocalHost), server.DiscoveryPort());
            // Every 200 datagrams, the loop lets events run for 5 ms and throws away whatever the
            // server sent back, so the flood socket's queue does not fill up.
            if (i % 200 == 0) {
                Spin(5);
                while (flood.hasPendingDatagrams())
                    flood.receiveDatagram(2048);
            }
        }
    };
    // The first burst lets the server reach its steady allocations. Only growth caused by the
    // second burst, six times larger, is measured.
    burst(5000); // warm up allocations
    Spin(300);
    const long before = server.RssKb();
    burst(30000);
    Spin(500);
    const long after = server.RssKb();
    ASSERT_GT(before, 0);
#ifndef VARNEL_SANITIZE
    // Growth of 4096 kB or more over 30000 datagrams counts as memory kept per datagram.
    EXPECT_LT(after - before, 4096) << "RSS grew from " << before << " kB to " << after << " kB";
#else
    // The address checker keeps freed memory in quarantine: the resident size
    // says nothing here. The leak checker looks when the server ends below.
    (void)after;
#endif

    // Still answering.
    Station station(server.Base());
    // After the flood, the server must still answer discovery and pair.
    EXPECT_TRUE(station.Pair());
    // And ends cleanly (under the leak checker: with nothing of the flood left).
    server.Process().write("quit\n");
    ASSERT_TRUE(WaitUntil([&] { return server.Process().state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(server.Process().exitStatus(), QProcess::NormalExit);
    // The tail of standard error is printed to show why the server did not end with 0.
    EXPECT_EQ(server.Process().exitCode(), 0) << server.Process().readAllStandardError().right(2000).toStdString();
}

TEST(VarnelServer, BadOptionsAndListsAreRefusedClearly)
{
    QTemporaryDir lists;
    // Option errors (missing password, unknown --answer value, port base out of range) are
    // expected to exit with 2. Errors found while loading lists or binding exit with 1. The
    // message must name the option, or the file and line. For example, e.csv:2 is where "zwei" is
    // no card number, and c.csv:2 is where "x" is no control code.
    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"no password", {"--discovery-port-base", "40000"}, 2, "--password"},
        {"bad answer mode", {"--password", "x", "--answer", "maybe"}, 2, "--answer"},
        {"bad port base", {"--password", "x", "--discovery-port-base", "65530"}, 2, "port"},
        {"bad entry line", {"--password", "x", "--entries", WriteFile(lists, "e.csv", "1;A;B;C\nzwei;A;B;C\n")}, 1, "e.csv:2"},
        {"bad course line", {"--password", "x", "--courses", WriteFile(lists, "c.csv", "H21;31;32\nD21;31;x\n")}, 1, "c.csv:2"},
        {"missing file", {"--password", "x", "--entries", lists.filePath("none.csv")}, 1, "none.csv"},
        {"bad bind address", {"--password", "x", "--bind", "nirgendwo"}, 1, "--bind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        // Each case runs the server binary directly, and the process must end on its own within 15
        // s.
        p.start(VarnelServerPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
    }
}

TEST(VarnelServer, ManagerTextDecidesWhoIsPaired)
{
    VarnelServerProcess upper, other;
    ASSERT_TRUE(upper.Start(DiscoveryPortBase(), {"--manager-text", "QUILLMARK CHIP SERVER"}));
    // The second server shares the first one's port range.
    ASSERT_TRUE(other.Start(upper.Base(), {"--manager-text", "Quillmark Kasse"}));

    Station station(upper.Base());
    // Pair(2) waits until both servers are discovered. Pairing must then take only the one whose
    // manager text is QUILLMARK CHIP SERVER; the other is seen but left unpaired on both sides.
    ASSERT_TRUE(station.Pair(2));
    EXPECT_EQ(station.manager.RemoteManagers().size(), 2);
    ASSERT_EQ(station.manager.PairedManagers().size(), 1);
    EXPECT_EQ(station.manager.PairedManagers().first().ManagerText, QStringLiteral("QUILLMARK CHIP SERVER"));
    ASSERT_TRUE(WaitUntil([&] { return upper.Events("paired").size() == 1; }));
    EXPECT_TRUE(other.Events("paired").isEmpty());
}

TEST(VarnelServer, KilledOrFrozenServerIsADisconnect)
{
    // A killed server closes its connection, while a stopped one keeps it open and can only be
    // noticed through keep-alives. Both must end in OnDisconnect.
    for (const bool freeze : {false, true}) {
        SCOPED_TRACE(freeze ? "frozen" : "killed");
        VarnelServerProcess server;
        // --answer none keeps the server from answering the card, so only its death or its silence
        // can end the connection.
        ASSERT_TRUE(server.Start(DiscoveryPortBase(), {"--answer", "none"}));
        Station station(server.Base()); // default keep-alive timings
        ASSERT_TRUE(station.Connect());
        QList<TTethProfileInfo> lost;
        QObject::connect(&station.app, &TTethAppProfile::OnDisconnect, [&](const TTethProfileInfo& p) { lost << p; });
        ASSERT_TRUE(station.app.SendStream(station.Server(), station.Hint(21), SIRecord(5, 0, 100, {})));
        ASSERT_TRUE(WaitUntil([&] { return server.Events("card").size() == 1; }));
        QElapsedTimer silent;
        silent.start();
        if (freeze)
            ::kill(pid_t(server.Process().processId()), SIGSTOP);
        else
            server.Process().kill();
        // A dead peer is noticed within 10 s; the margin is for a loaded machine.
        ASSERT_TRUE(WaitUntil([&] { return lost.size() == 1; }, 20000));
        if (freeze) {
            // For the frozen server, the disconnect must come within 13 s of the stop. SIGCONT
            // then lets the stopped process run again.
            EXPECT_LT(silent.elapsed(), 13000);
            ::kill(pid_t(server.Process().processId()), SIGCONT);
        }
        // A disconnect drops both the connected profile and the paired manager.
        EXPECT_TRUE(station.app.ConnectedProfiles().isEmpty());
        EXPECT_TRUE(station.manager.PairedManagers().isEmpty());
    }
}

namespace {

TEST(VarnelServer, RecordAnsweredBeforeIsAnsweredAgainButCountedOnce)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}));
    Station station(server.Base());
    ASSERT_TRUE(station.Connect());
    // The repeats list at the end follows this order of card events: the first send, the same
    // record again, a record with a different finish, the record from a second station, and the
    // record after the restart.
    const QByteArray record = SIRecord(8123456, 100, 200100, {{31, 300}});
    const auto first = station.Ask(21, record);
    ASSERT_TRUE(first);
    const auto again = station.Ask(21, record);
    ASSERT_TRUE(again);
    // A repeated record gets the same answer text as the first time.
    EXPECT_EQ(again->AsString(), first->AsString());
    // Another card, and the same record from another station, are new.
    ASSERT_TRUE(station.Ask(21, SIRecord(8123456, 100, 200200, {{31, 300}})));
    Station other(server.Base());
    ASSERT_TRUE(other.Connect());
    ASSERT_TRUE(other.Ask(21, record));

    // A restarted server still knows what it answered.
    VarnelServerProcess restarted;
    // The journal is copied before the new server starts and before the old one is killed. The
    // restarted server is therefore expected to report the four earlier card events plus the new
    // one.
    QFile::copy(server.JournalPath(), restarted.JournalPath());
    server.Process().kill();
    server.Process().waitForFinished(5000);
    ASSERT_TRUE(restarted.Start(DiscoveryPortBase(), {}));
    Station later(restarted.Base());
    ASSERT_TRUE(later.Connect());
    // The station's hint names it as the first one.
    const qsizetype before = later.got.size();
    // station.Hint(21) carries the first station's app identifier, not that of later. The
    // restarted server thus sees the same station sending the same record, so this fifth card
    // event is expected to be a repeat.
    ASSERT_TRUE(later.app.SendStream(later.Server(), station.Hint(21), record));
    ASSERT_TRUE(WaitUntil([&] { return later.got.size() > before; }));

    QList<bool> repeats;
    for (const QJsonObject& o : restarted.Events(QStringLiteral("card")))
        repeats << o.value(QStringLiteral("repeat")).toBool();
    EXPECT_EQ(repeats, (QList<bool>{false, true, false, false, true}));
}

} // namespace

TEST(VarnelServer, PasswordFromFileOrEnvironment)
{
    QTemporaryDir dir;
    // Only the first line counts, and its CRLF ending is not part of the password. The files are
    // owner-only, except pw-loose, which others may read.
    const QString file = WriteFile(dir, "pw", "Zentrale-77\r\nzweite Zeile wird nicht gelesen\n");
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString loose = WriteFile(dir, "pw-loose", "Zentrale-77\n");
    QFile::setPermissions(loose, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QString other = WriteFile(dir, "other", "Anders\n");
    QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    struct Case {
        const char* what;
        QStringList args;
        QString env;
        bool pairs;
        const char* warns; // on standard error, or nullptr for no warning
    } cases[] = {
        {"file", {"--password-file", file}, {}, true, nullptr},
        {"environment", {}, "Zentrale-77", true, nullptr},
        {"file others can read", {"--password-file", loose}, {}, true, "chmod 600"},
        {"command line", {"--password", "Zentrale-77"}, {}, true, "--password-file"},
        {"file holds another password", {"--password-file", other}, {}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VarnelServerProcess server;
        // The password variable is present only in the environment case.
        server.Process().setProcessEnvironment(PasswordEnvironment(c.env));
        ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}, c.args));
        Station station(server.Base());
        EXPECT_EQ(station.Pair(), c.pairs);
        const QByteArray err = server.Process().readAllStandardError();
        // Cases with warns must produce that text on standard error; the others must print no line
        // containing "warning".
        if (c.warns)
            EXPECT_TRUE(err.contains(c.warns)) << err.constData();
        else
            EXPECT_FALSE(err.contains("warning")) << err.constData();
        EXPECT_FALSE(err.contains("Zentrale-77")) << "the password is never written out";
    }

    // Twice, or not at all, or a file that cannot be read: refused at start.
    struct Bad {
        const char* what;
        QStringList args;
        QString env;
        const char* says;
    } bad[] = {
        {"file and command line", {"--password-file", file, "--password", "x"}, {}, "once"},
        {"environment and file", {"--password-file", file}, "x", "once"},
        {"no password anywhere", {}, {}, "password is required"},
        {"missing file", {"--password-file", dir.filePath("fehlt")}, {}, "fehlt"},
        {"empty file", {"--password-file", WriteFile(dir, "leer", "\n")}, {}, "password is required"},
    };
    // Every bad password setup is refused at start with exit code 2. The message says to give the
    // password once, says it is required, or names the missing file. A file holding only a line
    // break counts as no password.
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.setProcessEnvironment(PasswordEnvironment(c.env));
        // The port base is still given, so only the password setup can make the start fail.
        p.start(VarnelServerPath(), c.args + QStringList{"--discovery-port-base", QString::number(DiscoveryPortBase())});
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
    }
}

TEST(VarnelServer, IdleSocketsDoNotKeepAStationOut)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}));
    // 200 sockets that connect and say nothing.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Two hundred sockets connect to the pairing port and never send anything. The wait only
    // checks that each one has left the connecting state, whether it was accepted or not.
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), server.PairingPort());
    }
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState; });
    }));
    Station station(server.Base());
    // A real station must still get through and be the only pairing journalled.
    ASSERT_TRUE(station.Connect());
    EXPECT_EQ(server.Events("paired").size(), 1);
}

TEST(VarnelServer, ThousandWrongPasswordsAreSlowedDown)
{
    VarnelServerProcess server;
    ASSERT_TRUE(server.Start(DiscoveryPortBase(), {}));
    // A guesser from one address that tries as fast as it is let.
    QElapsedTimer clock;
    clock.start();
    int attempts = 0, guesses = 0;
    // The loop makes at most 1000 fresh connections within 3 s, each trying a different wrong
    // password.
    while (attempts < 1000 && clock.elapsed() < 3000) {
        ++attempts;
        RawPeer peer(server.PairingPort());
        peer.Pair(QStringLiteral("Rate-%1").arg(attempts));
        // Only attempts that received a Challenge count as guesses; an attempt answered without
        // one is not counted.
        guesses += peer.challenge.type == TethMsg::Challenge;
        peer.socket.abort();
    }
    // Unslowed, a second is enough for hundreds of guesses; the doubling
    // wait (250, 500, 1000, 2000 ms, ...) leaves a handful.
    EXPECT_LE(guesses, 6) << attempts << " attempts";
    // backoff[i] is the (i + 1)-th failure from 127.0.0.1. For example, i = 3 expects failures 4
    // and waitMs 250 << 3 = 2000.
    ASSERT_TRUE(WaitUntil([&] { return server.Events("backoff").size() == guesses; }));
    const auto backoff = server.Events("backoff");
    for (int i = 0; i < backoff.size(); ++i) {
        EXPECT_EQ(backoff[i].value("address").toString(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(backoff[i].value("failures").toInt(), i + 1);
        EXPECT_EQ(backoff[i].value("waitMs").toInt(), 250 << i);
    }
    EXPECT_EQ(server.Events("error").size(), guesses); // each failed guess journalled
}
