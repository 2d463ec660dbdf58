#pragma once
// A SPORTident read-out station as the reader sees it on the line: answers
// the set-mode and system-data commands and the card block reads in the
// extended or the legacy protocol, reports cards put in and taken out, and
// takes the reader's ACK/NAK. Failures can be injected: NAKs, silence, a card
// pulled during its read-out, garbage on the line.

#include "SiSimBackup.h"
#include "SimCardSchedule.h"
#include "SimPacer.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <random>

struct SiSimOptions {
    bool legacy = false;    // cards reported and read in the legacy protocol
    bool autosend = false;  // configured to push card data on its own
    bool ext192 = false;    // 192-punch SICard 6 mode
    quint16 code = 11;      // station code number
    int stationMs = 0;      // reaction time before each reply
    int nak = 0;            // answer this many commands with NAK
    bool silent = false;    // answer nothing at all
    int pullAfter = -1;     // pull each card after this many block replies
    int garbage = 0;        // noise bytes before each card report
    // Noise of every byte value, framing bytes and cut-off station frames
    // among them (from `seed`); otherwise plain bytes that frame nothing.
    bool noiseAny = false;
    quint32 seed = 1;
    SimBackupFormat backupFormat = SimBackupFormat::Extended;
    quint16 backupPointer = 0xFFF0; // top of the backup memory
};

class SiSimStation : public QObject {
    Q_OBJECT
public:
    using Printer = std::function<void(const QString&)>;

    SiSimStation(SimPacer& pacer, SiSimOptions options, Printer print, QObject* parent = nullptr);

    // Whether the station can report this card at all (version, number, protocol).
    static bool CheckCard(const SimCard& card, bool legacy, QString& error);

    // Bytes the reader wrote.
    void Receive(const QByteArray& bytes);
    void Insert(const SimCard& card);
    // Takes the card out (reported to the reader).
    void Remove();
    void SendRaw(const QByteArray& bytes);
    SiSimOptions& Options() { return o_; }
    bool HasCard() const { return present_; }
    // 128 bytes of system data as the 0x83 command reads them.
    QByteArray SystemData() const;
    SiSimBackup& Backup() { return backup_; }
    // The line speed the reader has set, and a switch of the line to a new
    // speed once the station's answer is out.
    void SetLineHooks(std::function<int()> lineBaud, std::function<void(int)> switchBaud);

signals:
    // The reader configured the station (first set-mode command).
    void ReaderReady();
    // A command arrived from the reader.
    void ReaderActive();
    // The card in the station left it (taken out after ACK/NAK, or pulled).
    void CardLeft();

private:
    void handleCommand(const QByteArray& cmd, bool extended, qsizetype wireBytes);
    void handleExtended(const QByteArray& cmd);
    void handleLegacy(const QByteArray& cmd);
    bool readAllowed(int family);
    QByteArray block(int b) const;
    void reply(const QByteArray& frame);
    void replyExt(quint8 code, const QByteArray& data);
    void replyLegacy(quint8 code, const QByteArray& params);
    QByteArray frameExt(quint8 code, const QByteArray& data) const;
    QByteArray frameLegacy(quint8 code, const QByteArray& params) const;
    QByteArray noise();
    void nak();
    void signalFromReader(bool ack);
    QByteArray numberBytes() const;
    bool handleManagementLegacy(quint8 code, const QByteArray& cmd);
    bool handleManagementExt(quint8 code, const QByteArray& data);

    SimPacer& pacer_;
    SiSimOptions o_;
    Printer print_;
    QByteArray in_;
    SimPacer::Clock::time_point replyAt_;
    bool ready_ = false;
    bool present_ = false;  // a card sits in the station
    bool pulled_ = false;
    int blockReplies_ = 0;
    SimCard card_;
    SiSimBackup backup_;
    int baud_ = 38400;
    std::function<int()> lineBaud_;
    std::function<void(int)> switchBaud_;
    std::mt19937 rng_;
};
