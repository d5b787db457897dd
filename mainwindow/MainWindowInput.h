#pragma once
// The main window's mouse and timer handling: hover looks and the hand cursor, presses on the
// eight buttons (opening and closing the popups, photo, recording, close), double clicks, and
// the interface timer's duties (blinking and clock while recording, the free-space watch,
// auto-hiding the controls and the cursor, the menus' polling). The rules themselves are in
// InputRules; this class carries them out. It owns the auto-hide state.
//
// Thread contract: UI thread only.

#include "mainwindow/ButtonRules.h"
#include "mainwindow/InputRules.h"
#include "mainwindow/SkinButton.h"
#include "mainwindow/WindowSurface.h"

#include <QPoint>
#include <QTimer>

#include <functional>

class CAboutDlg;
class CBottomMenu;
class CMenuDlg;

namespace mainwindow {

class CameraSelection;
class MenuPolling;
class RecordingWorkflow;

// The popups the buttons open and a press closes.
struct InputPopups {
    CAboutDlg& aboutWindow;
    CMenuDlg& settingsPanel;
    CBottomMenu& cameraMenu;
    CBottomMenu& resolutionMenu;
    CBottomMenu& soundMenu;
};

class MainWindowInput {
public:
    static constexpr int kCloseDelayMs = 300;

    MainWindowInput(SkinButtons& buttons, InputPopups popups, WindowSurface& window, CameraSelection& selection,
                    MenuPolling& menus, RecordingWorkflow& workflow);

    // Each returns true when the event was fully handled; false: the skinned base's drag and
    // resize handling should see it as well.
    bool MouseMove(Qt::MouseButtons buttons, QPoint point, QPoint cursorOnScreen);
    bool LButtonDown(QPoint point);
    bool LButtonDoubleClick(QPoint point);
    // One timer message; `uiTick` for the interface timer's own (the others only count while
    // recording).
    void Timer(bool uiTick, const std::function<QPoint()>& cursorOnScreen);
    // Enter or Escape while a popup is open closes that popup, as the popup itself does when
    // it has the keyboard; true when one was closed (the key does not end the window then).
    bool ClosePopupByKey();

    // What the buttons depend on now: the picture's state, hidden controls, the shutter.
    ControlsView View() const;
    bool ControlsHidden() const { return autoHide.controlsHidden; }
    // The controls come back (as on a move of the pointer), and the rest starts counting again.
    void RevealControls();

    // What the close button ends the window with (after stopping a recording and 300 ms).
    std::function<void()> endWindow;

private:
    void ClosePopups(bool wasOpen[kButtonCount]);
    void Press(ButtonIndex button);
    void OpenMenu(ButtonIndex button, bool wasOpen);

    SkinButtons& buttons;
    InputPopups popups;
    WindowSurface& window;
    CameraSelection& selection;
    MenuPolling& menus;
    RecordingWorkflow& workflow;
    AutoHide autoHide;
    QTimer closeDelay;
};

}  // namespace mainwindow
