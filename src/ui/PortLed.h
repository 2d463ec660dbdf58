#pragma once
// The port LED beside the device status: a coloured lamp for the driver's
// state, its hint as tool tip, a click to restart the read-out station.

#include "chip/ChipLed.h"

#include <QWidget>

class PortLed : public QWidget, public IChipLed {
    Q_OBJECT
public:
    explicit PortLed(QWidget* parent = nullptr);

    TChipLEDSTatus LedState() const override { return state_; }
    void SetLedState(TChipLEDSTatus state) override;
    QString LedHint() const override { return toolTip(); }
    void SetLedHint(const QString& hint) override { setToolTip(hint); }

    QSize sizeHint() const override { return {22, 22}; }

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TChipLEDSTatus state_ = ChipLSClosed;
};
