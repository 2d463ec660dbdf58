#pragma once
// A station window on the offscreen platform with everything outside it
// scripted: settings in a temporary folder, the shipped language file, a
// scripted port with its device list, a driver double that records what the
// window asks of it, and a server link double.

#include "support/window/StationView.h"
#include "app/VNWindowsMainForm.h"
#include "platform/SilentAbort.h"
#include "support/EventWait.h"
#include "support/FakeComPort.h"
#include "support/Ports.h"
#include "support/Recorders.h"
#include "support/ServerProcess.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

// Card double: valid or not, with a number.
struct TestCard : TBaseControlCard {
    explicit TestCard(qint32 nr, bool valid = true) : valid_(valid) { ChipNr = nr; }
    bool IsValid() const override { return valid_; }
    bool valid_;
};

// A driver that does no line work: it counts starts and signals and lets the
// test put cards in its list and fail its start.
class TestDriver : public TBaseChipTreiber {
public:
    TestDriver(const TChipTreiberArgs& a, quint8 emTyp = 0) : TBaseChipTreiber(a), emTyp(emTyp) {}
    bool InitStation() override
    {
        ++starts;
        if (failStart)
            throw SilentAbort();
        if (startMs > 0) // a real station's start takes this long, on the UI thread
            QThread::msleep(startMs);
        OpenPort();
        SetIsIdle(true);
        return true;
    }
    void DoIdle() override {}
    bool HandleMessage(const QByteArray&) override { return true; }
    bool CheckMessage(const QByteArray&) override { return true; }
    void ProcessReceivedBytes(bool, const QByteArray&) override {}
    void PresetComPort() override { ++presets; }
    void ResetChipSystem() override {}
    void SetSignal(bool on) override
    {
        if (onSignal)
            onSignal();
        signals_ << on;
    }
    QString GetDeviceTypeName() override { return QStringLiteral("Type%1").arg(emTyp); }

    // Puts a card in the list and posts the read message, as a driver does.
    void Deliver(std::shared_ptr<TBaseControlCard> card);
    void FailWith(int code);

    int starts = 0;
    int presets = 0;
    bool failStart = false;
    int startMs = 0;
    QList<bool> signals_;
    std::function<void()> onSignal; // runs as the station is signalled
    quint8 emTyp = 0;
};

struct ChipSystemsLog {
    int siCreated = 0;
    int emitCreated = 0;
    QList<quint8> emitTypes;
    int autosendChecks = 0;
    int postenDatenReads = 0;
    bool extended = false;
    bool emitagOk = true;
    QString emitagThrows; // the device check fails with this
    QList<quint8> setLeseGeraet;
    QList<TestDriver*> drivers; // alive only while the window keeps them
};

class TestChipSystems : public IChipSystems {
public:
    explicit TestChipSystems(ChipSystemsLog* log) : log_(log) {}
    std::unique_ptr<TBaseChipTreiber> CreateSITreiber(const TChipTreiberArgs& args) override;
    std::unique_ptr<TBaseChipTreiber> CreateEmitTreiber(const TChipTreiberArgs& args, quint8 emTyp) override;
    void CheckAutosend(TBaseChipTreiber&) override { ++log_->autosendChecks; }
    bool IsExtended(TBaseChipTreiber&) override { return log_->extended; }
    void ReadPostenDaten(TBaseChipTreiber&) override { ++log_->postenDatenReads; }
    void SetLeseGeraet(TBaseChipTreiber& d, quint8 emTyp) override
    {
        log_->setLeseGeraet << emTyp;
        static_cast<TestDriver&>(d).emTyp = emTyp;
    }
    bool EmitagCheckDeviceTyp(TBaseChipTreiber&) override
    {
        if (!log_->emitagThrows.isEmpty())
            throw std::runtime_error(log_->emitagThrows.toStdString());
        return log_->emitagOk;
    }
    QString EmitTypeName(quint8 emTyp) override { return QStringLiteral("Type%1").arg(emTyp); }

private:
    ChipSystemsLog* log_;
};

struct LinkLog {
    bool connected = true;
    bool sendFails = false;
    QList<std::pair<int, qint32>> sentCards; // code, card number
    int searches = 0;
    int resets = 0;
};

class TestServerLink : public IStationServerLink {
public:
    explicit TestServerLink(LinkLog* log) : log_(log) {}
    bool ServerConnected() const override { return log_->connected; }
    QString SendRecord(int code, const QByteArray& record, qint32 chipNr) override;
    QString CardHint(int code) const override { return QStringLiteral("test#%1#").arg(code); }
    void SendText(int, const QString&) override {}
    bool StartServerSearch() override
    {
        ++log_->searches;
        return true;
    }
    void ResetTethering() override { ++log_->resets; }
    QString ConnectedServerDisplay(const QString& name) const override { return name + QStringLiteral(" [127.0.0.1]"); }
    QString LocalAddress() const override { return QStringLiteral("127.0.0.1"); }

private:
    LinkLog* log_;
};

class StationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes keys into the settings file before the window starts.
    void Preset(const QString& section, const QString& key, const QString& value);
    // Ends the window; the next one gets a fresh scripted port.
    void CloseWindow();
    // Creates and shows the window (ShowForm runs).
    TVNWindowsMainForm& Start(bool show = true);
    // Creates and shows the window with the real drivers on `device` (a
    // simulator's pty) and a stored station name, so it opens the station at once.
    TVNWindowsMainForm& StartOnDevice(const QString& device);
    TestDriver& Driver();
    QString IniPath() const;
    QString IniValue(const QString& section, const QString& key) const;
    // Lets queued messages run.
    static void Pump();
    // Number of dialogs with this text.
    int DialogsWith(const QString& text) const;

    QTemporaryDir dir;
    std::unique_ptr<DialogRecorder> recorder;
    FakeComPort* port = nullptr; // owned by the window once started
    std::unique_ptr<FakeComPort> portBeforeStart;
    ChipSystemsLog systems;
    LinkLog link;
    QString languageFile;
    std::unique_ptr<TVNWindowsMainForm> window;
};

TDeviceInfo UsbDevice(const char* name, const char* description);

// A SPORTident card read at the finish: start 10:00:00, finish 10:31:05.
std::shared_ptr<TBaseControlCard> FinishedSICard(qint32 nr);

// The window with its real server link, searching 127.0.0.1 on a port range
// of its own, for tests against varnel-server or hostile peers; the driver's
// trace is recorded.
class LinkedStationTest : public StationTest {
protected:
    void SetUp() override;

    // A stored name and password (none when `password` is empty), and the
    // link's search of 127.0.0.1 from `base`; the caller adds the chip side.
    TStationOptions LinkedOptions(const QString& password = kEventPassword, int discoveryTimeoutMs = 1500,
                                  int connectDelayMs = 300);
    // The window on the scripted driver and port (chip system 1 = SPORTident).
    TVNWindowsMainForm& StartScripted(TStationOptions o, const QString& chipSystem = QStringLiteral("1"));
    // Creates and shows the window; with `traced` its driver's protocol log
    // goes to `trace`.
    TVNWindowsMainForm& StartLinked(TStationOptions o, bool traced = true);
    // An entries file for varnel-server.
    QString EntriesFile(const QByteArray& text);
    // The server's handshake has named it (any name when `name` is empty).
    bool Identified(const QString& name = {});
    bool LogHas(const QString& part, int timeoutMs = 10000);
    bool ClubShows(const QString& part);

    quint16 base = 0;
    RecordingSink trace;
};
