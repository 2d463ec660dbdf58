#pragma once
// A flat button showing one of the program's SVG glyphs; the glyph's opacity
// follows the window's active or inactive look.

#include "ui/Icons.h"

#include <QToolButton>

class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    explicit GlyphButton(Glyph glyph, QWidget* parent = nullptr, const QColor& color = QColor(0x33, 0x33, 0x33));

    Glyph GlyphKind() const { return glyph_; }
    int GlyphOpacity() const { return opacity_; }
    void SetGlyphOpacity(int opacity);
    // Draws the glyph anew (after a DPI or colour change).
    void RefreshGlyph();

private:
    Glyph glyph_;
    QColor color_;
    int opacity_ = 255;
};
