#pragma once
// Window placement in the INI file (section = the window's component name,
// keys Left, Top, Width, Height), with the rule that pulls a window back
// onto the screen when its stored place lies on a monitor that is gone.
// The window and the monitors are reached through IPlacementWindow, so the
// rule works without widgets and tests can supply their own screens.

#include <QList>
#include <QRect>
#include <QString>

struct TMonitorGeometry {
    QRect Bounds;   // the whole monitor
    QRect WorkArea; // without task bars and docks
};

class IPlacementWindow {
public:
    virtual ~IPlacementWindow() = default;
    // The section name: the window's component name, e.g. "VNWindowsMainForm".
    virtual QString PlacementName() const = 0;
    // Left, top, width and height of the window.
    virtual QRect PlacementBounds() const = 0;
    virtual void SetPlacementBounds(const QRect& bounds) = 0;
    // Leaves the minimised or maximised state.
    virtual void ShowNormal() = 0;
    virtual QList<TMonitorGeometry> Monitors() const = 0;
};

// The monitor a window with these bounds is on: the one it overlaps most,
// else the nearest one. Null when there are no monitors.
const TMonitorGeometry* MonitorOf(const QRect& bounds, const QList<TMonitorGeometry>& monitors);

// Moves a window that shows less than a fifth of its width (height) on its
// monitor to 10 pixels from the left (top), and shrinks it to the work area
// less 20 pixels where it would still overflow.
QRect PullOntoMonitor(QRect bounds, const QList<TMonitorGeometry>& monitors);

// A window frame moved and, where it is larger, shrunk so that all of it lies
// inside the work area of its monitor: a window whose title bar or lower edge
// is off screen cannot be used, however much of it shows.
QRect FitIntoWorkArea(QRect frame, const QList<TMonitorGeometry>& monitors);

// Reads Left and Top (default 0) and Width and Height (used when > 0), makes
// the window normal and applies PullOntoMonitor.
void ReadFormPlacement(IPlacementWindow& window, const QString& iniFileName);
// Writes the four values as they are; false when the file cannot be written.
bool WriteFormPlacement(const IPlacementWindow& window, const QString& iniFileName);
