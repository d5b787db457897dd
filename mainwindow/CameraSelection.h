#pragma once
// Choosing what is captured: starting a camera (open it, wait for its picture properties,
// offer its resolutions, build and start its pipeline), applying a resolution (sizing the
// window for it) and choosing the sound source. Completion of a camera start comes back from
// the session as a signal; the window keeps painting and answering meanwhile.

#include "mainwindow/MainWindowState.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace mainwindow {

// The sound source a pipeline or a recording takes now: the chosen device's, or none.
std::shared_ptr<MediaFilter> CurrentSoundFilter(const MainWindowState& state);
// How many of the six properties the settings panel offers the camera has.
int CountPanelProperties(const CaptureDevice& camera);

class CameraSelection : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeIntervalMs = 300;
    static constexpr int kProbeCounts = 5;

    // `window` is the main window: it is sized for each resolution and repainted on changes.
    CameraSelection(MainWindowState& state, QWidget& window);

    // Starts camera `index`. Returns at once: the index being started (the state stays
    // CaptureIdle until the preview runs or fails), −1 for an invalid index, or the current
    // camera while another start is still under way.
    int StartCamera(int index);
    // Applies resolution `index` and sizes the window for it; −1 for an invalid index.
    int SelectResolution(int index);
    // Chooses sound source `index` (−1: no sound); the next recording takes it.
    int SelectSound(int index);
    // A resolution chosen while previewing: stop the preview, apply it, start again.
    void ChangeResolution(int index);
    // Makes the preview fill the window's picture area (after any change of the window's size).
    void FitPreviewToWindow();

    // The screen the window is fitted to (the primary screen unless a test sets another).
    std::function<QRect()> screenGeometry;

signals:
    // A camera start (or a preview restart) ended, or the running camera lost its signal:
    // the preview runs (CapturePreview) or not (CaptureNoSignal).
    void cameraStartFinished(int camera, int captureState);

private:
    void ProbeStep();
    void ContinueStart(int propertyCount);
    void FillResolutionMenu();
    void ForgetCamera();
    void EndStart(int captureState, const QString& reason);
    void OnPreviewStarted(int result, const QString& reason);
    void OnSignalLost(const QString& reason);
    void Changed();

    MainWindowState& state;
    QWidget& window;
    QTimer probeTimer;
    int startingCamera = -1;
    int countsTaken = 0;
    int probeWaits = 0;
};

}  // namespace mainwindow
