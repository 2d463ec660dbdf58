#pragma once
// The station's demo: a simulated read-out station (varnel-sim) and the
// stand-in event server (varnel-server) with the demo entries, both child
// processes on 127.0.0.1, and a throw-away settings folder with name,
// password, chip system and port preset. The children end with the session,
// and also when the station itself is killed.

#include "station/StationLink.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class DemoSession : public QObject {
public:
    enum class System { SportIdent, Emit };

    explicit DemoSession(System system);
    ~DemoSession() override;

    // Starts server and simulator and writes the settings; false with Error().
    bool Start();
    QString Error() const { return error_; }

    // What the station needs: its settings folder, the simulator's port and
    // where to find the server.
    QString SettingsDir() const;
    QString Port() const;
    TStationLinkOptions Link() const;

    // Process ids of the children (0 when not running).
    qint64 ServerPid() const;
    qint64 SimulatorPid() const;

    // Ends the children (asked first, then forced) and removes the folder.
    void Stop();

    // Where a sibling program of this one lives: beside it (installed), or in
    // its own folder of the build tree.
    static QString FindProgram(const QString& name);
    // The demo data folder (entries, courses, card images).
    static QString FindDemoData();

private:
    // Starts one sibling program and waits for its line saying it is ready;
    // null with Error() set when it cannot be found or does not get there.
    // One that takes commands keeps its standard input open for them.
    std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& args, const QProcessEnvironment& env,
                                         const QString& readyLine, const QString& what, bool takesCommands);
    bool startServer(quint16 base);
    bool startSimulator();
    bool writeSettings();
    void pollJournal();
    void simOutput();
    void nextCard();

    System system_;
    QTemporaryDir dir_;
    QString password_ = QStringLiteral("Demo-2026");
    quint16 portBase_ = 0;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> sim_;
    QTimer journalPoll_;
    qint64 journalPos_ = 0;
    // Cards go in once the station is connected, one every few seconds; a
    // SPORTident card stays in until the station has signalled it.
    QStringList cards_;
    int nextCard_ = 0;
    bool connected_ = false;
    bool cardInStation_ = false;
    int ticksWithCard_ = 0;
    QTimer cardTimer_;
    QByteArray simPending_;
    QString error_;
};
