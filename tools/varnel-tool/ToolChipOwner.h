#pragma once
// The owner a driver reports to when a tool runs it: chip messages go to a
// callback, dialogs become error lines.

#include "chip/ChipOwner.h"

#include <QObject>

#include <functional>

class ToolChipOwner : public QObject, public IChipOwner {
public:
    std::function<void(int msg)> onMessage;

    QString ChipOwnerName() const override { return QStringLiteral("VarnelTool"); }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int msg, quint16, qintptr) override
    {
        if (onMessage)
            onMessage(msg);
    }
};

// While it lives, dialogs print {"error":{"code":0,"text":...}} lines.
class DialogsAsErrorLines {
public:
    DialogsAsErrorLines();
    ~DialogsAsErrorLines();
};
