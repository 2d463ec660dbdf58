#pragma once
// Recording stand-ins for what a driver reaches outside itself: the owner
// window, the port LED, the trace window and the dialogs.

#include "chip/ChipLed.h"
#include "chip/ChipOwner.h"
#include "platform/MessageDlg.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

struct RecordingSink : IProtocolSink {
    void AppendLine(const QString& line) override { lines << line; }
    QStringList lines;
};

class RecordingOwner : public QObject, public IChipOwner {
public:
    struct Message {
        int msg;
        quint16 wParam;
    };
    explicit RecordingOwner(QString name = QStringLiteral("VNWindowsMainForm")) : name_(std::move(name)) {}

    QString ChipOwnerName() const override { return name_; }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int msg, quint16 wParam, qintptr) override
    {
        messages << Message{msg, wParam};
        if (onMessage)
            onMessage(msg);
    }
    IProtocolSink* CreateChipDebugForm() override
    {
        ++debugForms;
        return &trace;
    }
    int Count(int msg) const;

    QList<Message> messages;
    std::function<void(int)> onMessage;
    RecordingSink trace;
    int debugForms = 0;

private:
    QString name_;
};

struct RecordingLed : IChipLed {
    TChipLEDSTatus LedState() const override { return state; }
    void SetLedState(TChipLEDSTatus s) override
    {
        state = s;
        states << s;
    }
    QString LedHint() const override { return hint; }
    void SetLedHint(const QString& h) override { hint = h; }

    TChipLEDSTatus state = ChipLSReady;
    QList<TChipLEDSTatus> states;
    QString hint;
};

// Captures dialogs and beeps while it lives; answers dialogs with `result`
// (or the type's default when result is mrNone).
class DialogRecorder {
public:
    struct Dialog {
        TQMMsgDlgTyp typ;
        QString caption;
        QString text;
    };
    DialogRecorder();
    ~DialogRecorder();

    QList<Dialog> dialogs;
    QList<BeepKind> beeps;
    int result = mrNone;

private:
    UiHooks saved_;
};

// Path of a file in the shared captures, or empty when they are not there.
QString FixturePath(const QString& relative);
// Reads a whole file; empty when missing.
QByteArray ReadFileBytes(const QString& path);
// The JSON object of every non-empty line of a journal file.
QList<QJsonObject> ReadJsonLines(const QString& path);
// Parses hex text ("02 F0 03", line breaks allowed) into bytes.
QByteArray HexBytes(const QString& text);
