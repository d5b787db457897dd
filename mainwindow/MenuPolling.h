#pragma once
// The list menus' side of the main window: every tick of the interface timer carries out a
// choice made in a closed menu. The menus never call the window; they only store the chosen row.
//
// Thread contract: UI thread only.

class CBottomMenu;

namespace mainwindow {

class CameraSelection;

// The three list menus, read on every tick.
struct ListMenus {
    const CBottomMenu& cameraMenu;
    const CBottomMenu& resolutionMenu;
    const CBottomMenu& soundMenu;
};

class MenuPolling {
public:
    MenuPolling(ListMenus menus, CameraSelection& selection);

    // One tick: a camera, resolution or sound source chosen in a closed menu is applied.
    void PollMenus();
private:
    ListMenus menus;
    CameraSelection& selection;
};

}  // namespace mainwindow
