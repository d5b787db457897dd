/*
 * Builds one CameraPipeline per chosen camera and ties it to the recordings, the photos and a
 * silence watch. The pipeline's events arrive on GStreamer threads. First frames and stream errors
 * are queued onto the UI thread with the run's generation number, so news from a stopped run is
 * dropped there. Every tap frame goes straight to the recordings on the streaming thread and
 * stamps frameSeenAtMs. BuildGraph must come before StartPreview, and the camera is stopped before
 * the recordings lose it, so no frame reaches a recorder that is going away.
 */
#include "CaptureSession.h"

#include "CameraPipeline.h"
#include "PipelineParts.h"
#include "PreviewHost.h"
#include "RecordingController.h"
#include "StillConverter.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// A camera that sent frames and then none for this long is lost.
constexpr qint64 kCameraSilenceMs = 3000;

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // Registered so these outcomes can travel through queued signal connections.
    qRegisterMetaType<PreviewOutcome>();
    qRegisterMetaType<RecordingStartOutcome>();
    qRegisterMetaType<RecordingOutcome>();
    qRegisterMetaType<PhotoOutcome>();
    photos = new PhotoWriter(this);
    // Failures the recordings report on their own are stored and logged through Fail, like the
    // session's own.
    recordings = std::make_unique<RecordingController>(
        [this](const QString& reason) { Fail(SessionResult::Failed, reason); });
    connect(recordings.get(), &RecordingController::recordingStarted, this, &CaptureSession::recordingStarted);
    connect(recordings.get(), &RecordingController::recordingFinished, this, &CaptureSession::recordingFinished);
    connect(recordings.get(), &RecordingController::soundLost, this, &CaptureSession::soundLost);
    connect(photos, &PhotoWriter::photoTaken, this, &CaptureSession::photoTaken);
    // A recording that began has a sound source to watch from now on.
    connect(recordings.get(), &RecordingController::recordingStarted, this,
            [this](const RecordingStartOutcome& outcome) {
                if (outcome.result == SessionResult::Ok)
                    WatchDevices();
            });
    watch = new QTimer(this);
    watch->setSingleShot(true);
    connect(watch, &QTimer::timeout, this, &CaptureSession::WatchDevices);
}

// The order matters: the camera stops first so no new frame reaches the recordings while they
// finish their files, and the photo writer is deleted last.
CaptureSession::~CaptureSession()
{
    if (camera)
        camera->Stop();   // no frame reaches the recordings from here on
    recordings.reset();   // finishes every file
    ReleaseGraph();
    delete std::exchange(photos, nullptr);   // waits for the photos under way
}

// Returns `result` unchanged, so callers can write `return Fail(...)`.
SessionResult CaptureSession::Fail(SessionResult result, const QString& reason)
{
    lastError = reason;
    qCWarning(lcSession).noquote() << reason;
    return result;
}

SessionResult CaptureSession::BuildGraph(CaptureDevice* device)
{
    ReleaseGraph();
    CameraPipeline::Events events;
    // Called on the streaming thread; the queued call moves the announcement to the UI thread.
    events.firstFrame = [this](int generation) {
        QMetaObject::invokeMethod(this, [this, generation] { AnnouncePreview(generation); }, Qt::QueuedConnection);
    };
    events.streamError = [this](int generation, const QString& reason) {
        QMetaObject::invokeMethod(this, [this, generation, reason] { HandleCameraError(generation, reason); },
                                  Qt::QueuedConnection);
    };
    // Runs on the streaming thread for every tap frame, hence the atomic store; the recordings are
    // handed the frame without leaving that thread.
    events.frame = [this](GstBuffer* frame) {
        frameSeenAtMs.store(MonotonicNowMs(), std::memory_order_relaxed);
        recordings->OnCameraFrame(frame);
    };
    camera = std::make_unique<CameraPipeline>(std::move(events));
    if (!camera->Valid()) {
        camera.reset();
        return Fail(SessionResult::Failed, "no capture pipeline: GStreamer refused to make one");
    }
    // Applies a size that ResizeVideoWindow remembered while no pipeline existed.
    camera->SetPreviewSize(previewSize);
    recordings->SetCamera(camera.get());
    cameraDevice = device;
    // Opening reads the camera's formats and properties again; a camera that cannot be opened
    // still gets its pipeline (the preview then says why it has no picture).
    if (device && device->filter && !device->opened)
        OpenCaptureDevice(*device);
    return SessionResult::Ok;
}

void CaptureSession::ReleaseGraph()
{
    StopPreview();
    if (camera) {
        camera->Stop();   // no frame reaches the recordings from here on
        if (recordings)
            recordings->SetCamera(nullptr);
        // Keeps FramesCaptured growing across pipelines: 100 frames from an ended pipeline plus 20
        // from the current one report 120.
        framesCapturedEarlier += camera->FramesCaptured();
        camera.reset();
    }
    cameraDevice = nullptr;
    host = nullptr;
}

SessionResult CaptureSession::StartPreview(PreviewHost* previewHost)
{
    if (!camera)
        return AttachVideoWindow(previewHost);
    if (cameraRunning)
        StopPreview();
    signalLost = false;
    previewAnnounced = false;
    // Taken before anything starts, so an error or first frame still queued from the previous run
    // carries an older number and is ignored.
    const int generation = camera->NextGeneration();
    if (!cameraDevice || !cameraDevice->filter) {
        AttachVideoWindow(previewHost);
        // The outcome is sent after StartPreview returns, and only if no newer run has begun by
        // then, so callers always learn the result from previewStarted.
        QMetaObject::invokeMethod(this, [this, generation] {
            if (camera && camera->Generation() == generation)
                emit previewStarted(PreviewOutcome{SessionResult::NoCamera, lastError = "no camera is chosen"});
        }, Qt::QueuedConnection);
        return SessionResult::Ok;
    }
    GstElement* source = cameraDevice->filter->CreateSourceElement("camera");
    if (!source) {
        signalLost = true;
        return Fail(SessionResult::NoCamera, "the camera cannot be reached: it gave no source element");
    }
    host = previewHost;
    QString reason;
    const SessionResult result =
        camera->Start(source, cameraDevice ? cameraDevice->appliedCaps : SharedCaps(), previewHost, reason);
    if (result != SessionResult::Ok) {
        // Only NoCamera counts as a lost signal; Failed leaves recording possible after a later
        // start.
        signalLost = result == SessionResult::NoCamera;
        return Fail(result, reason);
    }
    cameraRunning = true;
    // The silence watch counts from here too, so the last frame of an earlier run cannot make a
    // new run look silent.
    previewBeganAtMs = MonotonicNowMs();
    return SessionResult::Ok;
}

void CaptureSession::AnnouncePreview(int generation)
{
    // Ignores a stopped or replaced run, and announces each run at most once.
    if (!camera || camera->Generation() != generation || !cameraRunning)
        return;
    if (!previewAnnounced && !signalLost) {
        previewAnnounced = true;
        qCDebug(lcSession) << "preview running";
        WatchDevices();   // the camera's silence is watched from its first frame
        emit previewStarted(PreviewOutcome{SessionResult::Ok, QString()});
    }
}

void CaptureSession::StopPreview()
{
    // Recordings end before the camera stops, so their files are finished with the frames they
    // already have.
    if (recordings)
        recordings->EndAll("the preview was stopped before the recording began");
    if (camera)
        camera->Stop();
    cameraRunning = false;
}

SessionResult CaptureSession::AttachVideoWindow(PreviewHost* previewHost)
{
    if (!camera)
        return SessionResult::NothingToDo;
    host = previewHost;
    camera->SetHost(previewHost);
    return SessionResult::Ok;
}

CaptureSession::ResizeOutcome CaptureSession::ResizeVideoWindow(int width, int height)
{
    // For example, 0 x 480 is refused and the remembered size stays as it was.
    if (width <= 0 || height <= 0)
        return ResizeOutcome::EmptySize;
    previewSize = QSize(width, height);
    if (!camera)
        return ResizeOutcome::Remembered;
    camera->SetPreviewSize(previewSize);
    return ResizeOutcome::Applied;
}

int64_t CaptureSession::RunningTime() const
{
    return camera ? camera->RunningTime() : -1;
}

uint64_t CaptureSession::FramesCaptured() const
{
    return framesCapturedEarlier + (camera ? camera->FramesCaptured() : 0);
}

uint64_t CaptureSession::FramesDroppedInRecording() const
{
    return recordings ? recordings->FramesDropped() : 0;
}

SessionResult CaptureSession::StartRecording(OwnedFile file, std::shared_ptr<MediaFilter> soundSource)
{
    const QString path = file.path();
    if (!file.valid())
        return Fail(SessionResult::FileFailed, QString("cannot record %1: the file is not open").arg(path));
    // A refusal drops `file`, which removes it.
    if (!camera || !cameraRunning || signalLost)
        return Fail(SessionResult::NoCamera, QString("cannot record %1: no camera picture").arg(path));
    // Only one recording may be under way; one that is only being finished does not make it Busy.
    if (recordings->Busy())
        return Fail(SessionResult::Failed,
                    QString("cannot record %1: %2 is still being recorded").arg(path, recordings->Path()));
    QString reason;
    const SessionResult result = recordings->Start(std::move(file), soundSource, reason);
    if (result != SessionResult::Ok)
        return Fail(result, QString("cannot record %1: %2").arg(path, reason));
    lastError.clear();
    return SessionResult::Ok;
}

SessionResult CaptureSession::StopRecording()
{
    return recordings ? recordings->Stop() : SessionResult::NothingToDo;
}

bool CaptureSession::IsRecording() const
{
    return recordings && recordings->IsRecording();
}

QString CaptureSession::RecordingPath() const
{
    return recordings ? recordings->Path() : QString();
}

// Setting signalLost makes later errors and the silence watch ignore this run.
void CaptureSession::HandleCameraError(int generation, const QString& reason)
{
    // An error of a pipeline run that has since been stopped is no longer news.
    if (!camera || generation != camera->Generation() || !cameraRunning || signalLost)
        return;
    signalLost = true;
    lastError = "the camera failed: " + reason;
    // A recording gets exactly one ending; this one ends as DeviceLost.
    recordings->EndCurrent(SessionResult::DeviceLost, lastError);
    // If the preview was never announced, the failure becomes its previewStarted, so each run
    // emits it once.
    if (!previewAnnounced) {
        previewAnnounced = true;
        emit previewStarted(PreviewOutcome{SessionResult::NoCamera, lastError});
    }
    emit signalLostChanged(reason);
}

// Sound and camera are each checked against their limit. One that is still within its limit asks
// for the next look at the first millisecond that could exceed it: 1000 ms silent of 3000 gives a
// look at now + 2001.
void CaptureSession::WatchDevices()
{
    const qint64 now = MonotonicNowMs();
    if (const auto sound = recordings->SoundSilenceAt(now)) {
        if (sound->silentMs > sound->limitMs)
            recordings->LoseSound(QString("it delivered no sound for %1 ms").arg(sound->silentMs));
        else
            WatchAgainAt(now + sound->limitMs - sound->silentMs + 1);
    }
    if (camera && cameraRunning && !signalLost && camera->FirstFrameSeen()) {
        // Silence counts from the later of the last frame and the start of this run.
        const qint64 silentMs = now - std::max(frameSeenAtMs.load(std::memory_order_relaxed), previewBeganAtMs);
        if (silentMs > kCameraSilenceMs)
            HandleCameraError(camera->Generation(), QString("it delivered no frame for %1 ms").arg(silentMs));
        else
            WatchAgainAt(now + kCameraSilenceMs - silentMs + 1);
    }
}

// A single timer serves both sources, so the earliest deadline wins.
void CaptureSession::WatchAgainAt(qint64 dueMs)
{
    const qint64 inMs = std::max<qint64>(0, dueMs - MonotonicNowMs());
    // With 500 ms left and 2000 asked for, the timer stays; with 200 asked for, it restarts at
    // 200. A past due time becomes 0.
    if (watch->isActive() && watch->remainingTime() <= inMs)
        return;
    watch->start(int(inMs));
}

bool CaptureSession::HasStillFrame() const
{
    // The reference taken by LatestSample is released at once; only its presence matters.
    return camera && OwnedSample(camera->LatestSample()) != nullptr;
}

SessionResult CaptureSession::TakePhoto(QSize size, OwnedFile file, const QByteArray& jpegEncoder)
{
    // An invalid or empty size falls back to 1024 x 768.
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    OwnedSample sample = camera ? camera->LatestSample() : OwnedSample();
    if (!sample)
        return Fail(SessionResult::NoCamera, "no camera frame for a photo");   // dropping `file` removes it
    // Converting, encoding and writing happen on the photo worker: neither the window nor the
    // preview nor a recording waits for the photo.
    photos->Take(std::move(sample), size, std::move(file), jpegEncoder);
    // Ok here only means the photo was handed over; its outcome comes as photoTaken.
    return SessionResult::Ok;
}
