#include "mainwindow/MenuPolling.h"

#include "mainwindow/CameraSelection.h"

namespace mainwindow {

MenuPolling::MenuPolling(MainWindowState& state, CameraSelection& selection)
    : state(state), selection(selection)
{
}

void MenuPolling::PollMenus()
{
    const int pickedCamera = state.cameraMenu.selectedItem;
    // A camera switch never cuts a recording short: it waits until the recording has ended.
    if (!state.cameraMenu.panelShown && pickedCamera >= 0 && pickedCamera != state.currentCamera &&
        pickedCamera < int(state.cameras.size()) && state.captureState != CaptureIdle &&
        state.captureState != CaptureRecording)
        selection.StartCamera(pickedCamera);

    const int pickedResolution = state.resolutionMenu.selectedItem;
    if (!state.resolutionMenu.panelShown && pickedResolution >= 0 &&
        pickedResolution != state.currentResolution &&
        pickedResolution < int(state.resolutionList.size()) && state.captureState == CapturePreview)
        selection.ChangeResolution(pickedResolution);

    const int pickedSound = state.soundMenu.selectedItem;
    if (!state.soundMenu.panelShown && pickedSound >= 0 && pickedSound - 1 != state.currentSound &&
        pickedSound - 1 < int(state.soundSources.size()))
        selection.SelectSound(pickedSound - 1);
}

}  // namespace mainwindow
