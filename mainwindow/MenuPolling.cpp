#include "mainwindow/MenuPolling.h"

#include "mainwindow/CameraSelection.h"
#include "mainwindow/MainWindowPainter.h"

#include <QWidget>

namespace mainwindow {

MenuPolling::MenuPolling(MainWindowState& state, CameraSelection& selection, QWidget& window)
    : state(state), selection(selection), window(window)
{
}

CBottomMenu* MenuPolling::MenuOf(ButtonIndex button)
{
    switch (button) {
    case cameraButton: return &state.cameraMenu;
    case resolutionButton: return &state.resolutionMenu;
    case soundButton: return &state.soundMenu;
    default: return nullptr;
    }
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

bool MenuPolling::PressAt(QPoint point)
{
    bool wasOpen[kButtonCount] = {};
    for (ButtonIndex b : {cameraButton, resolutionButton, soundButton}) {
        CBottomMenu* menu = MenuOf(b);
        if (menu->panelShown) {
            wasOpen[b] = true;
            menu->ClosePanel();
        }
    }
    for (ButtonIndex b : {cameraButton, resolutionButton, soundButton}) {
        const SkinButton& button = state.buttons[b];
        if (!IsButtonDrawn(state, b) || !button.Hit(point.x(), point.y()))
            continue;
        if (b == soundButton && button.state == 6)
            return false;  // no sound device: nothing to choose
        if (!wasOpen[b])
            MenuOf(b)->OpenAbove(window.geometry().topLeft(), button.rect.left, button.rect.bottom);
        return true;
    }
    return false;
}

}  // namespace mainwindow
