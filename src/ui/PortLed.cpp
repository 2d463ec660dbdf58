/*
 * A fixed 22 by 22 lamp. SetLedState repaints only on a real change, the paint is a gradient
 * circle in the state's colour with a white rim, and a left release inside emits Clicked.
 */
#include "ui/PortLed.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

PortLed::PortLed(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void PortLed::SetLedState(TChipLEDSTatus state)
{
    if (state == state_)
        return;
    state_ = state;
    update();
}

void PortLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgb(ChipLedColor(state_));
    // The 2.5 inset keeps the 1.5 px rim inside the widget: 22 px leaves a 17 px circle.
    const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() / 1.6);
    g.setColorAt(0, c.lighter(160));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.drawEllipse(r);
}

void PortLed::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit Clicked();
}
