/*
 * Runs a camera start as a chain: StartCamera opens the device and moves the state to CaptureIdle,
 * and ProbeStep then polls the picture properties on a single-shot timer. ContinueStart then
 * builds the resolution list and menu and starts the pipeline. The session's previewStarted and
 * signalLostChanged signals end the start through EndStart, which is where the state leaves
 * CaptureIdle. startingCamera is the cameras-vector index of the camera still being probed, or -1,
 * and it tells a start in progress from a running camera. Every state change goes through
 * SetState, which emits changed.
 */
#include "mainwindow/CameraSelection.h"

#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowLog.h"

#include "capture/core/DeviceEnumeration.h"
#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"
#include "popups/CBottomMenu.h"
#include "popups/CMenuDlg.h"

#include <QGuiApplication>
#include <QScreen>

namespace mainwindow {

int CountPanelProperties(const CaptureDevice& camera)
{
    int count = 0;
    // These are the six kinds the settings panel offers. A kind with no slot (negative) is not
    // counted.
    for (PictureKind kind : {PictureBrightness, PictureContrast, PictureSaturation, PictureSharpness,
                             PictureGamma, PictureWhiteBalance}) {
        const int slot = PictureSlotOfKind(kind);
        if (slot >= 0 && camera.properties[slot].available)
            ++count;
    }
    return count;
}

CameraSelection::CameraSelection(CaptureSession& session, WindowSurface& window, SelectionMenus menus,
                                 SelectionLooks looks, const Badges& resolutionBadges)
    : session(session), window(window), menus(menus), looks(looks), resolutionBadges(resolutionBadges)
{
    screenGeometry = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen, the initial window size at the origin stands in for the
        // screen.
        return screen ? screen->availableGeometry() : QRect(QPoint(), kInitialWindowSize);
    };
    // Single-shot, so each ProbeStep that finds nothing must start it again; stopping it ends the
    // polling.
    probeTimer.setSingleShot(true);
    probeTimer.setInterval(kProbeIntervalMs);
    connect(&probeTimer, &QTimer::timeout, this, &CameraSelection::ProbeStep);
    connect(&session, &CaptureSession::signalLostChanged, this, &CameraSelection::OnSignalLost);
    connect(&session, &CaptureSession::previewStarted, this, &CameraSelection::OnPreviewStarted);
}

void CameraSelection::EnumerateDevices()
{
    EnumerateVideoDevices(cameras);
    EnumerateAudioDevices(soundSources);
}

void CameraSelection::ReleaseDevices()
{
    probeTimer.stop();
    startingCamera = -1;
    heldPicture = QImage();
    menus.settingsPanel.pictureDevice = nullptr;
    cameras.clear();
    soundSources.clear();
}

std::shared_ptr<MediaFilter> CameraSelection::CurrentSoundFilter() const
{
    if (currentSound < 0 || currentSound >= int(soundSources.size()))
        return nullptr;
    return soundSources[currentSound].filter;
}

QSize CameraSelection::CaptureSize() const
{
    if (currentResolution >= 0 && currentResolution < int(resolutionList.size()))
        return QSize(resolutionList[currentResolution].width, resolutionList[currentResolution].height);
    return QSize(1024, 768);
}

void CameraSelection::ClearPicture()
{
    heldPicture = QImage();
    if (previewHost)
        previewHost->clear();
}

ChoiceOutcome CameraSelection::StartCamera(int index)
{
    // CaptureIdle marks a start or a stop in progress. Setting it at once makes a second call
    // during this start return Busy.
    if (captureState == CaptureIdle)
        return {ChoiceResult::Busy, currentCamera};  // a start or stop is under way
    SetState(CaptureIdle);
    // An unknown index drops the camera completely: its pipeline, its choices and the current
    // camera all go, and the state becomes no signal.
    if (index < 0 || index >= int(cameras.size())) {
        ForgetCamera();
        currentCamera = -1;
        EndStart(CaptureNoSignal, QStringLiteral("there is no camera %1").arg(index));
        return {ChoiceResult::NoSuchChoice, -1};
    }
    CaptureDevice& camera = cameras[index];
    const MediaResult opened = OpenCaptureDevice(camera);
    if (opened != kMediaOk) {
        // The old camera's picture and choices must not stay on show for the new one.
        ForgetCamera();
        // Unlike an unknown index, a camera that cannot open stays current, so it is still the
        // chosen one, without a picture.
        currentCamera = index;
        EndStart(CaptureNoSignal, QStringLiteral("camera \"%1\" cannot be opened (0x%2)")
                                      .arg(camera.friendlyName)
                                      .arg(uint32_t(opened), 8, 16, QLatin1Char('0')));
        return {ChoiceResult::CannotOpen, index};
    }
    startingCamera = index;
    countsTaken = 0;
    probeWaits = 0;
    // The first step runs at once, and later steps come from the timer.
    ProbeStep();
    return {ChoiceResult::Made, index};
}

void CameraSelection::ProbeStep()
{
    if (startingCamera < 0 || startingCamera >= int(cameras.size()))
        return;  // the start was given up (or the window is going)
    CaptureDevice& camera = cameras[startingCamera];
    // Worked trace with 5 counts and 300 ms waits: call 1 counts without a re-read, and calls 2 to
    // 5 re-read then count. Each zero count waits 300 ms. Call 6, about 1500 ms later, re-reads
    // and gives up with 0.
    if (countsTaken > 0)
        ReadPictureProperties(camera);  // a camera may publish its controls a moment late
    if (countsTaken >= kProbeCounts) {
        ContinueStart(0);  // the re-read after the last zero count is not counted
        return;
    }
    ++countsTaken;
    const int count = CountPanelProperties(camera);
    if (count > 0) {
        ContinueStart(count);
        return;
    }
    ++probeWaits;
    probeTimer.start();
}

void CameraSelection::ContinueStart(int propertyCount)
{
    const int index = startingCamera;
    // Cleared first: from here a signal loss is no longer treated as the old camera failing during
    // a probe, and OnSignalLost ends the start.
    startingCamera = -1;
    qCInfo(lcMainWindow) << "picture properties:" << propertyCount << "after" << probeWaits << "waits of"
                         << kProbeIntervalMs << "ms";
    CaptureDevice& camera = cameras[index];
    BuildResolutionList(camera, resolutionList);
    if (resolutionList.empty())
        qCWarning(lcMainWindow).noquote() << "camera" << camera.friendlyName
                                          << "offers no format the program can show: its own choice is tried";
    // A preview runs only if some camera was current before this one.
    if (currentCamera != -1)
        session.StopPreview();
    if (previewHost) {
        // The old camera's last picture stays on show until the new camera's first frame.
        const QImage last = previewHost->latestFrame();
        if (!last.isNull())
            heldPicture = last.copy();  // its buffer goes back to the old pipeline
        previewHost->clear();
    }
    currentCamera = index;
    menus.settingsPanel.pictureDevice = &camera;
    // The settings button shows only when at least one panel property was found; a probe that gave
    // up with 0 hides it.
    looks.settings.state = propertyCount >= 1 ? LookNormal : LookHidden;
    FillResolutionMenu();

    // Emitted before the pipeline is built, so listeners see the new camera, its resolutions and
    // the settings button while the start is still under way.
    emit changed();
    // BuildGraph failing ends the start here, with no signal, before StartPreview is tried.
    if (IsFailure(session.BuildGraph(&camera))) {
        EndStart(CaptureNoSignal, QStringLiteral("no pipeline for \"%1\"").arg(camera.friendlyName));
        return;
    }
    // The area is passed to the session both before StartPreview and again after it returns.
    FitPreviewToWindow();
    const SessionResult result = session.StartPreview(previewHost);
    FitPreviewToWindow();
    if (result != SessionResult::Ok)
        EndStart(CaptureNoSignal, QStringLiteral("the preview of \"%1\" cannot start: %2")
                                      .arg(camera.friendlyName, session.LastError()));
    // Otherwise the state stays CaptureIdle until the session reports the start's end.
}

void CameraSelection::FillResolutionMenu()
{
    menus.resolutionMenu.ClearItems();
    if (resolutionList.empty()) {
        currentResolution = -1;
        looks.resolution.state = LookHidden;
        return;
    }
    // Applies the first format at once, which also sizes the window for it, before the menu rows
    // exist.
    SelectResolution(0);
    for (const StreamFormat& format : resolutionList) {
        const int row = PresetRowOf(format.width, format.height);
        // A format that matches no preset row, or a row past the ten badges, gets a row with no
        // badge.
        const QImage* badge = row >= 0 && row < int(resolutionBadges.size())
                                  ? resolutionBadges[row].get() : nullptr;
        menus.resolutionMenu.AddItem(badge, ResolutionLabel(format));
    }
    if (menus.resolutionMenu.rowCount >= 1)
        menus.resolutionMenu.selectedItem = 0;
    looks.resolution.state = LookNormal;
}

void CameraSelection::ForgetCamera()
{
    // Stopping the timer and clearing startingCamera abandon any probe, so a pending ProbeStep
    // returns at once. currentCamera is left for the caller to set.
    probeTimer.stop();
    startingCamera = -1;
    session.ReleaseGraph();
    heldPicture = QImage();
    if (previewHost)
        previewHost->clear();
    resolutionList.clear();
    menus.resolutionMenu.ClearItems();
    currentResolution = -1;
    looks.resolution.state = LookHidden;
    menus.settingsPanel.pictureDevice = nullptr;
    looks.settings.state = LookHidden;
}

// previewStarted comes both from a camera start and from a resolution change, through
// ChangeResolution.
void CameraSelection::OnPreviewStarted(const PreviewOutcome& outcome)
{
    const QString& reason = outcome.reason;
    if (outcome.result == SessionResult::Ok) {
        // The state follows the picture: a preview that runs is shown as running, also after
        // the camera before failed while this one was being started.
        if (captureState == CaptureIdle || captureState == CaptureNoSignal)
            EndStart(CapturePreview, QString());
        return;
    }
    // A failed start or restart: there is no picture, whichever path started it.
    if (captureState == CaptureIdle || captureState == CapturePreview)
        EndStart(CaptureNoSignal, reason.isEmpty() ? QStringLiteral("the preview did not start") : reason);
}

void CameraSelection::OnSignalLost(const QString& reason)
{
    // Only a starting camera (CaptureIdle) or a running preview is ended here.
    if (captureState != CaptureIdle && captureState != CapturePreview)
        return;  // a recording's end is handled where recordings are
    // While a new camera is probed, the loss belongs to the camera being left. The new start still
    // runs its own course, so ending it here would report the wrong camera.
    if (startingCamera >= 0) {
        // The camera being left failed while the next one is probed: that start decides.
        qCInfo(lcMainWindow).noquote() << "the camera before failed during the start:" << reason;
        return;
    }
    EndStart(CaptureNoSignal, reason);
}

void CameraSelection::SetState(CaptureState state)
{
    captureState = state;
    emit changed();
}

void CameraSelection::EndStart(CaptureState state, const QString& reason)
{
    SetState(state);
    // No signal clears both the held picture and the preview, so no stale frame stays on show.
    if (state == CaptureNoSignal) {
        qCWarning(lcMainWindow).noquote() << "no signal:" << reason;
        ClearPicture();
    } else {
        qCInfo(lcMainWindow) << "camera" << currentCamera << "previewing";
    }
    window.Repaint();
    // The camera reported may be -1 when an unknown index was chosen.
    emit cameraStartFinished(currentCamera, state);
}

ChoiceOutcome CameraSelection::SelectResolution(int index)
{
    // An out-of-range index changes nothing and returns the current resolution.
    if (index < 0 || index >= int(resolutionList.size()))
        return {ChoiceResult::NoSuchChoice, currentResolution};
    currentResolution = index;
    const StreamFormat& format = resolutionList[index];
    int width = 0;
    int height = 0;
    // Without a valid current camera, width and height stay 0 and no format is applied; the window
    // is still fitted and placed.
    if (currentCamera >= 0 && currentCamera < int(cameras.size())) {
        CaptureDevice& camera = cameras[currentCamera];
        width = format.width;
        height = format.height;
        if (camera.mainPin)
            ApplyStreamFormat(camera, camera.mainPin.get(), format.index, 25);
        // A separate capture pin gets the same format as the main pin; a shared pin is set only
        // once.
        if (camera.capturePin && camera.capturePin != camera.mainPin)
            ApplyStreamFormat(camera, camera.capturePin.get(), format.index, 25);
    }
    const QRect screen = screenGeometry();
    const Fit fit = FitResolution(width, height, screen.size());
    previewWidth = fit.picture.width();
    previewHeight = fit.picture.height();
    // The fit is computed in screen-relative coordinates, moved to the screen's top-left corner,
    // then kept on that screen.
    window.PlaceWindow(FitOnScreen(fit.window.translated(screen.topLeft()), screen));
    FitPreviewToWindow();
    window.Repaint();
    emit changed();
    return {ChoiceResult::Made, currentResolution};
}

void CameraSelection::ChangeResolution(int index)
{
    session.StopPreview();
    SelectResolution(index);
    const SessionResult result = session.StartPreview(previewHost);
    FitPreviewToWindow();
    // Any result other than Ok takes OnPreviewStarted's failure path. A non-failure, non-Ok result
    // is reported there as Failed.
    if (result != SessionResult::Ok)
        OnPreviewStarted({IsFailure(result) ? result : SessionResult::Failed, session.LastError()});
}

ChoiceOutcome CameraSelection::SelectSound(int index)
{
    // -1 is a valid choice meaning no sound. Any other out-of-range index also ends with no sound
    // but returns NoSuchChoice: with two sources, index 5 gives currentSound -1 and LookNoSound.
    const bool known = index >= -1 && index < int(soundSources.size());
    currentSound = known ? index : -1;
    looks.sound.state = currentSound == -1 ? LookNoSound : LookNormal;
    window.Repaint();
    emit changed();
    return {known ? ChoiceResult::Made : ChoiceResult::NoSuchChoice, currentSound};
}

void CameraSelection::DropSound()
{
    SelectSound(-1);
    menus.soundMenu.selectedItem = 0;   // "Без звука", so the menu does not choose it again
}

void CameraSelection::FollowThePicture(const char* when)
{
    // The state is decided by whether the session still has a signal, not by what the recording
    // reported.
    if (session.SignalLost()) {
        qCInfo(lcMainWindow) << "no signal: the camera was lost" << when;
        SetState(CaptureNoSignal);
        if (previewHost)
            previewHost->clear();
    } else {
        SetState(CapturePreview);
    }
}

void CameraSelection::FitPreviewToWindow()
{
    const QRect area = PictureArea(window.WindowSize());
    // An empty picture area is not passed to the session.
    if (area.width() > 0 && area.height() > 0)
        session.ResizeVideoWindow(area.width(), area.height());
}

}  // namespace mainwindow
