/*
 * Chooses the monitor a window belongs to, pulls windows that are mostly off screen back onto it,
 * fits frames inside a work area, and stores placement in an INI section. MonitorOf underlies both
 * PullOntoMonitor and FitIntoWorkArea; ReadFormPlacement reads the values, makes the window
 * normal, then applies PullOntoMonitor, while WriteFormPlacement stores the bounds unchanged.
 */
#include "platform/FormPlacement.h"

#include "platform/IniFile.h"

#include <limits>

namespace {
qint64 area(const QRect& r)
{
    // Empty rectangles, such as a missing intersection, count as 0; the product is in qint64 so
    // large sizes do not overflow int.
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Squared distance between two rectangles; 0 when they touch or overlap.
qint64 distance2(const QRect& a, const QRect& b)
{
    // The gap on each axis is 0 when the spans overlap. QRect::right() is left + width - 1, so a
    // spanning 0..99 and b starting at 150 give dx = 51.
    const qint64 dx = qMax<qint64>(0, qMax<qint64>(qint64(b.left()) - a.right(), qint64(a.left()) - b.right()));
    const qint64 dy = qMax<qint64>(0, qMax<qint64>(qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()));
    return dx * dx + dy * dy;
}
} // namespace

const TMonitorGeometry* MonitorOf(const QRect& bounds, const QList<TMonitorGeometry>& monitors)
{
    const TMonitorGeometry* best = nullptr;
    qint64 bestArea = 0;
    for (const TMonitorGeometry& m : monitors) {
        const qint64 a = area(bounds.intersected(m.Bounds));
        // A strict greater-than keeps the first of equally overlapping monitors; with no overlap
        // at all, best stays null and the nearest monitor is chosen below.
        if (a > bestArea) {
            bestArea = a;
            best = &m;
        }
    }
    if (best)
        return best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const TMonitorGeometry& m : monitors) {
        const qint64 d = distance2(bounds, m.Bounds);
        // The nearest monitor wins, and ties go to the one listed first.
        if (d < bestDistance) {
            bestDistance = d;
            best = &m;
        }
    }
    return best;
}

QRect PullOntoMonitor(QRect bounds, const QList<TMonitorGeometry>& monitors)
{
    const TMonitorGeometry* monitor = MonitorOf(bounds, monitors);
    if (!monitor)
        return bounds;
    const QRect visible = bounds.intersected(monitor->Bounds);
    const int visibleWidth = visible.isEmpty() ? 0 : visible.width();
    const int visibleHeight = visible.isEmpty() ? 0 : visible.height();
    // "Less than a fifth" is tested without division: width 800 with 150 visible gives 750 < 800,
    // so the window moves. The two axes are handled independently.
    if (qint64(visibleWidth) * 5 < bounds.width()) {
        bounds.moveLeft(10);
        if (bounds.left() + bounds.width() > monitor->WorkArea.width())
            bounds.setWidth(monitor->WorkArea.width() - 20);
    }
    if (qint64(visibleHeight) * 5 < bounds.height()) {
        bounds.moveTop(10);
        if (bounds.top() + bounds.height() > monitor->WorkArea.height())
            bounds.setHeight(monitor->WorkArea.height() - 20);
    }
    return bounds;
}

QRect FitIntoWorkArea(QRect frame, const QList<TMonitorGeometry>& monitors)
{
    const TMonitorGeometry* monitor = MonitorOf(frame, monitors);
    if (!monitor || monitor->WorkArea.isEmpty())
        return frame;
    const QRect work = monitor->WorkArea;
    frame.setWidth(qMin(frame.width(), work.width()));
    frame.setHeight(qMin(frame.height(), work.height()));
    // The size is clamped first, so the upper bound of qBound never falls below the lower.
    // Example: work area 0..1920 and a frame 2000 wide give width 1920 and left 0.
    frame.moveLeft(qBound(work.left(), frame.left(), work.left() + work.width() - frame.width()));
    frame.moveTop(qBound(work.top(), frame.top(), work.top() + work.height() - frame.height()));
    return frame;
}

void ReadFormPlacement(IPlacementWindow& window, const QString& iniFileName)
{
    const IniFile ini(iniFileName);
    const QString section = window.PlacementName();
    QRect bounds = window.PlacementBounds();
    // Missing keys place the window at 0,0; an absent or non-positive Width or Height keeps the
    // window's current size.
    bounds.moveTo(ini.ReadInteger(section, QStringLiteral("Left"), 0), ini.ReadInteger(section, QStringLiteral("Top"), 0));
    const int width = ini.ReadInteger(section, QStringLiteral("Width"), 0);
    if (width > 0)
        bounds.setWidth(width);
    const int height = ini.ReadInteger(section, QStringLiteral("Height"), 0);
    if (height > 0)
        bounds.setHeight(height);
    // Leaving the minimised or maximised state first makes the bounds below apply to the normal
    // window.
    window.ShowNormal();
    window.SetPlacementBounds(PullOntoMonitor(bounds, window.Monitors()));
}

bool WriteFormPlacement(const IPlacementWindow& window, const QString& iniFileName)
{
    IniFile ini(iniFileName);
    const QString section = window.PlacementName();
    const QRect b = window.PlacementBounds();
    ini.WriteInteger(section, QStringLiteral("Left"), b.left());
    ini.WriteInteger(section, QStringLiteral("Top"), b.top());
    ini.WriteInteger(section, QStringLiteral("Width"), b.width());
    ini.WriteInteger(section, QStringLiteral("Height"), b.height());
    return ini.WritesOk();
}
