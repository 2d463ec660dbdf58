#include "ui/GlyphButton.h"

GlyphButton::GlyphButton(Glyph glyph, QWidget* parent, const QColor& color)
    : QToolButton(parent), glyph_(glyph), color_(color)
{
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    RefreshGlyph();
}

void GlyphButton::SetGlyphOpacity(int opacity)
{
    opacity = qBound(0, opacity, 255);
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    RefreshGlyph();
}

void GlyphButton::RefreshGlyph()
{
    setIcon(GlyphIcon(glyph_, color_, opacity_));
}
