#pragma once
// The driver's trace window in debug mode: beside the owner window and kept
// in front of it, the line traffic and errors in a memo. Closing it only hides it.

#include "chip/ChipOwner.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

class TOLChipDebugForm : public QWidget, public IProtocolSink {
    Q_OBJECT
public:
    // Belongs to owner and is destroyed with it.
    explicit TOLChipDebugForm(QWidget* owner);

    void AppendLine(const QString& line) override;

    QPlainTextEdit* Trace() const { return fld_Trace; }
    QLabel* OwnerTitle() const { return OwnerFormTitle; }
    // Beside the owner, same top and height, inside the screen's work area:
    // left of it where there is room, else right of it, else over its edge
    // at the side with more room (the window stays in front of its owner).
    static QRect PlaceBeside(const QRect& ownerFrame, int width, const QRect& workArea);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QLabel* OwnerFormTitle = nullptr;
    QPlainTextEdit* fld_Trace = nullptr;
    QWidget* FormTitle = nullptr;
    QPoint dragOffset_;
    bool dragging_ = false;
};
