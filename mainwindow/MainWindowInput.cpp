/*
 * Carries out the input rules on the real window. Mouse moves, presses, double clicks, keys and
 * timer ticks come in; the rules decide; this class then changes button looks, opens or closes
 * popups, calls the recording workflow and asks WindowSurface for repaints and cursors. The
 * auto-hide state lives here and feeds every ControlsView. Each press first closes the open popups
 * and remembers which were open, so a press on the button of an open popup only closes it.
 */
#include "mainwindow/MainWindowInput.h"

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowPainter.h"
#include "mainwindow/MenuPolling.h"
#include "mainwindow/RecordingWorkflow.h"

#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"

#include <optional>

namespace mainwindow {

namespace {

// Where the buttons were laid out last: hiding the controls changes nothing else.
QRegion ButtonArea(const SkinButtons& buttons)
{
    // The union of every button's last laid-out rectangle, whether the button is hidden or not.
    QRegion area;
    for (const SkinButton& b : buttons)
        area += b.rect.ToQRect();
    return area;
}

}  // namespace

MainWindowInput::MainWindowInput(SkinButtons& buttons, InputPopups popups, WindowSurface& window,
                                 CameraSelection& selection, MenuPolling& menus, RecordingWorkflow& workflow)
    : buttons(buttons), popups(popups), window(window), selection(selection), menus(menus), workflow(workflow)
{
    closeDelay.setSingleShot(true);
    closeDelay.setInterval(kCloseDelayMs);
    // endWindow may be unset; the timer then ends nothing.
    QObject::connect(&closeDelay, &QTimer::timeout, [this] {
        if (endWindow)
            endWindow();
    });
}

ControlsView MainWindowInput::View() const
{
    ControlsView view;
    view.captureState = selection.CurrentState();
    view.controlsHidden = autoHide.controlsHidden;
    view.snapshotInProgress = workflow.SnapshotInProgress();
    view.cameraChoice = selection.Cameras().size() >= 2;
    return view;
}

void MainWindowInput::RevealControls()
{
    const bool wasHidden = autoHide.controlsHidden;
    autoHide.controlsHidden = false;
    autoHide.idleTime = 0;
    if (wasHidden) {
        window.LayOutControls();
        window.Repaint();   // the hidden controls come back
    }
}

bool MainWindowInput::MouseMove(Qt::MouseButtons mouseButtons, QPoint point, QPoint cursorOnScreen)
{
    // An unchanged screen position neither reveals the controls nor restarts the idle time; it
    // only hides the cursor again while they are hidden.
    if (cursorOnScreen == autoHide.lastCursorPos) {
        if (autoHide.controlsHidden)
            window.HideCursor();
    } else {
        autoHide.lastCursorPos = cursorOnScreen;
        RevealControls();
    }
    bool overHotButton = false;
    if (UpdateHover(buttons, View(), point, mouseButtons.testFlag(Qt::LeftButton), overHotButton))
        window.Repaint();
    if (overHotButton)
        window.ShowHandCursor();
    // Moves are never consumed.
    return false;
}

// wasOpen is indexed by ButtonIndex and is only set here, never cleared, so callers pass it
// zeroed. Each closed popup's button then gets its resting look, which for sound is no-sound when
// CurrentSound is -1.
void MainWindowInput::ClosePopups(bool wasOpen[kButtonCount])
{
    if (popups.settingsPanel.panelShown) {
        popups.settingsPanel.ClosePanel();
        wasOpen[settingsButton] = true;
    }
    const std::pair<ButtonIndex, CBottomMenu*> lists[] = {
        {cameraButton, &popups.cameraMenu}, {resolutionButton, &popups.resolutionMenu}, {soundButton, &popups.soundMenu}};
    for (const auto& [button, menu] : lists) {
        if (menu->panelShown) {
            menu->ClosePanel();
            wasOpen[button] = true;
        }
    }
    for (ButtonIndex b : {settingsButton, cameraButton, resolutionButton, soundButton})
        if (wasOpen[b])
            buttons[b].state = LookAfterPopupClosed(b, selection.CurrentSound());
}

bool MainWindowInput::ClosePopupByKey()
{
    // The About window closes alone; the other popups stay as they are.
    if (popups.aboutWindow.panelShown) {
        popups.aboutWindow.ClosePanel();
        return true;
    }
    bool wasOpen[kButtonCount] = {};
    ClosePopups(wasOpen);
    for (ButtonIndex b : {settingsButton, cameraButton, resolutionButton, soundButton}) {
        if (wasOpen[b]) {
            window.Repaint();
            return true;
        }
    }
    return false;
}

void MainWindowInput::Press(ButtonIndex button)
{
    ButtonLook& look = buttons[button].state;
    // Settings shows hover when it was normal or pressed, and pressed from any other look. Other
    // buttons go from normal or hover to pressed, sound's no-sound looks go to no-sound pressed,
    // and any remaining look is left unchanged.
    if (button == settingsButton)
        look = (look == LookNormal || look == LookPressed) ? LookHover : LookPressed;
    else if (look == LookNormal || look == LookHover)
        look = LookPressed;
    else if (button == soundButton && (look == LookNoSound || look == LookNoSoundHover))
        look = LookNoSoundPressed;
    window.Repaint();
    window.ShowHandCursor();
}

void MainWindowInput::OpenMenu(ButtonIndex button, bool wasOpen)
{
    CBottomMenu& menu = button == cameraButton       ? popups.cameraMenu
                        : button == resolutionButton ? popups.resolutionMenu
                                                     : popups.soundMenu;
    Press(button);
    // The press that just closed this very menu does not open it again.
    if (!wasOpen)
        menu.OpenAbove(window.WindowGeometry().topLeft(), buttons[button].rect.left, buttons[button].rect.bottom);
}

bool MainWindowInput::LButtonDown(QPoint point)
{
    if (popups.aboutWindow.panelShown) {
        // While the About window is open a press only brings it to the front.
        popups.aboutWindow.raise();
        popups.aboutWindow.activateWindow();
        return true;
    }
    bool wasOpen[kButtonCount] = {};
    // Popups close before the hit test, and wasOpen lets a press on an open popup's own button
    // close it without reopening it.
    ClosePopups(wasOpen);
    const ClickAction action = ClickActionAt(buttons, View(), point);
    switch (action) {
    case ClickAction::OpenAbout:
        buttons[aboutButton].state = LookPressed;
        window.Repaint();
        window.ShowHandCursor();
        popups.aboutWindow.OpenCentredOn(window.WindowGeometry());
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
            popups.settingsPanel.OpenBelow(window.WindowGeometry().topLeft(), buttons[settingsButton].rect.left,
                                           buttons[settingsButton].rect.bottom);
        return true;
    case ClickAction::Camera:
        OpenMenu(cameraButton, wasOpen[cameraButton]);
        return true;
    case ClickAction::Resolution:
        OpenMenu(resolutionButton, wasOpen[resolutionButton]);
        return true;
    case ClickAction::Sound:
        OpenMenu(soundButton, wasOpen[soundButton]);
        return true;
    case ClickAction::Close:
        buttons[closeButton].state = LookPressed;
        window.Repaint();
        // A running recording is stopped first, and the window ends only after closeDelay fires.
        if (selection.CurrentState() == CaptureRecording)
            workflow.ToggleRecording();
        window.ShowHandCursor();
        closeDelay.start();
        return true;
    case ClickAction::PassOn:
        break;
    }
    // True consumes the press; photo, record and no button return false, so the press still drags
    // the window.
    return !PassesOnAfter(action);
}

bool MainWindowInput::LButtonDoubleClick(QPoint point)
{
    // Only a press on no button may go on to drag the window; a second press on a button
    // never acts twice.
    const ControlsView view = View();
    // True swallows the second press, both for the listed buttons and for any button ClickActionAt
    // would act on.
    return SecondClickSwallowed(buttons, view, point) || ClickActionAt(buttons, view, point) != ClickAction::PassOn;
}

void MainWindowInput::Timer(bool uiTick, const std::function<QPoint()>& cursorOnScreen)
{
    // Counted on every call, UI tick or not, while recording.
    if (selection.CurrentState() == CaptureRecording) {
        const RecordingTick tick = workflow.CountTick();
        // The record button's look and the clock: a repaint of the whole window would put
        // the whole camera frame through the window again, twice a second.
        if (tick.blinked)
            window.Repaint(QRegion(buttons[recordButton].rect.ToQRect()) +
                           ClockArea(window.WindowSize(), nullptr).ToQRect());
        if (tick.watchDisk)
            workflow.WatchDiskSpace();
    }
    if (!uiTick)
        return;
    const bool popupOpen = popups.settingsPanel.panelShown || popups.cameraMenu.panelShown ||
                           popups.soundMenu.panelShown || popups.resolutionMenu.panelShown;
    // Asked of the X server at most once a tick, and only when the answer matters.
    std::optional<bool> inside;
    const auto pointerInside = [&] {
        if (!inside) {
            const QPoint cursor = cursorOnScreen();
            const QRect frame = window.WindowGeometry();
            // Right and bottom are taken one pixel past QRect's last pixel, so a cursor on the
            // pixel just outside those edges counts as inside.
            inside = cursor.x() >= frame.left() && cursor.x() <= frame.right() + 1 && cursor.y() >= frame.top() &&
                     cursor.y() <= frame.bottom() + 1;
        }
        return *inside;
    };
    if (AutoHideTick(autoHide, popupOpen, pointerInside)) {
        // Only the button area is repainted. The pointerInside call after it is the first query
        // when the idle limit, rather than the pointer, hid the controls; a cursor outside the
        // window is left alone.
        window.Repaint(ButtonArea(buttons));
        // The pointer resting over the picture goes with the controls.
        if (pointerInside())
            window.HideCursor();
    }
    // Menus are polled on every UI tick, whether or not the controls changed.
    menus.PollMenus();
}

}  // namespace mainwindow
