#include "mainwindow/InputRules.h"

#include "mainwindow/MainWindowPainter.h"

namespace mainwindow {

namespace {

bool Hit(const MainWindowState& state, ButtonIndex button, QPoint point)
{
    return IsButtonInPlace(state, button) && state.buttons[button].Hit(point.x(), point.y());
}

// Hot: under the pointer and able to act.
bool Hot(const MainWindowState& state, ButtonIndex button, QPoint point)
{
    if (!Hit(state, button, point))
        return false;
    if (button == photoButton || button == recordButton || button == settingsButton)
        return state.captureState >= 0;
    if (button == soundButton)
        return state.buttons[soundButton].state != 6;
    return true;
}

}  // namespace

ClickAction ClickActionAt(const MainWindowState& state, QPoint point)
{
    if (Hit(state, aboutButton, point))
        return ClickAction::OpenAbout;
    if (Hit(state, photoButton, point) && state.captureState >= 0)
        return ClickAction::Photo;
    if (Hit(state, recordButton, point) && state.captureState >= 0)
        return ClickAction::Record;
    if (state.controlsHidden)
        return ClickAction::PassOn;
    if (Hit(state, settingsButton, point) && state.captureState >= 0)
        return ClickAction::Settings;
    if (Hit(state, cameraButton, point))
        return ClickAction::Camera;
    if (Hit(state, resolutionButton, point))
        return ClickAction::Resolution;
    if (Hit(state, soundButton, point) && state.buttons[soundButton].state != 6)
        return ClickAction::Sound;
    if (Hit(state, closeButton, point))
        return ClickAction::Close;
    return ClickAction::PassOn;
}

bool PassesOnAfter(ClickAction action)
{
    return action == ClickAction::PassOn || action == ClickAction::Photo || action == ClickAction::Record;
}

bool SecondClickSwallowed(const MainWindowState& state, QPoint point)
{
    for (ButtonIndex b : {closeButton, settingsButton, photoButton, recordButton, cameraButton, soundButton})
        if (Hit(state, b, point))
            return true;
    return false;
}

bool UpdateHover(MainWindowState& state, QPoint point, bool leftDown, bool& overHotButton)
{
    bool changed = false;
    overHotButton = false;
    auto set = [&](SkinButton& button, int32_t look) {
        if (button.state != look) {
            button.state = look;
            changed = true;
        }
    };
    for (ButtonIndex b : {aboutButton, closeButton, settingsButton, photoButton, recordButton, cameraButton,
                          soundButton, resolutionButton}) {
        SkinButton& button = state.buttons[b];
        if (Hot(state, b, point)) {
            overHotButton = true;
            if (leftDown)
                continue;
            if (button.state == 0)
                set(button, 1);
            else if (b == soundButton && button.state == 3)
                set(button, 4);
        } else if (b == aboutButton || b == closeButton) {
            if (button.state > 0)
                set(button, 0);
        } else if (!leftDown) {
            if (button.state == 1)
                set(button, 0);
            else if (b == soundButton && button.state == 4)
                set(button, 3);
        }
    }
    return changed;
}

int32_t LookAfterPopupClosed(const MainWindowState& state, ButtonIndex button)
{
    if (button == soundButton)
        return state.currentSound == -1 ? 3 : 0;
    return 0;
}

RecordingTick CountRecordingTick(MainWindowState& state)
{
    RecordingTick tick;
    ++state.recordTicks;
    if (state.recordTicks % 5 == 0) {
        SkinButton& record = state.buttons[recordButton];
        record.state = record.state == 3 ? 4 : 3;
        tick.blinked = true;
    } else {
        tick.watchDisk = true;
    }
    return tick;
}

bool AutoHideTick(MainWindowState& state, bool popupOpen, bool pointerInside)
{
    state.idleTime += kTickMs;
    if (popupOpen) {
        state.idleTime = 0;
        return false;
    }
    if (state.idleTime > kIdleHideMs) {
        state.controlsHidden = true;
        return true;   // repainted on every later tick as well
    }
    if (!state.controlsHidden && !pointerInside) {
        state.controlsHidden = true;
        return true;
    }
    return false;
}

}  // namespace mainwindow
