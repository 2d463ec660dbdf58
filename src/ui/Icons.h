#pragma once
// The program's images as SVG, drawn at whatever size and scale the screen
// needs, so one icon serves every DPI.

#include <QColor>
#include <QIcon>
#include <QString>

enum class Glyph {
    Close,
    Minimize,
    Maximize,
    Settings,
    About,
    Back,
    DeviceInfo,
    MainIcon,
    LogoSI,
    LogoEmit,
    DlgQuestion, // dialog image 0
    DlgInfo,     // dialog image 1
    DlgError,    // dialog image 2
};

// SVG text of a glyph; line glyphs are drawn in `color`.
QByteArray GlyphSvg(Glyph g, const QColor& color = QColor(0x33, 0x33, 0x33));
// An icon that renders the SVG anew for each requested size, at the given
// opacity (0..255).
QIcon GlyphIcon(Glyph g, const QColor& color = QColor(0x33, 0x33, 0x33), int opacity = 255);
