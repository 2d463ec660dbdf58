#include "app/WidgetPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

WidgetPlacementWindow::WidgetPlacementWindow(QWidget* window, QString sectionName)
    : window_(window), section_(std::move(sectionName))
{
}

QString WidgetPlacementWindow::PlacementName() const
{
    return section_.isEmpty() ? window_->objectName() : section_;
}

QRect WidgetPlacementWindow::PlacementBounds() const
{
    // x() and y() are the frame's position, width() and height() the window's size.
    return QRect(window_->x(), window_->y(), window_->width(), window_->height());
}

void WidgetPlacementWindow::SetPlacementBounds(const QRect& bounds)
{
    window_->move(bounds.topLeft());
    window_->resize(bounds.size());
}

void WidgetPlacementWindow::ShowNormal()
{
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

void ReadFormPlacement(QWidget* window, const QString& iniFileName)
{
    WidgetPlacementWindow w(window);
    ReadFormPlacement(w, iniFileName);
}

bool WriteFormPlacement(QWidget* window, const QString& iniFileName)
{
    const WidgetPlacementWindow w(window);
    return WriteFormPlacement(w, iniFileName);
}
