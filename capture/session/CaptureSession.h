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
#include "capture/core/OwnedFile.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class CameraPipeline;
class PhotoWriter;
class PreviewHost;
class QTimer;
class RecordingController;


class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(QObject* parent = nullptr);
    // Waits for the recordings and photos being finished, so their files are complete when the
    // program ends.
    ~CaptureSession() override;

    // A fresh pipeline for `camera` (none: an empty pipeline). Quick.
    SessionResult BuildGraph(CaptureDevice* camera);
    // Ends a recording (its file is finished), stops everything and forgets camera and host.
    void ReleaseGraph();

    // Starts the camera's pipeline and returns at once: Ok = the start is under way
    // (completion comes as previewStarted), NothingToDo = no pipeline, a failure = could not
    // even begin (reason in LastError()).
    SessionResult StartPreview(PreviewHost* host);
    // Quick; ends a running recording first (its file is finished in the background).
    void StopPreview();
    // Makes `host` receive the preview frames. NothingToDo without a pipeline.
    SessionResult AttachVideoWindow(PreviewHost* host);
    // Frames reach the host scaled to width x height: at once with a running pipeline
    // (Applied), or from the next preview's start (Remembered); an empty size is refused.
    enum class ResizeOutcome { Applied, Remembered, EmptySize };
    ResizeOutcome ResizeVideoWindow(int width, int height);
    QSize PreviewSize() const { return previewSize; }

    // Returns at once. Ok = the recording is starting (completion comes as recordingStarted).
    // A failure = refused at once with the reason in LastError(); nothing is left on disk then.
    // `file` is new and empty, made by the caller exclusively; the session always takes it (the
    // writer keeps it once a frame is in it; a refusal removes it). A recording that is being
    // finished goes on beside the new one; Failed while one is under way and not stopped.
    // `soundSource` (none: no sound) is recorded with the picture.
    SessionResult StartRecording(OwnedFile file, std::shared_ptr<MediaFilter> soundSource);
    // Returns at once: Ok = finishing under way (completion comes as recordingFinished; stopped
    // before its first frame was written, the recording waits for that frame, boundedly),
    // NothingToDo = nothing was being recorded or it is already being finished. The preview
    // goes on.
    SessionResult StopRecording();
    // From a successful StartRecording until recordingFinished (or a failed recordingStarted),
    // of the last recording and of any still being finished.
    bool IsRecording() const;
    QString RecordingPath() const;

    // A camera frame is at hand for a photo.
    bool HasStillFrame() const;
    // Takes the newest full-size frame as a photo of `size` into `file` (new and empty, always
    // taken; kept only once the photo is complete) and returns at once: Ok = the photo is under
    // way (its outcome comes as photoTaken); NoCamera = no frame (the file is removed).
    SessionResult TakePhoto(QSize size, OwnedFile file, const QByteArray& jpegEncoder);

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

signals:
    // Ok: the camera runs; else there is no picture (`reason` says why).
    void previewStarted(const PreviewOutcome& outcome);
    // Every StartRecording that returned Ok ends in exactly one outcome, whenever the stop
    // comes: either recordingStarted with a result other than Ok (the recording never began:
    // nothing is on disk and nothing more follows; NothingToDo when it was stopped before its
    // first frame reached the file), or recordingStarted(Ok) followed later by exactly one
    // recordingFinished.
    void recordingStarted(const RecordingStartOutcome& outcome);
    // Every recording that started ends with exactly one recordingFinished, whether stopped by
    // StopRecording, StopPreview/ReleaseGraph, or by itself (camera lost, disk full, size
    // limit, write error: `endedBySession`; a lost microphone only silences it, see
    // soundLost). A result other than Ok says why it ended early (the file still plays up to
    // there); the outcome also tells what of the picture and the sound is missing.
    void recordingFinished(const RecordingOutcome& outcome);
    // The sound source of the recording at `path` went away: the recording goes on, its sound
    // silent from here (`reason` says why). Comes at most once per recording, before its end.
    void soundLost(const QString& path, const QString& reason);
    // The camera stream failed (shown as no signal).
    void signalLostChanged(const QString& reason);
    // The outcome of a TakePhoto that returned Ok.
    void photoTaken(const PhotoOutcome& outcome);

private:
    SessionResult Fail(SessionResult result, const QString& reason);
    void HandleCameraError(int generation, const QString& reason);
    void AnnouncePreview(int generation);
    // A camera or (while recording) a sound source that went quiet without an error, as a
    // device whose node was taken away does, is a lost device. The watch sleeps until the
    // earliest moment one of them could have been quiet too long, and looks again then.
    void WatchDevices();
    // Makes the watch look again at `dueMs` (MonotonicNowMs) unless it looks earlier already.
    void WatchAgainAt(qint64 dueMs);

    std::unique_ptr<CameraPipeline> camera;
    std::unique_ptr<RecordingController> recordings;   // made with the camera, gone before it
    PhotoWriter* photos = nullptr;                      // a child
    CaptureDevice* cameraDevice = nullptr;              // what `camera` shows; none: no camera chosen
    uint64_t framesCapturedEarlier = 0;  // by pipelines that have ended
    PreviewHost* host = nullptr;
    QSize previewSize{640, 480};
    QString lastError;
    bool signalLost = false;
    bool cameraRunning = false;
    bool previewAnnounced = false;
    // The camera's newest frame (MonotonicNowMs; written on its streaming thread), and when its
    // preview run began: a run's silence counts from the later of the two.
    std::atomic<qint64> frameSeenAtMs{0};
    qint64 previewBeganAtMs = 0;
    QTimer* watch = nullptr;   // a child; single shot
};
