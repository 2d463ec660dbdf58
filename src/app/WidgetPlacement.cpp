/*
 * Lets a top-level QWidget take part in the generic window-placement storage.
 * WidgetPlacementWindow reports the window's INI section name, its frame-position bounds and the
 * screen list, and can move, resize and un-maximize it. The QWidget overloads of ReadFormPlacement
 * and WriteFormPlacement wrap the window in one of these and call the generic versions. Reading
 * then fits the frame into a screen's work area and re-applies the stored maximized flag last.
 * Writing stores the maximized flag beside the bounds.
 */
#include "app/WidgetPlacement.h"

#include "platform/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WidgetPlacementWindow::WidgetPlacementWindow(QWidget* window, QString sectionName)
    : window_(window), section_(std::move(sectionName))
{
}

QString WidgetPlacementWindow::PlacementName() const
{
    // An empty section name falls back to the window's object name.
    return section_.isEmpty() ? window_->objectName() : section_;
}

QRect WidgetPlacementWindow::PlacementBounds() const
{
    // x() and y() are the frame's position, width() and height() the window's size.
    if (window_->isMaximized() || window_->isFullScreen()) {
        // The bounds it goes back to, not the screen's.
        const QRect normal = window_->normalGeometry();
        // This offset is the frame's thickness. For example, a border of 4 and a title bar of 30
        // give an offset of (4, 30), so a normal client area at (104, 130) is stored as (100,
        // 100), the same form that x() and y() give.
        const QPoint frameOffset = window_->geometry().topLeft() - window_->pos();
        if (normal.isValid())
            return QRect(normal.topLeft() - frameOffset, normal.size());
    }
    return QRect(window_->x(), window_->y(), window_->width(), window_->height());
}

void WidgetPlacementWindow::SetPlacementBounds(const QRect& bounds)
{
    window_->move(bounds.topLeft());
    window_->resize(bounds.size());
}

void WidgetPlacementWindow::ShowNormal()
{
    // Clears only the minimized, maximized and full-screen flags; other state bits such as active
    // are kept.
    window_->setWindowState(window_->windowState()
                            & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

QList<TMonitorGeometry> WidgetPlacementWindow::Monitors() const
{
    return ScreenMonitors();
}

QList<TMonitorGeometry> ScreenMonitors()
{
    QList<TMonitorGeometry> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors << TMonitorGeometry{s->geometry(), s->availableGeometry()};
    return monitors;
}

namespace {
const QString kMaximized = QStringLiteral("Maximized");

// The frame around the window's client area; before the window manager has
// framed it, room for a usual title bar and border.
QMargins frameMargins(const QWidget* window)
{
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    if (!window->isVisible() || m.isNull())
        m = QMargins(qMax(m.left(), 4), qMax(m.top(), 32), qMax(m.right(), 4), qMax(m.bottom(), 4));
    return m;
}
} // namespace

void FitOntoScreen(QWidget* window)
{
    const QMargins m = frameMargins(window);
    const QRect client(window->pos() + QPoint(m.left(), m.top()), window->size());
    const QRect frame = client.marginsAdded(m);
    QRect fitted = FitIntoWorkArea(frame, ScreenMonitors());
    // The size is never below 1x1, even when the fitted frame is smaller than its margins.
    QSize size = fitted.marginsRemoved(m).size().expandedTo(QSize(1, 1));
    if (size.width() < window->minimumWidth() || size.height() < window->minimumHeight()) {
        // A screen below the minimum: keep the minimum, top left in view.
        size = size.expandedTo(window->minimumSize());
    }
    window->move(fitted.topLeft());
    window->resize(size);
}

void ReadFormPlacement(QWidget* window, const QString& iniFileName)
{
    WidgetPlacementWindow w(window);
    ReadFormPlacement(w, iniFileName);
    FitOntoScreen(window);
    // Maximizing comes after the fit, so the normal geometry the window returns to is the fitted
    // one.
    if (IniFile(iniFileName).ReadBool(w.PlacementName(), kMaximized, false))
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

bool WriteFormPlacement(QWidget* window, const QString& iniFileName)
{
    const WidgetPlacementWindow w(window);
    const bool ok = WriteFormPlacement(w, iniFileName);
    // The maximized flag is written even when the bounds could not be; the result is false if
    // either write failed.
    return IniFile(iniFileName).WriteBool(w.PlacementName(), kMaximized, window->isMaximized()) && ok;
}
