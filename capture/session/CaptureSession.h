#pragma once
// The capture pipeline of the current camera: the camera's source feeds a tee with a preview
// branch (scaled to the picture area, delivered to the PreviewHost) and a tap that keeps the
// newest full-size frame for photos and hands frames to a running recording. A recording adds
// the chosen sound source to the pipeline and writes both streams through an AviRecorder.
//
// All calls are made on the UI thread. Errors on the pipeline's bus are brought to the UI
// thread and reported through signals; the session never touches widgets.

#include "capture/core/CaptureTypes.h"

#include <gst/gst.h>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class AviRecorder;
class PreviewHost;

// Results of the session's operations: 0 success, 1 nothing to act on, negative a failure.
enum SessionResult : int {
    SessionOk = 0,
    SessionNothingToDo = 1,
    SessionFailed = -1,         // the platform refused (element missing, state change failed)
    SessionNoCamera = -2,       // no camera stream is running
    SessionFileFailed = -3,     // the file could not be created or written
    SessionSoundFailed = -4,    // the sound source could not join
    SessionDeviceLost = -5,     // the camera or the sound source went away during the recording
};

class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(QObject* parent = nullptr);
    ~CaptureSession() override;

    // A fresh pipeline for `camera` (none: an empty pipeline); `soundSource` is what a
    // recording records unless another is given when it starts.
    int BuildGraph(CaptureDevice* camera, std::shared_ptr<MediaFilter> soundSource);
    // Ends a recording, stops the pipeline and forgets camera, sound source and host.
    void ReleaseGraph();

    // Builds the camera's branches, attaches `host` and runs the pipeline. 0 on success,
    // 1 without a pipeline, negative when the pipeline cannot be started.
    int StartPreview(PreviewHost* host);
    // Ends a recording, stops the pipeline and takes the camera out of it.
    void StopPreview();
    // Makes `host` receive the preview frames, scaled to its picture size. 1 without a pipeline.
    int AttachVideoWindow(PreviewHost* host);
    // Scales the preview to width x height from now on; false without a host or for an empty size.
    bool ResizeVideoWindow(int width, int height);

    // Starts writing `path` (which must not exist) with the sound source chosen now
    // (none: a silent file). 0 on success; on failure nothing is left running or on disk.
    int StartRecording(const QString& path, std::shared_ptr<MediaFilter> soundSource);
    int StartRecording(const QString& path) { return StartRecording(path, audioFilter); }
    // Ends the recording and completes the file; the preview goes on. 0 when the file is
    // complete, 1 when nothing was being recorded, negative when the file could not be finished.
    int StopRecording();
    bool IsRecording() const { return recorder != nullptr; }
    QString RecordingPath() const;

    // The newest full-size camera frame as RGB, scaled to `size`; false when there is none.
    bool CaptureStillFrame(QSize size, QImage& image, int timeoutMs = 400);

    // True once the camera stream failed since the preview was started.
    bool SignalLost() const { return signalLost; }
    // The pipeline's running time now (what frame capture times are measured in), or -1.
    int64_t RunningTime() const;
    // Frames the camera delivered into the pipeline since the preview was started.
    uint64_t FramesCaptured() const { return framesCaptured.load(); }
    // Frames of the current or last recording that could not be written in time.
    uint64_t FramesDroppedInRecording() const { return lastDropped.load(); }

    CaptureDevice* device = nullptr;
    std::shared_ptr<MediaFilter> videoFilter;
    std::shared_ptr<MediaFilter> audioFilter;

signals:
    // The camera stream stopped with an error (shown as no signal).
    void signalLostChanged(const QString& reason);
    // A recording ended by itself (device lost, write error); `result` as StopRecording's.
    void recordingStopped(int result, const QString& path);

private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnPreviewSample(GstElement* sink, gpointer self);
    static GstFlowReturn OnTapSample(GstElement* sink, gpointer self);
    static GstFlowReturn OnAudioSample(GstElement* sink, gpointer self);
    void HandleError(bool fromSound, const QString& reason);
    void HandleWriteFailure(AviRecorder* failed);
    int EndRecording(bool sourcesAlive);
    bool AddSoundBranch(const std::shared_ptr<MediaFilter>& soundSource);
    void RemoveSoundBranch();
    void RemoveCameraBranches();
    // Makes the preview branch deliver pictures of `size` (nothing without a running camera).
    void ScalePreviewTo(QSize size);

    GstElement* pipeline = nullptr;
    GstElement* cameraSource = nullptr;
    GstElement* previewScaleCaps = nullptr;
    GstElement* tapSink = nullptr;
    GstElement* soundBin = nullptr;
    GstElement* soundSink = nullptr;

    PreviewHost* host = nullptr;
    std::mutex frameLock;           // guards the fields below across streaming threads
    PreviewHost* deliveryHost = nullptr;
    GstSample* latestSample = nullptr;
    std::shared_ptr<AviRecorder> activeRecorder;

    std::shared_ptr<AviRecorder> recorder;  // UI thread's handle of the running recording
    std::atomic<uint64_t> framesCaptured{0};
    std::atomic<uint64_t> lastDropped{0};
    bool signalLost = false;
    std::atomic<int> previewGeneration{0};
    bool cameraRunning = false;
};
