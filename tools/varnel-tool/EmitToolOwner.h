#pragma once
// The owner window of an Emit driver inside the command-line tool: prints
// every card, online punch and error the driver announces as a JSON line.

#include "chip/ChipOwner.h"

#include <QObject>

#include <functional>

class TEmitTreiber;

class EmitToolOwner : public QObject, public IChipOwner {
public:
    // Called after cards were printed (with their number) and after an error line.
    std::function<void(int printed)> onCards;
    std::function<void(const TChipErrorReport& report)> onError;

    void SetDriver(TEmitTreiber* d) { driver_ = d; }
    QString ChipOwnerName() const override { return QStringLiteral("VarnelTool"); }
    QObject* ChipOwnerObject() override { return this; }
    void ChipMessage(int msg, quint16 wParam, qintptr lParam) override;
    void ChipError(quint16 wParam, const TChipErrorReport& report) override;

    // Prints what the driver holds now (cards first, then punches).
    void Drain();

    int cards = 0;
    int errors = 0;
    int punches = 0;

private:
    TEmitTreiber* driver_ = nullptr;
};
