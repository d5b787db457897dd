#pragma once
// Choosing what is captured: starting a camera (open it, wait for its picture properties,
// offer its resolutions, build and start its pipeline), applying a resolution (sizing the
// window for it) and choosing the sound source. It owns the device lists, the current choices
// and `captureState`, what the window knows of its picture, and is the one writer of that
// state: the recordings tell it of their steps and it moves the state on. Completion of a
// camera start comes back from the session as a signal; the window keeps painting and
// answering meanwhile.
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

// What a choice of camera, resolution or sound source came to.
enum class ChoiceResult {
    Made,           // the choice is made (a camera: its start is under way)
    Busy,           // a camera start or a recording's stop is under way: nothing changed
    NoSuchChoice,   // the index names nothing: no camera is chosen now, the resolution stays,
                    // or there is no sound
    CannotOpen,     // the camera cannot be opened: it is chosen, without a picture
};

struct ChoiceOutcome {
    ChoiceResult result = ChoiceResult::Made;
    int current = -1;   // the camera, resolution or sound source chosen now; -1 none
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

    // Starts camera `index` and returns at once; when Made, the state stays CaptureIdle until
    // the preview runs or fails.
    ChoiceOutcome StartCamera(int index);
    // Applies resolution `index` and sizes the window for it.
    ChoiceOutcome SelectResolution(int index);
    // Chooses sound source `index` (−1: no sound, Made); the next recording takes it.
    ChoiceOutcome SelectSound(int index);
    // The sound source failed: no sound from now on, and the menu shows "Без звука" so that
    // it does not choose the source again.
    void DropSound();
    // A resolution chosen while previewing: stop the preview, apply it, start again.
    void ChangeResolution(int index);
    // Makes the preview fill the window's picture area (after any change of the window's size).
    void FitPreviewToWindow();

    CaptureState CurrentState() const { return captureState; }
    // The steps of a recording move the state on: asked for (CaptureRecording), stopped
    // (CaptureIdle while its file is finished), refused at once (back to CapturePreview).
    void RecordingAskedFor() { SetState(CaptureRecording); }
    void RecordingStopped() { SetState(CaptureIdle); }
    void RecordingRefused() { SetState(CapturePreview); }
    // A recording ended, or never began: the state shows the picture as it now is, no signal
    // when the camera was lost (`when` says at what moment, for the log).
    void FollowThePicture(const char* when);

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
    // The capture state or a choice (camera, resolution, sound source) may have changed.
    void changed();

private:
    void ProbeStep();
    void ContinueStart(int propertyCount);
    void FillResolutionMenu();
    void ForgetCamera();
    void EndStart(CaptureState state, const QString& reason);
    void OnPreviewStarted(const PreviewOutcome& outcome);
    // The one place `captureState` is written.
    void SetState(CaptureState state);
    void OnSignalLost(const QString& reason);
    void ClearPicture();

    CaptureSession& session;
    WindowSurface& window;
    SelectionMenus menus;
    SelectionLooks looks;
    const Badges& resolutionBadges;
    PreviewHost* previewHost = nullptr;

    CaptureState captureState = CaptureNoCamera;   // written by SetState only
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
