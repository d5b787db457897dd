#pragma once
// The capture session of the current camera, the one object the main window talks to. It joins
// three parts: the camera pipeline (CameraPipeline: source, preview branch, tap), which runs
// from StartPreview to StopPreview whatever the recordings do; the recordings
// (RecordingController: sound source, writer, the start/stop state machine and its single
// outcome); and the photos (PhotoWriter: conversion and JPEG writing on a worker). It also
// watches the devices for silence.
//
// All calls are made on the UI thread and return at once: starting the preview, starting a
// recording, finishing one and taking a photo report completion through the signals below.
// Every failure carries its reason (LastError(), the signals) and is logged to
// "vistrel.session".

#include "SessionResult.h"

#include "capture/core/CaptureTypes.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class CameraPipeline;
class PhotoWriter;
class PreviewHost;
class RecordingController;


class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(QObject* parent = nullptr);
    // Waits for the recordings and photos being finished, so their files are complete when the
    // program ends.
    ~CaptureSession() override;

    // A fresh pipeline for `camera` (none: an empty pipeline); `soundSource` is what a
    // recording records unless another is given when it starts. Quick.
    int BuildGraph(CaptureDevice* camera, std::shared_ptr<MediaFilter> soundSource);
    // Ends a recording (its file is finished), stops everything and forgets camera, sound
    // source and host.
    void ReleaseGraph();

    // Starts the camera's pipeline and returns at once: SessionOk = the start is under way
    // (completion comes as previewStarted), 1 = no pipeline, negative = could not even begin
    // (reason in LastError()).
    int StartPreview(PreviewHost* host);
    // Quick; ends a running recording first (its file is finished in the background).
    void StopPreview();
    // Makes `host` receive the preview frames. 1 without a pipeline.
    int AttachVideoWindow(PreviewHost* host);
    // Frames reach the host scaled to width x height: at once with a running pipeline
    // (Applied), or from the next preview's start (Remembered); an empty size is refused.
    enum class ResizeOutcome { Applied, Remembered, EmptySize };
    ResizeOutcome ResizeVideoWindow(int width, int height);
    QSize PreviewSize() const { return previewSize; }

    // Returns at once. SessionOk = the recording is starting (completion comes as
    // recordingStarted). Negative = refused at once with the reason in LastError(); nothing is
    // left on disk then. `fd` is the new, empty file at `path`, made by the caller exclusively;
    // the session always takes it (the writer closes it; a refusal removes the file). A
    // recording that is being finished goes on beside the new one; SessionFailed while one is
    // under way and not stopped. `soundSource` is remembered for the next recording.
    int StartRecording(int fd, const QString& path, std::shared_ptr<MediaFilter> soundSource);
    // The same for a name the caller chose: created here exclusively and never through a link
    // (SessionFileExists when anything has that name).
    int StartRecording(const QString& path, std::shared_ptr<MediaFilter> soundSource);
    int StartRecording(const QString& path) { return StartRecording(path, audioFilter); }
    // Returns at once: SessionOk = finishing under way (completion comes as recordingFinished;
    // stopped before its first frame was written, the recording waits for that frame, boundedly),
    // 1 = nothing was being recorded or it is already being finished. The preview goes on.
    int StopRecording();
    // From a successful StartRecording until recordingFinished (or a failed recordingStarted),
    // of the last recording and of any still being finished.
    bool IsRecording() const;
    QString RecordingPath() const;

    // A camera frame is at hand for a photo.
    bool HasStillFrame() const;
    // Takes the newest full-size frame as a photo of `size` into `fd` (a new, empty file at
    // `path`, always taken) and returns at once: SessionOk = the photo is under way (its
    // outcome comes as photoTaken); SessionNoCamera = no frame (the file is removed).
    int TakePhoto(QSize size, int fd, const QString& path, const QByteArray& jpegEncoder);
    // The newest full-size camera frame as RGB, scaled to `size`, converted here and now;
    // false when there is none.
    bool CaptureStillFrame(QSize size, QImage& image);

    // Reason of the last failed call or failure reported by a signal.
    QString LastError() const { return lastError; }
    // True once the camera stream failed since the preview was started.
    bool SignalLost() const { return signalLost; }
    // The pipeline's running time now (what frame capture times are measured in), or -1.
    int64_t RunningTime() const;
    // Frames the cameras delivered into the session's pipelines since the session was made,
    // through every restart of the preview.
    uint64_t FramesCaptured() const;
    // Frames of the current or last recording that never reached the file (their places in
    // the file are marked, so picture and sound stay in step).
    uint64_t FramesDroppedInRecording() const;

    CaptureDevice* device = nullptr;
    std::shared_ptr<MediaFilter> videoFilter;
    std::shared_ptr<MediaFilter> audioFilter;

signals:
    // result 0: the camera runs; else there is no picture (`reason` says why).
    void previewStarted(int result, const QString& reason);
    // Every StartRecording that returned SessionOk ends in exactly one outcome, whenever the
    // stop comes: either recordingStarted with a result other than 0 (the recording never
    // began: nothing is on disk and nothing more follows; SessionNothingToDo when it was
    // stopped before its first frame reached the file), or recordingStarted(0) followed later
    // by exactly one recordingFinished.
    // result 0: the file is being written; else the recording is over and nothing is on disk.
    void recordingStarted(int result, const QString& path, const QString& reason);
    // Every recording that started ends with exactly one recordingFinished, whether stopped by
    // StopRecording, StopPreview/ReleaseGraph, or by itself (camera lost, disk full, size
    // limit, write error: `endedBySession`; a lost microphone only silences it, see soundLost). result 0 = complete file; negative =
    // why it ended early (the file still plays up to there). `framesWritten` counts the real
    // frames in the file, `framesDropped` the places marked empty for frames that were lost:
    // together they are the recording's length. `framesLostToDisk` are the dropped frames a
    // disk too slow to take them lost (the rest the camera never delivered).
    void recordingFinished(int result, const QString& path, const QString& reason, quint64 framesWritten,
                           quint64 framesDropped, bool endedBySession, quint64 framesLostToDisk);
    // The sound source of the recording at `path` went away: the recording goes on, its sound
    // silent from here (`reason` says why). Comes at most once per recording, before its end.
    void soundLost(const QString& path, const QString& reason);
    // The microphone of the recording at `path` delivered nothing for `missingMs` of it, and
    // silence stands there. Comes just before that recording's recordingFinished.
    void soundIncomplete(const QString& path, qint64 missingMs);
    // The camera stream failed (shown as no signal).
    void signalLostChanged(const QString& reason);
    // The outcome of a TakePhoto that returned SessionOk. result 0: `path` holds the photo of
    // `size`; else no file is left and `reason` says why.
    void photoTaken(int result, const QString& path, QSize size, const QString& reason);

private:
    int Fail(int result, const QString& reason);
    void HandleCameraError(int generation, const QString& reason);
    void AnnouncePreview(int generation);
    // UI thread, every half second: a camera or (while recording) a sound source that went
    // quiet without an error, as a device whose node was taken away does, is a lost device.
    void WatchDevices();

    std::unique_ptr<CameraPipeline> camera;
    std::unique_ptr<RecordingController> recordings;   // made with the camera, gone before it
    PhotoWriter* photos = nullptr;                      // a child
    uint64_t framesCapturedEarlier = 0;  // by pipelines that have ended
    PreviewHost* host = nullptr;
    QSize previewSize{640, 480};
    QString lastError;
    bool signalLost = false;
    bool cameraRunning = false;
    bool previewAnnounced = false;
    int watchedGeneration = -1;
    uint64_t watchedFrames = 0;
    uint64_t watchedSoundBlocks = 0;
    qint64 framesSeenAt = 0;     // ms on a monotonic clock
    qint64 soundSeenAt = 0;
};
