/*
 * A centred FitLabel whose three colours are kept in fields and applied as one style sheet,
 * rebuilt by every setter. A left release inside the panel emits Clicked after the label's own
 * handling.
 */
#include "ui/TextPanel.h"

#include <QMouseEvent>

TextPanel::TextPanel(QWidget* parent) : FitLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMargin(4);
    restyle();
}

void TextPanel::SetFillColor(const QColor& c)
{
    fill_ = c;
    restyle();
}

void TextPanel::SetFrameColor(const QColor& c)
{
    frame_ = c;
    restyle();
}

void TextPanel::SetTextColor(const QColor& c)
{
    textColor_ = c;
    restyle();
}

void TextPanel::SetColors(const QColor& fill, const QColor& text)
{
    fill_ = fill;
    // A frame equal to the fill makes the border blend into the panel.
    frame_ = fill;
    textColor_ = text;
    restyle();
}

void TextPanel::restyle()
{
    setStyleSheet(QStringLiteral("TextPanel { background-color: %1; border: 1px solid %2; border-radius: 3px; color: %3; }")
                      .arg(fill_.name(), frame_.name(), textColor_.name()));
}

void TextPanel::mouseReleaseEvent(QMouseEvent* e)
{
    FitLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit Clicked();
}
