/*
 * Gives tests direct access to the main window's parts. CVistrelDlgTestAccess holds references to
 * thirteen members of a CVistrelDlg, and Parts builds one from the pointer that owns the window.
 * Nothing is copied, so what a test changes through these references changes the live window. The
 * references are only valid while that window exists.
 */
#pragma once
// Test support: the main window's parts, for tests that drive or look at one of them directly
// (the window keeps them to itself).

#include "app/CVistrelDlg.h"

#include <memory>

struct CVistrelDlgTestAccess {
    explicit CVistrelDlgTestAccess(CVistrelDlg& window)
        : pictures(window.pictures), buttons(window.buttons), captureSession(window.captureSession),
          previewHost(window.previewHost), aboutWindow(window.aboutWindow), settingsPanel(window.settingsPanel),
          cameraMenu(window.cameraMenu), soundMenu(window.soundMenu), resolutionMenu(window.resolutionMenu),
          selection(window.selection), menuPolling(window.menuPolling), workflow(window.workflow),
          input(window.input)
    {
    }

    mainwindow::MainWindowPictures& pictures;
    SkinButtons& buttons;
    CaptureSession& captureSession;
    // This is a reference to the owning pointer itself, not to the host, so a test can read, reset
    // or replace the window's PreviewHost.
    std::unique_ptr<PreviewHost>& previewHost;
    CAboutDlg& aboutWindow;
    CMenuDlg& settingsPanel;
    CBottomMenu& cameraMenu;
    CBottomMenu& soundMenu;
    CBottomMenu& resolutionMenu;
    mainwindow::CameraSelection& selection;
    mainwindow::MenuPolling& menuPolling;
    mainwindow::RecordingWorkflow& workflow;
    mainwindow::MainWindowInput& input;
};

namespace {

// Dereferences the pointer without a check, so the window must exist. The returned references
// dangle once that unique_ptr destroys or releases the window.
inline CVistrelDlgTestAccess Parts(const std::unique_ptr<CVistrelDlg>& window)
{
    return CVistrelDlgTestAccess(*window);
}

}  // namespace
