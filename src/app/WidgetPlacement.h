#pragma once
// Window placement for a real top-level widget: the section is the widget's
// object name, the monitors are the screens Qt knows.

#include "platform/FormPlacement.h"

class QWidget;

class WidgetPlacementWindow : public IPlacementWindow {
public:
    // sectionName: empty for the widget's object name.
    explicit WidgetPlacementWindow(QWidget* window, QString sectionName = QString());

    QString PlacementName() const override;
    QRect PlacementBounds() const override;
    void SetPlacementBounds(const QRect& bounds) override;
    void ShowNormal() override;
    QList<TMonitorGeometry> Monitors() const override;

private:
    QWidget* window_;
    QString section_;
};

// The attached screens as monitors (geometry and available geometry).
QList<TMonitorGeometry> ScreenMonitors();

// Besides the four values, key Maximized (0/1): a maximised window is stored
// with its normal bounds and comes back maximised. Any stored or designed
// placement is fitted into the work area of its screen.
void ReadFormPlacement(QWidget* window, const QString& iniFileName);
bool WriteFormPlacement(QWidget* window, const QString& iniFileName);

// Moves and, where needed, shrinks a normal window so that its frame lies
// inside its screen's work area. Before the window manager has framed the
// window, room for a title bar is kept.
void FitOntoScreen(QWidget* window);
