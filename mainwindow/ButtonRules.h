#pragma once
// Which buttons stand in their places, which are drawn and in which look: the rules the paint
// and the input share, as functions of the button table and the few facts they depend on.

#include "mainwindow/CaptureState.h"
#include "mainwindow/SkinButton.h"

namespace mainwindow {

// What decides which buttons stand in their places, are drawn and can act.
struct ControlsView {
    CaptureState captureState = CaptureIdle;
    bool controlsHidden = false;        // the controls are hidden after the pointer rested
    bool snapshotInProgress = false;    // the shutter covers the picture
    bool cameraChoice = false;          // two or more cameras: one can be chosen without a picture
};

// The look a button is drawn with: photo and record are greyed (look 2) while there is no
// picture, without their state being changed.
ButtonLook LookOf(const SkinButtons& buttons, CaptureState captureState, ButtonIndex button);
// Whether a paint draws this button at all.
bool IsButtonDrawn(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button);
// The same, but for the moment the shutter covers the buttons: they are still in their places
// and take presses as they will once it is gone.
bool IsButtonInPlace(const SkinButtons& buttons, const ControlsView& view, ButtonIndex button);

}  // namespace mainwindow
