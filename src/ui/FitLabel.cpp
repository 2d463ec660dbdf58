/*
 * Draws its text itself at the largest pixel size, from the font's own size down to a floor, at
 * which the text fits the contents rect less margin and insets. If even the floor is too big, the
 * text goes on one line with an ellipsis. The size hints ask only for one line's height, so the
 * layout alone sets the width. Each paint records the size and text it used.
 */
#include "ui/FitLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

FitLabel::FitLabel(QWidget* parent) : FitLabel(QString(), parent) {}

FitLabel::FitLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The width comes from the layout, never from the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FitLabel::SetMinimumPixelSize(int px)
{
    // Kept at 1 or more; the minimum size hint depends on it, hence updateGeometry.
    minPixelSize_ = qMax(1, px);
    updateGeometry();
    update();
}

void FitLabel::SetTextInsets(int left, int right)
{
    insetLeft_ = qMax(0, left);
    insetRight_ = qMax(0, right);
    update();
}

int FitLabel::basePixelSize() const
{
    const int px = font().pixelSize();
    // A font set in points reports pixelSize -1, so its line height stands in.
    return px > 0 ? px : QFontMetrics(font()).height();
}

int FitLabel::lineHeight(int px) const
{
    QFont f = font();
    f.setPixelSize(qMax(1, px));
    return QFontMetrics(f).height();
}

QRect FitLabel::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m + insetLeft_, m, -m - insetRight_, -m);
}

int FitLabel::flags() const
{
    int f = int(alignment());
    if (wordWrap())
        f |= Qt::TextWordWrap;
    return f;
}

bool FitLabel::TextFits(int pixelSize) const
{
    const QRect r = textRect();
    // With no room at all, only an empty text counts as fitting.
    if (r.width() <= 0 || r.height() <= 0)
        return text().isEmpty();
    QFont f = font();
    f.setPixelSize(qMax(1, pixelSize));
    // The very tall box leaves the height unclipped, so with word wrap the lines break at the
    // rect's width and the returned height shows how many there are.
    const QRect need = QFontMetrics(f).boundingRect(QRect(0, 0, r.width(), 100000), flags(), text());
    return need.width() <= r.width() && need.height() <= r.height();
}

int FitLabel::fittingPixelSize() const
{
    const int top = basePixelSize();
    const int floor = qMin(top, minPixelSize_);
    // With a 16 px font and floor 9 this tries 16 down to 10 and returns 9 untested when none
    // fits; an 8 px font below the floor returns 8 at once.
    for (int px = top; px > floor; --px)
        if (TextFits(px))
            return px;
    return floor;
}

QSize FitLabel::sizeHint() const
{
    // One line at the full size; the width is the layout's to give.
    const int m = 2 * margin() + 2 * frameWidth();
    return QSize(m + insetLeft_ + insetRight_ + 10, lineHeight(basePixelSize()) + m);
}

QSize FitLabel::minimumSizeHint() const
{
    const int m = 2 * margin() + 2 * frameWidth();
    return QSize(m + insetLeft_ + insetRight_, lineHeight(qMin(basePixelSize(), minPixelSize_)) + m);
}

void FitLabel::paintEvent(QPaintEvent* e)
{
    // The frame and any style-sheet fill, without QLabel's own text.
    QFrame::paintEvent(e);
    const QString t = text();
    drawnText_.clear();
    drawnPixelSize_ = 0;
    if (t.isEmpty())
        return;
    const QRect r = textRect();
    const int px = fittingPixelSize();
    QFont f = font();
    f.setPixelSize(px);
    QString shown = t;
    int fl = flags();
    if (!TextFits(px)) {
        // Still too big at the floor: one line, cut with an ellipsis.
        fl &= ~Qt::TextWordWrap;
        QString oneLine = t;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown = QFontMetrics(f).elidedText(oneLine, Qt::ElideRight, r.width());
    }
    drawnPixelSize_ = px;
    drawnText_ = shown;
    QPainter p(this);
    p.setFont(f);
    style()->drawItemText(&p, r, fl, palette(), isEnabled(), shown, foregroundRole());
}
