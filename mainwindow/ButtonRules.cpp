/*
 * Decides for each button whether it stands in place, whether it is drawn and with which look,
 * from the button's own state and the controls view. A negative button state means hidden, and it
 * overrides every other rule.
 */
#include "mainwindow/ButtonRules.h"

namespace mainwindow {

ButtonLook LookOf(const SkinButtons& buttons, CaptureState captureState, ButtonIndex button)
{
    const ButtonLook look = buttons[button].state;
    // Only photo and record are swapped, and only while the capture state is negative; a negative
    // look stays as it is, so a hidden button is never turned into a pressed one.
    if ((button == photoButton || button == recordButton) && captureState < 0 && look >= 0)
        return LookPressed;
    return look;
}

bool IsButtonDrawn(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button)
{
    return !view.snapshotInProgress && IsButtonInPlace(buttons, view, button);
}

bool IsButtonInPlace(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button)
{
    if (buttons[button].state < 0)
        return false;
    switch (button) {
    case aboutButton:
    case photoButton:
    case recordButton:
        return true;
    case closeButton:
        return !view.controlsHidden;
    case settingsButton:
        return !view.controlsHidden && view.captureState >= 0;
    case cameraButton:
        // With no signal another camera must still be choosable.
        if (!view.controlsHidden && view.captureState == CaptureNoSignal && view.cameraChoice)
            return true;
        // Otherwise the camera button follows the sound and resolution rule: the controls must be
        // visible, and the state must be non-negative and not recording.
        [[fallthrough]];
    case soundButton:
    case resolutionButton:
        return !view.controlsHidden && view.captureState >= 0 && view.captureState != CaptureRecording;
    case kButtonCount:
        break;
    }
    return false;
}

}  // namespace mainwindow
