#include "mainwindow/CameraSelection.h"

#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowLog.h"

#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"
#include "skin/CPNGDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mainwindow {

std::shared_ptr<MediaFilter> CurrentSoundFilter(const MainWindowState& state)
{
    const int s = state.currentSound;
    if (s < 0 || s >= int(state.soundSources.size()))
        return nullptr;
    return state.soundSources[s].filter;
}

int CountPanelProperties(const CaptureDevice& camera)
{
    int count = 0;
    for (PictureKind kind : {PictureBrightness, PictureContrast, PictureSaturation, PictureSharpness,
                             PictureGamma, PictureWhiteBalance}) {
        const int slot = PictureSlotOfKind(kind);
        if (slot >= 0 && camera.properties[slot].available)
            ++count;
    }
    return count;
}

CameraSelection::CameraSelection(MainWindowState& state, QWidget& window)
    : state(state), window(window)
{
    screenGeometry = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect(QPoint(), kInitialWindowSize);
    };
    probeTimer.setSingleShot(true);
    probeTimer.setInterval(kProbeIntervalMs);
    connect(&probeTimer, &QTimer::timeout, this, &CameraSelection::ProbeStep);
    connect(&state.captureSession, &CaptureSession::signalLostChanged, this, &CameraSelection::OnSignalLost);
    connect(&state.captureSession, &CaptureSession::previewStarted, this, &CameraSelection::OnPreviewStarted);
}

void CameraSelection::Changed()
{
    window.update();
}

int CameraSelection::StartCamera(int index)
{
    if (state.captureState == CaptureIdle)
        return state.currentCamera;  // a start or stop is under way
    state.captureState = CaptureIdle;
    if (index < 0 || index >= int(state.cameras.size())) {
        ForgetCamera();
        state.currentCamera = -1;
        EndStart(CaptureNoSignal, QStringLiteral("there is no camera %1").arg(index));
        return -1;
    }
    CaptureDevice& camera = state.cameras[index];
    const MediaResult opened = OpenCaptureDevice(camera);
    if (opened != kMediaOk) {
        // The old camera's picture and choices must not stay on show for the new one.
        ForgetCamera();
        state.currentCamera = index;
        EndStart(CaptureNoSignal, QStringLiteral("camera \"%1\" cannot be opened (0x%2)")
                                      .arg(camera.friendlyName)
                                      .arg(uint32_t(opened), 8, 16, QLatin1Char('0')));
        return index;
    }
    startingCamera = index;
    countsTaken = 0;
    probeWaits = 0;
    ProbeStep();
    return index;
}

void CameraSelection::ProbeStep()
{
    if (startingCamera < 0 || startingCamera >= int(state.cameras.size()))
        return;  // the start was given up (or the window is going)
    CaptureDevice& camera = state.cameras[startingCamera];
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
    startingCamera = -1;
    qCInfo(lcMainWindow) << "picture properties:" << propertyCount << "after" << probeWaits << "waits of"
                         << kProbeIntervalMs << "ms";
    CaptureDevice& camera = state.cameras[index];
    BuildResolutionList(camera, state.resolutionList);
    if (state.currentCamera != -1)
        state.captureSession.StopPreview();
    if (state.previewHost) {
        // The old camera's last picture stays on show until the new camera's first frame.
        const QImage last = state.previewHost->latestFrame();
        if (!last.isNull())
            state.heldPicture = last.copy();  // its buffer goes back to the old pipeline
        state.previewHost->clear();
    }
    state.currentCamera = index;
    state.settingsPanel.pictureDevice = &camera;
    state.buttons[settingsButton].state = propertyCount >= 1 ? 0 : -1;
    FillResolutionMenu();

    int result = state.captureSession.BuildGraph(&camera, CurrentSoundFilter(state));
    if (result < 0) {
        EndStart(CaptureNoSignal, QStringLiteral("no pipeline for \"%1\"").arg(camera.friendlyName));
        return;
    }
    FitPreviewToWindow();
    result = state.captureSession.StartPreview(state.previewHost.get());
    FitPreviewToWindow();
    if (result != SessionOk)
        EndStart(CaptureNoSignal, QStringLiteral("the preview of \"%1\" cannot start: %2")
                                      .arg(camera.friendlyName, state.captureSession.LastError()));
    // Otherwise the state stays CaptureIdle until the session reports the start's end.
}

void CameraSelection::FillResolutionMenu()
{
    state.resolutionMenu.ClearItems();
    if (state.resolutionList.empty()) {
        state.currentResolution = -1;
        state.buttons[resolutionButton].state = -1;
        return;
    }
    SelectResolution(0);
    for (const StreamFormat& format : state.resolutionList) {
        const int row = PresetRowOf(format.width, format.height);
        const QImage* badge = row >= 0 && row < int(state.resolutionBadges.size())
                                  ? state.resolutionBadges[row].get() : nullptr;
        state.resolutionMenu.AddItem(badge, ResolutionLabel(format));
    }
    if (state.resolutionMenu.rowCount >= 1)
        state.resolutionMenu.selectedItem = 0;
    state.buttons[resolutionButton].state = 0;
}

void CameraSelection::ForgetCamera()
{
    probeTimer.stop();
    startingCamera = -1;
    state.captureSession.ReleaseGraph();
    state.heldPicture = QImage();
    if (state.previewHost)
        state.previewHost->clear();
    state.resolutionList.clear();
    state.resolutionMenu.ClearItems();
    state.currentResolution = -1;
    state.buttons[resolutionButton].state = -1;
    state.settingsPanel.pictureDevice = nullptr;
    state.buttons[settingsButton].state = -1;
}

void CameraSelection::OnPreviewStarted(int result, const QString& reason)
{
    if (result == SessionOk) {
        // The state follows the picture: a preview that runs is shown as running, also after
        // the camera before failed while this one was being started.
        if (state.captureState == CaptureIdle || state.captureState == CaptureNoSignal)
            EndStart(CapturePreview, QString());
        return;
    }
    // A failed start or restart: there is no picture, whichever path started it.
    if (state.captureState == CaptureIdle || state.captureState == CapturePreview)
        EndStart(CaptureNoSignal, reason.isEmpty() ? QStringLiteral("the preview did not start") : reason);
}

void CameraSelection::OnSignalLost(const QString& reason)
{
    if (state.captureState != CaptureIdle && state.captureState != CapturePreview)
        return;  // a recording's end is handled where recordings are
    if (startingCamera >= 0) {
        // The camera being left failed while the next one is probed: that start decides.
        qCInfo(lcMainWindow).noquote() << "the camera before failed during the start:" << reason;
        return;
    }
    EndStart(CaptureNoSignal, reason);
}

void CameraSelection::EndStart(int captureState, const QString& reason)
{
    state.captureState = captureState;
    if (captureState == CaptureNoSignal) {
        qCWarning(lcMainWindow).noquote() << "no signal:" << reason;
        state.heldPicture = QImage();
        if (state.previewHost)
            state.previewHost->clear();
    } else {
        qCInfo(lcMainWindow) << "camera" << state.currentCamera << "previewing";
    }
    Changed();
    emit cameraStartFinished(state.currentCamera, captureState);
}

int CameraSelection::SelectResolution(int index)
{
    if (index < 0 || index >= int(state.resolutionList.size()))
        return -1;
    state.currentResolution = index;
    const StreamFormat& format = state.resolutionList[index];
    int width = 0;
    int height = 0;
    if (state.currentCamera >= 0 && state.currentCamera < int(state.cameras.size())) {
        CaptureDevice& camera = state.cameras[state.currentCamera];
        width = format.width;
        height = format.height;
        if (camera.mainPin)
            ApplyStreamFormat(camera, camera.mainPin.get(), format.index, 25);
        if (camera.capturePin && camera.capturePin != camera.mainPin)
            ApplyStreamFormat(camera, camera.capturePin.get(), format.index, 25);
    }
    const QRect screen = screenGeometry();
    const Fit fit = FitResolution(width, height, screen.size());
    state.previewWidth = fit.picture.width();
    state.previewHeight = fit.picture.height();
    // The window's next look goes on screen first: resized, it then shows no old picture cut off.
    if (auto* skinned = qobject_cast<CPNGDialog*>(&window))
        skinned->PaintAhead(fit.window.size());
    window.setGeometry(fit.window.translated(screen.topLeft()));
    FitPreviewToWindow();
    Changed();
    return state.currentResolution;
}

void CameraSelection::ChangeResolution(int index)
{
    state.captureSession.StopPreview();
    SelectResolution(index);
    const int result = state.captureSession.StartPreview(state.previewHost.get());
    FitPreviewToWindow();
    if (result != SessionOk)
        OnPreviewStarted(result < 0 ? result : SessionFailed, state.captureSession.LastError());
}

int CameraSelection::SelectSound(int index)
{
    state.currentSound = index >= 0 && index < int(state.soundSources.size()) ? index : -1;
    state.buttons[soundButton].state = state.currentSound == -1 ? 3 : 0;
    Changed();
    return state.currentSound;
}

void CameraSelection::FitPreviewToWindow()
{
    const QRect area = PictureArea(window.size());
    if (area.width() > 0 && area.height() > 0)
        state.captureSession.ResizeVideoWindow(area.width(), area.height());
}

}  // namespace mainwindow
