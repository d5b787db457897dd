#pragma once
// The list menus' side of the main window: a press on the camera, resolution or sound button
// opens its menu above the button (or closes it when it is open), and every tick of the
// interface timer carries out a choice made in a closed menu. The menus never call the window;
// they only store the chosen row.

#include "mainwindow/MainWindowState.h"

#include <QPoint>

class QWidget;

namespace mainwindow {

class CameraSelection;

class MenuPolling {
public:
    MenuPolling(MainWindowState& state, CameraSelection& selection, QWidget& window);

    // One tick: a camera, resolution or sound source chosen in a closed menu is applied.
    void PollMenus();
    // A press at `point` (window coordinates). Closes the open list menus; opens the menu of
    // the selection button hit there unless the press just closed that very menu. True when
    // the press was on a selection button.
    bool PressAt(QPoint point);

private:
    CBottomMenu* MenuOf(ButtonIndex button);

    MainWindowState& state;
    CameraSelection& selection;
    QWidget& window;
};

}  // namespace mainwindow
