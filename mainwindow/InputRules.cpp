/*
 * Decides input purely from the button table and a ControlsView: which action a press selects,
 * which looks hover changes, and the timer's blink, disk and auto-hide duties. Nothing here
 * paints; callers repaint when told something changed.
 */
#include "mainwindow/InputRules.h"

namespace mainwindow {

namespace {

bool Hit(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button, QPoint point)
{
    return IsButtonInPlace(buttons, view, button) && buttons[button].Hit(point.x(), point.y());
}

// Hot: under the pointer and able to act.
bool Hot(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button, QPoint point)
{
    if (!Hit(buttons, view, button, point))
        return false;
    // Photo, record and settings are hot only while the capture state is non-negative; sound is
    // hot only while a sound device exists.
    if (button == photoButton || button == recordButton || button == settingsButton)
        return view.captureState >= 0;
    if (button == soundButton)
        return buttons[soundButton].state != LookNoSoundDevice;
    return true;
}

}  // namespace

ClickAction ClickActionAt(const SkinButtons& buttons, const ControlsView& view, QPoint point)
{
    const auto hit = [&](ButtonIndex button) { return Hit(buttons, view, button, point); };
    if (hit(aboutButton))
        return ClickAction::OpenAbout;
    if (hit(photoButton) && view.captureState >= 0)
        return ClickAction::Photo;
    if (hit(recordButton) && view.captureState >= 0)
        return ClickAction::Record;
    // Only About, photo and record are checked before this, so with the controls hidden every
    // other button lets the press through to the window.
    if (view.controlsHidden)
        return ClickAction::PassOn;
    if (hit(settingsButton) && view.captureState >= 0)
        return ClickAction::Settings;
    if (hit(cameraButton))
        return ClickAction::Camera;
    if (hit(resolutionButton))
        return ClickAction::Resolution;
    if (hit(soundButton) && buttons[soundButton].state != LookNoSoundDevice)
        return ClickAction::Sound;
    if (hit(closeButton))
        return ClickAction::Close;
    return ClickAction::PassOn;
}

bool PassesOnAfter(ClickAction action)
{
    return action == ClickAction::PassOn || action == ClickAction::Photo || action == ClickAction::Record;
}

bool SecondClickSwallowed(const SkinButtons& buttons, const ControlsView& view, QPoint point)
{
    // About and resolution are not listed; a second press on them is swallowed only through
    // ClickActionAt in LButtonDoubleClick.
    for (ButtonIndex b : {closeButton, settingsButton, photoButton, recordButton, cameraButton, soundButton})
        if (Hit(buttons, view, b, point))
            return true;
    return false;
}

bool UpdateHover(SkinButtons& buttons, const ControlsView& view, QPoint point, bool leftDown, bool& overHotButton)
{
    bool changed = false;
    overHotButton = false;
    auto set = [&](SkinButton& button, ButtonLook look) {
        if (button.state != look) {
            button.state = look;
            changed = true;
        }
    };
    for (ButtonIndex b : {aboutButton, closeButton, settingsButton, photoButton, recordButton, cameraButton,
                          soundButton, resolutionButton}) {
        SkinButton& button = buttons[b];
        if (Hot(buttons, view, b, point)) {
            overHotButton = true;
            // While the left button is down, a hot button keeps whatever look it has, such as
            // pressed.
            if (leftDown)
                continue;
            if (button.state == LookNormal)
                set(button, LookHover);
            else if (b == soundButton && button.state == LookNoSound)
                set(button, LookNoSoundHover);
        } else if (b == aboutButton || b == closeButton) {
            // About and close drop any look ranked above normal as soon as the pointer leaves,
            // even with the button held.
            if (button.state > LookNormal)
                set(button, LookNormal);
        } else if (!leftDown) {
            // Other buttons fall back only from a hover look, and only once the left button is up,
            // so a pressed look survives the pointer leaving.
            if (button.state == LookHover)
                set(button, LookNormal);
            else if (b == soundButton && button.state == LookNoSoundHover)
                set(button, LookNoSound);
        }
    }
    return changed;
}

ButtonLook LookAfterPopupClosed(ButtonIndex button, int currentSound)
{
    if (button == soundButton)
        return currentSound == -1 ? LookNoSound : LookNormal;
    return LookNormal;
}

RecordingTick CountRecordingTick(uint32_t& recordTicks, SkinButton& recordButton)
{
    RecordingTick tick;
    ++recordTicks;
    // Ticks 5, 10, 15 and so on flip the look; ticks 1 to 4, 6 to 9 and the rest watch the disk,
    // never both on one tick.
    if (recordTicks % 5 == 0) {
        recordButton.state = recordButton.state == LookBlinkDark ? LookBlinkBright : LookBlinkDark;
        tick.blinked = true;
    } else {
        tick.watchDisk = true;
    }
    return tick;
}

bool AutoHideTick(AutoHide& state, bool popupOpen, const std::function<bool()>& pointerInside)
{
    // Time is added before the checks, so an open popup restarts it at 0 on every tick.
    state.idleTime += kTickMs;
    if (popupOpen) {
        state.idleTime = 0;
        return false;
    }
    if (state.controlsHidden)
        return false;
    // With 100 ms ticks from 0, the 21st tick reaches 2100 ms and hides; a pointer outside hides
    // at once. Because of short-circuiting, pointerInside is not asked once the idle limit has
    // passed.
    if (state.idleTime > kIdleHideMs || !pointerInside()) {
        state.controlsHidden = true;
        return true;
    }
    return false;
}

}  // namespace mainwindow
