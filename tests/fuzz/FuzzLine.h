#pragma once
// A serial line played from a fuzzing input, for driving a chip driver
// in-process: the input is a script of pieces of bytes, each arriving on its
// own, as the answer to the driver's next write, or as the adapter being
// unplugged. The line keeps its own time: a wait for bytes that will not
// come advances it at once, so silences and pauses cost nothing.
//
// Script: each piece starts with a byte h. h >> 6 is the kind (0 arrives on
// its own, 1 answers the next write, 2 answers the next write with four times
// the length, 3 unplugs the adapter and carries no bytes); the bytes that
// follow number (h & 0x3F) + 1 (times four for kind 2), fewer at the end.

#include "chip/ChipLed.h"
#include "chip/ChipOwner.h"
#include "platform/ChipComPort.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

class FuzzLine : public ChipComPort {
    Q_OBJECT
public:
    enum class Kind { OnItsOwn, Answer, Unplug };
    struct Piece {
        Kind kind;
        QByteArray bytes;
    };

    explicit FuzzLine(QByteArrayView script);

    bool Active() const override { return open_; }
    bool Open() override;
    void Close() override { open_ = false; }
    bool WriteByte(quint8 byte) override { return Write(QByteArray(1, char(byte))); }
    bool Write(const QByteArray& bytes) override;
    bool ReadAvailable(QByteArray& out) override;
    bool WaitForBytes(int msecs) override;
    qint64 LineClockMs() const override { return clockMs_; }
    void Pause(qint64 micros) override { clockMs_ += (micros + 999) / 1000; }

    bool AtEnd() const { return next_ >= pieces_.size(); }
    // Plays the next piece at the top level: bytes arrive with the
    // received-characters event, an unplug closes the port and says so.
    void PlayNext();
    qint64 BytesWritten() const { return written_; }

private:
    void Unplug();

    QList<Piece> pieces_;
    qsizetype next_ = 0;
    QByteArray pending_;
    bool open_ = false;
    qint64 clockMs_ = 0;
    qint64 written_ = 0;
};

// The owner window and LED as a driver sees them; messages are counted.
class FuzzOwner : public QObject, public IChipOwner {
public:
    QString ChipOwnerName() const override { return QStringLiteral("VNWindowsMainForm"); }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int, quint16, qintptr) override { ++messages; }
    int messages = 0;
};

struct FuzzLed : IChipLed {
    TChipLEDSTatus LedState() const override { return state; }
    void SetLedState(TChipLEDSTatus s) override { state = s; }
    QString LedHint() const override { return hint; }
    void SetLedHint(const QString& h) override { hint = h; }
    TChipLEDSTatus state = ChipLSClosed;
    QString hint;
};

// Dialogs and beeps of the core go nowhere (they would be log lines).
void QuietDialogs();
