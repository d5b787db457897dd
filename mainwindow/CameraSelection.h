#pragma once
// Choosing what is captured: starting a camera (open it, wait for its picture properties,
// offer its resolutions, build and start its pipeline), applying a resolution (sizing the
// window for it) and choosing the sound source. It owns the device lists, the current choices
// and `captureState`, what the window knows of its picture. Completion of a camera start
// comes back from the session as a signal; the window keeps painting and answering meanwhile.
//
// Thread contract: UI thread only, like the session signals it listens to.

#include "mainwindow/CaptureState.h"
#include "mainwindow/SkinButton.h"
#include "mainwindow/WindowSurface.h"

#include "capture/core/CaptureTypes.h"
#include "capture/session/CaptureSession.h"
#include "capture/session/PreviewHost.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CBottomMenu;
class CMenuDlg;

namespace mainwindow {

// How many of the six properties the settings panel offers the camera has.
int CountPanelProperties(const CaptureDevice& camera);

// The popups whose contents follow the choices.
struct SelectionMenus {
    CBottomMenu& resolutionMenu;    // the current camera's resolutions
    CBottomMenu& soundMenu;         // "Без звука" and the sound sources
    CMenuDlg& settingsPanel;        // adjusts the current camera
};

// The buttons whose looks follow the choices.
struct SelectionLooks {
    SkinButton& settings;           // hidden when the camera has nothing to adjust
    SkinButton& resolution;         // hidden when the camera offers no listed resolution
    SkinButton& sound;              // crossed out without sound
};

class CameraSelection : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeIntervalMs = 300;
    static constexpr int kProbeCounts = 5;
    using Badges = std::array<std::unique_ptr<QImage>, 10>;

    CameraSelection(CaptureSession& session, WindowSurface& window, SelectionMenus menus, SelectionLooks looks,
                    const Badges& resolutionBadges);

    // Where the camera's frames are delivered (null before the window has made it, or after).
    void SetPreviewHost(PreviewHost* host) { previewHost = host; }
    // Finds the cameras and sound sources, in the order the system lists them.
    void EnumerateDevices();
    // Lets go of the device records (the window is going; the pipeline is already released).
    void ReleaseDevices();

    // Starts camera `index`. Returns at once: the index being started (the state stays
    // CaptureIdle until the preview runs or fails), −1 for an invalid index, or the current
    // camera while another start is still under way.
    int StartCamera(int index);
    // Applies resolution `index` and sizes the window for it; −1 for an invalid index.
    int SelectResolution(int index);
    // Chooses sound source `index` (−1: no sound); the next recording takes it.
    int SelectSound(int index);
    // The sound source failed: no sound from now on, and the menu shows "Без звука" so that
    // it does not choose the source again.
    void DropSound();
    // A resolution chosen while previewing: stop the preview, apply it, start again.
    void ChangeResolution(int index);
    // Makes the preview fill the window's picture area (after any change of the window's size).
    void FitPreviewToWindow();

    CaptureState CurrentState() const { return captureState; }
    // Recordings move the state on (CaptureRecording, CaptureIdle while the file finishes).
    void SetState(CaptureState state) { captureState = state; }
    // A recording ended without the user: the state shows the picture as it now is, no signal
    // when the camera was lost (`when` says at what moment, for the log).
    void FollowThePicture(const char* when);
    // The preview is built again for the current camera and sound source after a recording;
    // the state stays CaptureIdle until the session reports the preview running (or not).
    void RebuildPreview();

    int CurrentCamera() const { return currentCamera; }
    int CurrentResolution() const { return currentResolution; }
    int CurrentSound() const { return currentSound; }
    const std::vector<CaptureDevice>& Cameras() const { return cameras; }
    const std::vector<DeviceInfo>& SoundSources() const { return soundSources; }
    const std::vector<StreamFormat>& ResolutionList() const { return resolutionList; }
    // The picture area chosen for the current resolution.
    QSize PreviewSize() const { return QSize(previewWidth, previewHeight); }
    // The sound source a pipeline or a recording takes now: the chosen device's, or none.
    std::shared_ptr<MediaFilter> CurrentSoundFilter() const;
    // The capture size of a photo: the current resolution's, 1024 x 768 without one.
    QSize CaptureSize() const;
    // The last picture of the camera before, shown while another camera starts until its
    // first frame arrives (null: none, the colour bars are shown instead).
    const QImage& HeldPicture() const { return heldPicture; }
    void DropHeldPicture() { heldPicture = QImage(); }

    // The usable area of the screen the window is fitted to (the primary screen unless a test
    // sets another).
    std::function<QRect()> screenGeometry;

signals:
    // A camera start (or a preview restart) ended, or the running camera lost its signal:
    // the preview runs (CapturePreview) or not (CaptureNoSignal).
    void cameraStartFinished(int camera, CaptureState captureState);

private:
    void ProbeStep();
    void ContinueStart(int propertyCount);
    void FillResolutionMenu();
    void ForgetCamera();
    void EndStart(CaptureState state, const QString& reason);
    void OnPreviewStarted(int result, const QString& reason);
    void OnSignalLost(const QString& reason);
    void ClearPicture();

    CaptureSession& session;
    WindowSurface& window;
    SelectionMenus menus;
    SelectionLooks looks;
    const Badges& resolutionBadges;
    PreviewHost* previewHost = nullptr;

    CaptureState captureState = CaptureIdle;
    std::vector<CaptureDevice> cameras;
    std::vector<DeviceInfo> soundSources;
    int currentCamera = -1;
    int currentResolution = -1;
    int currentSound = -1;
    std::vector<StreamFormat> resolutionList;
    int previewWidth = 0;
    int previewHeight = 0;
    QImage heldPicture;

    QTimer probeTimer;
    int startingCamera = -1;
    int countsTaken = 0;
    int probeWaits = 0;
};

}  // namespace mainwindow
