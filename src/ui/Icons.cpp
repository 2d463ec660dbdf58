/*
 * Builds SVG text for each glyph and wraps it in an icon engine that renders the SVG again for
 * every paint or pixmap request, so no bitmap is kept. Stroked line glyphs share one 24-unit
 * wrapper coloured by the caller. Badges share a 48 by 24 rounded box with centred bold text. The
 * main icon and the dialog images carry fixed colours and ignore the colour argument. GlyphIcon
 * joins the two and adds an opacity.
 */
#include "ui/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QByteArray lineGlyph(const char* body, const QColor& c)
{
    // QColor::name gives #rrggbb, so any alpha in the colour is dropped; transparency comes only
    // from the icon's opacity.
    return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='")
           + c.name().toLatin1() + "' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>" + body
           + "</svg>";
}

QByteArray badge(const char* fill, const char* text, const char* textColor)
{
    // Fill and text colours are taken as SVG colour strings as they stand, not as QColor.
    return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 24'>"
                      "<rect x='1' y='1' width='46' height='22' rx='5' fill='")
           + fill + "' stroke='#ffffff' stroke-width='1.5'/>"
                    "<text x='24' y='16.5' font-family='sans-serif' font-weight='bold' font-size='12' fill='"
           + textColor + "' text-anchor='middle'>" + text + "</text></svg>";
}

class SvgIconEngine : public QIconEngine {
public:
    SvgIconEngine(QByteArray svg, int opacity) : svg_(std::move(svg)), opacity_(opacity) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The SVG is parsed anew on each paint; nothing is cached between sizes.
        QSvgRenderer r(svg_);
        p->save();
        // Opacity 255 maps to 1.0, and a disabled icon gets 40 percent of that, so opacity 128
        // disabled gives about 0.2.
        p->setOpacity(opacity_ / 255.0 * (mode == QIcon::Disabled ? 0.4 : 1.0));
        QSizeF size = r.defaultSize();
        // The viewBox gives the default size; a 48 by 24 badge in a 20 by 20 rect becomes 20 by 10
        // and is centred 5 pixels down.
        size.scale(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2,
                            size.width(), size.height());
        r.render(p, target);
        // save and restore keep the opacity change from leaking into the caller's painter.
        p->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A transparent start keeps the area outside the glyph clear.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // size is in device pixels already.
        QPixmap pm = pixmap(size, mode, state);
        // The ratio makes the pixmap show at its logical size, so 40 by 40 at scale 2 draws as 20
        // by 20.
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    // Copies the SVG and opacity, so a copied icon renders the same.
    QIconEngine* clone() const override { return new SvgIconEngine(svg_, opacity_); }

private:
    QByteArray svg_;
    int opacity_;
};

} // namespace

QByteArray GlyphSvg(Glyph g, const QColor& c)
{
    switch (g) {
    case Glyph::Close: return lineGlyph("<path d='M6 6l12 12M18 6L6 18'/>", c);
    case Glyph::Minimize: return lineGlyph("<path d='M5 18h14'/>", c);
    case Glyph::Maximize: return lineGlyph("<rect x='5' y='5' width='14' height='14' rx='1'/>", c);
    case Glyph::Settings:
        return lineGlyph("<circle cx='12' cy='12' r='3'/><path d='M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1"
                         "M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'/><circle cx='12' cy='12' r='7'/>",
                         c);
    case Glyph::About: return lineGlyph("<circle cx='12' cy='12' r='9'/><path d='M12 11v6M12 7.5v.5'/>", c);
    case Glyph::Back: return lineGlyph("<path d='M19 12H5M11 6l-6 6 6 6'/>", c);
    case Glyph::DeviceInfo:
        return lineGlyph("<rect x='4' y='4' width='16' height='16' rx='2'/><path d='M8 9h8M8 13h8M8 17h5'/>", c);
    case Glyph::MainIcon:
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
               "<circle cx='12' cy='12' r='11' fill='#ffffff'/>"
               "<path d='M12 3 L20 18 H4 Z' fill='#e8641b' stroke='#ffffff' stroke-width='1'/>"
               "<circle cx='12' cy='13.5' r='3' fill='#ffffff'/></svg>";
    case Glyph::LogoSI: return badge("#e30613", "SI", "#ffffff");
    case Glyph::LogoEmit: return badge("#004f9f", "emit", "#ffffff");
    case Glyph::DlgQuestion:
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><circle cx='12' cy='12' r='11' "
               "fill='#1e73be'/><path d='M9 9.5a3 3 0 1 1 4.2 2.7c-.8.4-1.2 1-1.2 1.8v.5' fill='none' "
               "stroke='#fff' stroke-width='2' stroke-linecap='round'/><circle cx='12' cy='18' r='1.2' "
               "fill='#fff'/></svg>";
    case Glyph::DlgInfo:
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><circle cx='12' cy='12' r='11' "
               "fill='#1e73be'/><path d='M12 11v7' stroke='#fff' stroke-width='2.4' stroke-linecap='round'/>"
               "<circle cx='12' cy='7' r='1.4' fill='#fff'/></svg>";
    case Glyph::DlgError:
        return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><circle cx='12' cy='12' r='11' "
               "fill='#d32f2f'/><path d='M8 8l8 8M16 8l-8 8' stroke='#fff' stroke-width='2.4' "
               "stroke-linecap='round'/></svg>";
    }
    // Reached only for a value outside the enumerators, which gives an empty SVG.
    return {};
}

QIcon GlyphIcon(Glyph g, const QColor& color, int opacity)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine(GlyphSvg(g, color), opacity));
}
