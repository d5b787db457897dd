#pragma once
// The main window's state record, shared by the units that start cameras, lay out and paint
// the window and poll the menus. The window class holds it; the units get it by reference.

#include "mainwindow/CaptureState.h"
#include "mainwindow/SkinButton.h"

#include "capture/core/CaptureTypes.h"
#include "capture/session/CaptureSession.h"
#include "capture/session/PreviewHost.h"
#include "popups/CAboutDlg.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The eight buttons, in the order of the button table.
enum ButtonIndex : int {
    aboutButton, closeButton, settingsButton, photoButton,
    cameraButton, soundButton, resolutionButton, recordButton,
    kButtonCount
};

// Milliseconds on a clock that never jumps (the recording clock counts on it).
int64_t MonotonicMs();

// The control band (strip, lines, capsule) drawn once for a window size: each frame blends
// this picture over the camera's instead of filling and stroking the band again.
struct ControlBandPicture {
    QSize window;   // the size it was drawn for
    QPoint at;      // its place in the window
    QImage image;   // transparent around the band; null before the first paint
};

struct MainWindowState {
    MainWindowState() = default;
    MainWindowState(const MainWindowState&) = delete;
    MainWindowState& operator=(const MainWindowState&) = delete;

    std::unique_ptr<QImage> shutterImage;
    bool snapshotInProgress = false;
    QImage frozenFrame;                 // the picture as it was when a photo began
    // The last picture of the camera before, shown while another camera starts until its
    // first frame arrives (null: none, the colour bars are shown instead).
    QImage heldPicture;
    ControlBandPicture bandPicture;
    std::array<std::unique_ptr<QImage>, 10> resolutionBadges;
    std::array<std::unique_ptr<QImage>, 2> soundIcons;
    QByteArray jpegEncoderClsid;        // image-writer format of the JPEG encoder; empty: none
    QIcon appIcon;
    std::unique_ptr<PreviewHost> previewHost;
    QString previewHostClass;
    CaptureSession captureSession;
    CAboutDlg aboutWindow;
    CMenuDlg settingsPanel;
    CBottomMenu cameraMenu;
    CBottomMenu soundMenu;
    CBottomMenu resolutionMenu;
    std::array<SkinButton, kButtonCount> buttons;
    int uiTimerId = 0;
    uint32_t idleTime = 0;
    QPoint lastCursorPos;
    bool controlsHidden = false;
    int32_t captureState = CaptureIdle;
    std::vector<CaptureDevice> cameras;
    std::vector<DeviceInfo> soundSources;
    int32_t currentCamera = -1;
    int32_t currentResolution = -1;
    int32_t currentSound = -1;
    std::vector<StreamFormat> resolutionList;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    QString videoFolder;                // each ends in "/"
    QString photoFolder;
    bool photoShownInExplorer = false;
    bool photoRevealPending = false;
    QString recordingPath;
    QString lastPhotoPath;
    uint32_t recordTicks = 0;
    int64_t recordStartTime = 0;        // MonotonicMs() when the current recording began
    SkinRect clockRect;
    // What the last paint drew over the live picture (band, buttons, clock): a new frame can
    // go to the screen directly everywhere else.
    QRegion liveOverlay;

    SkinButton& Button(ButtonIndex i) { return buttons[i]; }
    const SkinButton& Button(ButtonIndex i) const { return buttons[i]; }
};
