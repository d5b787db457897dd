/*
 * On each tick, a row picked in a closed list menu is passed to CameraSelection when it is in
 * range and differs from the current choice.
 */
#include "mainwindow/MenuPolling.h"

#include "mainwindow/CameraSelection.h"

#include "popups/CBottomMenu.h"

namespace mainwindow {

MenuPolling::MenuPolling(ListMenus menus, CameraSelection& selection)
    : menus(menus), selection(selection)
{
}

void MenuPolling::PollMenus()
{
    const CaptureState state = selection.CurrentState();
    const int pickedCamera = menus.cameraMenu.selectedItem;
    // A camera switch never cuts a recording short: it waits until the recording has ended.
    if (!menus.cameraMenu.panelShown && pickedCamera >= 0 && pickedCamera != selection.CurrentCamera() &&
        pickedCamera < int(selection.Cameras().size()) && state != CaptureIdle && state != CaptureRecording)
        selection.StartCamera(pickedCamera);

    // A new resolution is applied only while the state is CapturePreview.
    const int pickedResolution = menus.resolutionMenu.selectedItem;
    if (!menus.resolutionMenu.panelShown && pickedResolution >= 0 &&
        pickedResolution != selection.CurrentResolution() &&
        pickedResolution < int(selection.ResolutionList().size()) && selection.CurrentState() == CapturePreview)
        selection.ChangeResolution(pickedResolution);

    const int pickedSound = menus.soundMenu.selectedItem;
    // Sound rows sit one above the source index: row 0 selects -1, and row 3 selects source 2 when
    // 2 is below the number of sources. The capture state is not checked for sound.
    if (!menus.soundMenu.panelShown && pickedSound >= 0 && pickedSound - 1 != selection.CurrentSound() &&
        pickedSound - 1 < int(selection.SoundSources().size()))
        selection.SelectSound(pickedSound - 1);
}

}  // namespace mainwindow
