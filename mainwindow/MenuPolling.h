#pragma once
// The list menus' side of the main window: every tick of the interface timer carries out a
// choice made in a closed menu. The menus never call the window; they only store the chosen row.

#include "mainwindow/MainWindowState.h"

namespace mainwindow {

class CameraSelection;

class MenuPolling {
public:
    MenuPolling(MainWindowState& state, CameraSelection& selection);

    // One tick: a camera, resolution or sound source chosen in a closed menu is applied.
    void PollMenus();
private:
    MainWindowState& state;
    CameraSelection& selection;
};

}  // namespace mainwindow
