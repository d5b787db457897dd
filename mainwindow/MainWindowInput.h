#pragma once
// The main window's mouse and timer handling: hover looks and the hand cursor, presses on the
// eight buttons (opening and closing the popups, photo, recording, close), double clicks, and
// the interface timer's duties (blinking and clock while recording, the free-space watch,
// auto-hiding the controls and the cursor, the menus' polling). The rules themselves are in
// InputRules; this class carries them out on the window.

#include "mainwindow/InputRules.h"
#include "mainwindow/MainWindowState.h"

#include <QCursor>
#include <QPoint>

#include <functional>

class CPNGDialog;

namespace mainwindow {

class MenuPolling;
class RecordingWorkflow;

class MainWindowInput {
public:
    static constexpr int kCloseDelayMs = 300;

    MainWindowInput(MainWindowState& state, CPNGDialog& window, MenuPolling& menus, RecordingWorkflow& workflow);

    // Each returns true when the event was fully handled; false: the skinned base's drag and
    // resize handling should see it as well.
    bool MouseMove(Qt::MouseButtons buttons, QPoint point, QPoint cursorOnScreen);
    bool LButtonDown(QPoint point);
    bool LButtonDoubleClick(QPoint point);
    void Timer(int timerId, QPoint cursorOnScreen);
    // Enter or Escape while a popup is open closes that popup, as the popup itself does when
    // it has the keyboard; true when one was closed (the key does not end the window then).
    bool ClosePopupByKey();

    // What the close button ends the window with (after stopping a recording and 300 ms).
    std::function<void()> endWindow;

private:
    void ClosePopups(bool wasOpen[kButtonCount]);
    void Press(ButtonIndex button);

    MainWindowState& state;
    CPNGDialog& window;
    MenuPolling& menus;
    RecordingWorkflow& workflow;
};

}  // namespace mainwindow
