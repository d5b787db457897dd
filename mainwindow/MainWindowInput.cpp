#include "mainwindow/MainWindowInput.h"

#include "mainwindow/MenuPolling.h"
#include "mainwindow/RecordingWorkflow.h"

#include "skin/CPNGDialog.h"

#include <QTimer>

namespace mainwindow {

namespace {

// Where the buttons were drawn by the last paint: hiding the controls changes nothing else.
QRegion ButtonArea(const MainWindowState& state)
{
    QRegion area;
    for (const SkinButton& b : state.buttons)
        area += b.rect.ToQRect();
    return area;
}

}  // namespace

MainWindowInput::MainWindowInput(MainWindowState& state, CPNGDialog& window, MenuPolling& menus,
                                 RecordingWorkflow& workflow)
    : state(state), window(window), menus(menus), workflow(workflow)
{
}

bool MainWindowInput::MouseMove(Qt::MouseButtons buttons, QPoint point, QPoint cursorOnScreen)
{
    if (cursorOnScreen == state.lastCursorPos) {
        if (state.controlsHidden)
            window.setCursor(Qt::BlankCursor);
    } else {
        state.lastCursorPos = cursorOnScreen;
        if (state.controlsHidden)
            window.update();   // the hidden controls come back
        state.controlsHidden = false;
        state.idleTime = 0;
    }
    bool overHotButton = false;
    if (UpdateHover(state, point, buttons.testFlag(Qt::LeftButton), overHotButton))
        window.update();
    if (overHotButton)
        window.setCursor(window.m_hCursorMove);
    return false;
}

void MainWindowInput::ClosePopups(bool wasOpen[kButtonCount])
{
    if (state.settingsPanel.panelShown) {
        state.settingsPanel.ClosePanel();
        wasOpen[settingsButton] = true;
    }
    const std::pair<ButtonIndex, CBottomMenu*> lists[] = {
        {cameraButton, &state.cameraMenu}, {resolutionButton, &state.resolutionMenu}, {soundButton, &state.soundMenu}};
    for (const auto& [button, menu] : lists) {
        if (menu->panelShown) {
            menu->ClosePanel();
            wasOpen[button] = true;
        }
    }
    for (ButtonIndex b : {settingsButton, cameraButton, resolutionButton, soundButton})
        if (wasOpen[b])
            state.buttons[b].state = LookAfterPopupClosed(state, b);
}

bool MainWindowInput::ClosePopupByKey()
{
    if (state.aboutWindow.panelShown) {
        state.aboutWindow.ClosePanel();
        return true;
    }
    bool wasOpen[kButtonCount] = {};
    ClosePopups(wasOpen);
    for (ButtonIndex b : {settingsButton, cameraButton, resolutionButton, soundButton}) {
        if (wasOpen[b]) {
            window.update();
            return true;
        }
    }
    return false;
}

void MainWindowInput::Press(ButtonIndex button)
{
    int32_t& look = state.buttons[button].state;
    if (button == settingsButton)
        look = (look == 0 || look == 2) ? 1 : 2;
    else if (look == 0 || look == 1)
        look = 2;
    else if (button == soundButton && (look == 3 || look == 4))
        look = 5;
    window.update();
    window.setCursor(window.m_hCursorMove);
}

bool MainWindowInput::LButtonDown(QPoint point)
{
    if (state.aboutWindow.panelShown) {
        // While the About window is open a press only brings it to the front.
        state.aboutWindow.raise();
        state.aboutWindow.activateWindow();
        return true;
    }
    bool wasOpen[kButtonCount] = {};
    ClosePopups(wasOpen);
    const QPoint topLeft = window.geometry().topLeft();
    const ClickAction action = ClickActionAt(state, point);
    switch (action) {
    case ClickAction::OpenAbout:
        state.buttons[aboutButton].state = 2;
        window.update();
        window.setCursor(window.m_hCursorMove);
        state.aboutWindow.OpenCentredOn(window.geometry());
        return true;
    case ClickAction::Photo:
        workflow.TakePhoto();
        break;
    case ClickAction::Record:
        workflow.ToggleRecording();
        break;
    case ClickAction::Settings:
        Press(settingsButton);
        if (!wasOpen[settingsButton])
            state.settingsPanel.OpenBelow(topLeft, state.buttons[settingsButton].rect.left,
                                          state.buttons[settingsButton].rect.bottom);
        return true;
    case ClickAction::Camera:
    case ClickAction::Resolution:
    case ClickAction::Sound: {
        const ButtonIndex button = action == ClickAction::Camera       ? cameraButton
                                   : action == ClickAction::Resolution ? resolutionButton
                                                                       : soundButton;
        CBottomMenu& menu = button == cameraButton       ? state.cameraMenu
                            : button == resolutionButton ? state.resolutionMenu
                                                         : state.soundMenu;
        Press(button);
        // The press that just closed this very menu does not open it again.
        if (!wasOpen[button])
            menu.OpenAbove(topLeft, state.buttons[button].rect.left, state.buttons[button].rect.bottom);
        return true;
    }
    case ClickAction::Close:
        state.buttons[closeButton].state = 2;
        window.update();
        if (state.captureState == CaptureRecording)
            workflow.ToggleRecording();
        window.setCursor(window.m_hCursorMove);
        QTimer::singleShot(kCloseDelayMs, &window, [this] {
            if (endWindow)
                endWindow();
        });
        return true;
    case ClickAction::PassOn:
        break;
    }
    return !PassesOnAfter(action);
}

bool MainWindowInput::LButtonDoubleClick(QPoint point)
{
    // Only a press on no button may go on to drag the window; a second press on a button
    // never acts twice.
    return SecondClickSwallowed(state, point) || ClickActionAt(state, point) != ClickAction::PassOn;
}

void MainWindowInput::Timer(int timerId, QPoint cursorOnScreen)
{
    if (state.captureState == CaptureRecording) {
        const RecordingTick tick = CountRecordingTick(state);
        // The record button's look and the clock: a repaint of the whole window would put
        // the whole camera frame through the window again, twice a second.
        if (tick.blinked)
            window.update(QRegion(state.buttons[recordButton].rect.ToQRect()) + state.clockRect.ToQRect());
        if (tick.watchDisk)
            workflow.WatchDiskSpace();
    }
    if (timerId != state.uiTimerId)
        return;
    const bool popupOpen = state.settingsPanel.panelShown || state.cameraMenu.panelShown ||
                           state.soundMenu.panelShown || state.resolutionMenu.panelShown;
    const QRect frame = window.geometry();
    const bool pointerInside = cursorOnScreen.x() >= frame.left() && cursorOnScreen.x() <= frame.right() + 1 &&
                               cursorOnScreen.y() >= frame.top() && cursorOnScreen.y() <= frame.bottom() + 1;
    const bool wasHidden = state.controlsHidden;
    if (AutoHideTick(state, popupOpen, pointerInside)) {
        window.update(ButtonArea(state));
        // The pointer resting over the picture goes with the controls.
        if (!wasHidden && pointerInside)
            window.setCursor(Qt::BlankCursor);
    }
    menus.PollMenus();
}

}  // namespace mainwindow
