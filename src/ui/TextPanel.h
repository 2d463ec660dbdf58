#pragma once
// A text field with fill, frame and text colour (status lines, time and
// result panels). A click is reported, for panels the operator can press.
// Long texts shrink and elide inside the panel instead of widening it.

#include "ui/FitLabel.h"

#include <QColor>

class TextPanel : public FitLabel {
    Q_OBJECT
public:
    explicit TextPanel(QWidget* parent = nullptr);

    QColor FillColor() const { return fill_; }
    QColor FrameColor() const { return frame_; }
    QColor TextColor() const { return textColor_; }
    void SetFillColor(const QColor& c);
    void SetFrameColor(const QColor& c);
    void SetTextColor(const QColor& c);
    // Fill and frame in one colour, as the status panels use them.
    void SetColors(const QColor& fill, const QColor& text);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void restyle();

    QColor fill_ = QColor(0xFF, 0xFF, 0xFF);
    QColor frame_ = QColor(0xD0, 0xD0, 0xD0);
    QColor textColor_ = QColor(0, 0, 0);
};
