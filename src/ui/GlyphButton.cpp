#include "ui/GlyphButton.h"

GlyphButton::GlyphButton(Glyph glyph, QWidget* parent, const QColor& color)
    : QToolButton(parent), glyph_(glyph), color_(color)
{
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The style's own hover fill is light and would swallow a white glyph on
    // the dark title panel; a see-through grey keeps any glyph visible.
    setStyleSheet(QStringLiteral("GlyphButton { border: none; border-radius: 3px; padding: 2px; background: transparent; }"
                                 "GlyphButton:hover { background-color: rgba(128, 128, 128, 90); }"
                                 "GlyphButton:pressed { background-color: rgba(64, 64, 64, 110); }"));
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
