#pragma once
// The owner a driver reports to when a tool runs it: chip messages and error
// reports go to callbacks, dialogs become error lines.

#include "chip/ChipOwner.h"

#include <QObject>

#include <functional>

class ToolChipOwner : public QObject, public IChipOwner {
public:
    std::function<void(int msg)> onMessage;
    std::function<void(const TChipErrorReport&)> onError;

    QString ChipOwnerName() const override { return QStringLiteral("VarnelTool"); }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int msg, quint16, qintptr) override
    {
        if (onMessage)
            onMessage(msg);
    }
    void ChipError(quint16, const TChipErrorReport& report) override
    {
        if (onError)
            onError(report);
    }
};

// While it lives, dialogs print {"error":{"code":0,"text":...}} lines.
class DialogsAsErrorLines {
public:
    DialogsAsErrorLines();
    ~DialogsAsErrorLines();
};
