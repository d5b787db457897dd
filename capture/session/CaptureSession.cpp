#include "CaptureSession.h"

#include "CameraPipeline.h"
#include "PipelineParts.h"
#include "PreviewHost.h"
#include "RecordingController.h"
#include "StillConverter.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <QFile>
#include <QTimer>

#include <chrono>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A camera that sent frames and then none for this long is lost; so is, while recording, a
// sound source silent for this long (sound comes in blocks of some 10 to 100 ms), once it has
// delivered its first block: Bluetooth and USB microphones take most of a second to open.
constexpr int kWatchIntervalMs = 500;
constexpr qint64 kCameraSilenceMs = 3000;
constexpr qint64 kSoundSilenceMs = 1000;
constexpr qint64 kSoundStartMs = 3000;

qint64 MonotonicNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    photos = new PhotoWriter(this);
    recordings = std::make_unique<RecordingController>([this](const QString& reason) { Fail(SessionFailed, reason); });
    connect(recordings.get(), &RecordingController::recordingStarted, this, &CaptureSession::recordingStarted);
    connect(recordings.get(), &RecordingController::recordingFinished, this, &CaptureSession::recordingFinished);
    connect(recordings.get(), &RecordingController::soundLost, this, &CaptureSession::soundLost);
    connect(recordings.get(), &RecordingController::soundIncomplete, this, &CaptureSession::soundIncomplete);
    connect(photos, &PhotoWriter::photoTaken, this, &CaptureSession::photoTaken);
    auto* watch = new QTimer(this);
    watch->setInterval(kWatchIntervalMs);
    connect(watch, &QTimer::timeout, this, &CaptureSession::WatchDevices);
    watch->start();
}

CaptureSession::~CaptureSession()
{
    if (camera)
        camera->Stop();   // no frame reaches the recordings from here on
    recordings.reset();   // finishes every file
    ReleaseGraph();
    delete std::exchange(photos, nullptr);   // waits for the photos under way
}

int CaptureSession::Fail(int result, const QString& reason)
{
    lastError = reason;
    qCWarning(lcSession).noquote() << reason;
    return result;
}

int CaptureSession::BuildGraph(CaptureDevice* cameraDevice, std::shared_ptr<MediaFilter> soundSource)
{
    ReleaseGraph();
    CameraPipeline::Events events;
    events.firstFrame = [this](int generation) {
        QMetaObject::invokeMethod(this, [this, generation] { AnnouncePreview(generation); }, Qt::QueuedConnection);
    };
    events.streamError = [this](int generation, const QString& reason) {
        QMetaObject::invokeMethod(this, [this, generation, reason] { HandleCameraError(generation, reason); },
                                  Qt::QueuedConnection);
    };
    events.frame = [this](GstBuffer* frame) { recordings->OnCameraFrame(frame); };
    camera = std::make_unique<CameraPipeline>(std::move(events));
    if (!camera->Valid()) {
        camera.reset();
        return Fail(SessionFailed, "no capture pipeline: GStreamer refused to make one");
    }
    camera->SetPreviewSize(previewSize);
    recordings->SetCamera(camera.get());
    device = cameraDevice;
    videoFilter = cameraDevice ? cameraDevice->filter : nullptr;
    audioFilter = std::move(soundSource);
    // Opening reads the camera's formats and properties again; a camera that cannot be opened
    // still gets its pipeline (the preview then says why it has no picture).
    if (cameraDevice && cameraDevice->filter && !cameraDevice->opened)
        OpenCaptureDevice(*cameraDevice);
    return SessionOk;
}

void CaptureSession::ReleaseGraph()
{
    StopPreview();
    if (camera) {
        camera->Stop();   // no frame reaches the recordings from here on
        if (recordings)
            recordings->SetCamera(nullptr);
        framesCapturedEarlier += camera->FramesCaptured();
        camera.reset();
    }
    device = nullptr;
    videoFilter.reset();
    audioFilter.reset();
    host = nullptr;
}

int CaptureSession::StartPreview(PreviewHost* previewHost)
{
    if (!camera)
        return AttachVideoWindow(previewHost);
    if (cameraRunning)
        StopPreview();
    signalLost = false;
    previewAnnounced = false;
    const int generation = camera->NextGeneration();
    if (!videoFilter) {
        AttachVideoWindow(previewHost);
        QMetaObject::invokeMethod(this, [this, generation] {
            if (camera && camera->Generation() == generation)
                emit previewStarted(SessionNoCamera, lastError = "no camera is chosen");
        }, Qt::QueuedConnection);
        return SessionOk;
    }
    GstElement* source = videoFilter->CreateSourceElement("camera");
    if (!source) {
        signalLost = true;
        return Fail(SessionNoCamera, "the camera cannot be reached: it gave no source element");
    }
    host = previewHost;
    QString reason;
    const int result = camera->Start(source, device ? device->appliedCaps : SharedCaps(), previewHost, reason);
    if (result != SessionOk) {
        signalLost = result == SessionNoCamera;
        return Fail(result, reason);
    }
    cameraRunning = true;
    return SessionOk;
}

void CaptureSession::AnnouncePreview(int generation)
{
    if (!camera || camera->Generation() != generation || !cameraRunning)
        return;
    if (!previewAnnounced && !signalLost) {
        previewAnnounced = true;
        qCDebug(lcSession) << "preview running";
        emit previewStarted(SessionOk, QString());
    }
}

void CaptureSession::StopPreview()
{
    if (recordings)
        recordings->EndAll("the preview was stopped before the recording began");
    if (camera)
        camera->Stop();
    cameraRunning = false;
}

int CaptureSession::AttachVideoWindow(PreviewHost* previewHost)
{
    if (!camera)
        return SessionNothingToDo;
    host = previewHost;
    camera->SetHost(previewHost);
    return SessionOk;
}

CaptureSession::ResizeOutcome CaptureSession::ResizeVideoWindow(int width, int height)
{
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

int CaptureSession::StartRecording(const QString& path, std::shared_ptr<MediaFilter> soundSource)
{
    if (path.isEmpty()) {
        audioFilter = soundSource;
        return Fail(SessionFileFailed, "cannot record: no file name");
    }
    // Never an existing file, never through a link.
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
    if (fd < 0) {
        const int errorNumber = errno;
        audioFilter = soundSource;
        return Fail(ResultOfErrno(errorNumber),
                    QString("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errorNumber))));
    }
    return StartRecording(fd, path, std::move(soundSource));
}

int CaptureSession::StartRecording(int fd, const QString& path, std::shared_ptr<MediaFilter> soundSource)
{
    audioFilter = soundSource;
    auto refuse = [&](int result, const QString& reason) {
        close(fd);
        unlink(QFile::encodeName(path).constData());
        return Fail(result, QString("cannot record %1: %2").arg(path, reason));
    };
    if (!camera || !cameraRunning || signalLost)
        return refuse(SessionNoCamera, "no camera picture");
    if (recordings->Busy())
        return refuse(SessionFailed, recordings->Path() + " is still being recorded");
    QString reason;
    const int result = recordings->Start(fd, path, soundSource, reason);   // takes the file
    if (result != SessionOk)
        return Fail(result, QString("cannot record %1: %2").arg(path, reason));
    lastError.clear();
    return SessionOk;
}

int CaptureSession::StopRecording()
{
    return recordings ? recordings->Stop() : SessionNothingToDo;
}

bool CaptureSession::IsRecording() const
{
    return recordings && recordings->IsRecording();
}

QString CaptureSession::RecordingPath() const
{
    return recordings ? recordings->Path() : QString();
}

void CaptureSession::HandleCameraError(int generation, const QString& reason)
{
    // An error of a pipeline run that has since been stopped is no longer news.
    if (!camera || generation != camera->Generation() || !cameraRunning || signalLost)
        return;
    signalLost = true;
    lastError = "the camera failed: " + reason;
    recordings->EndCurrent(SessionDeviceLost, lastError);
    if (!previewAnnounced) {
        previewAnnounced = true;
        emit previewStarted(SessionNoCamera, lastError);
    }
    emit signalLostChanged(reason);
}

void CaptureSession::WatchDevices()
{
    if (!camera)
        return;
    const qint64 now = MonotonicNowMs();
    const int generation = camera->Generation();
    const uint64_t frames = camera->FramesCaptured();
    uint64_t blocks = 0;
    const bool soundRecorded = recordings->SoundBlocks(blocks);
    if (generation != watchedGeneration || frames != watchedFrames)
        framesSeenAt = now;
    if (generation != watchedGeneration || blocks != watchedSoundBlocks || !soundRecorded)
        soundSeenAt = now;
    watchedGeneration = generation;
    watchedFrames = frames;
    watchedSoundBlocks = blocks;
    const qint64 soundLimit = blocks == 0 ? kSoundStartMs : kSoundSilenceMs;
    if (soundRecorded && now - soundSeenAt > soundLimit) {
        recordings->LoseSound(QString("it delivered no sound for %1 ms").arg(now - soundSeenAt));
        soundSeenAt = now;
    }
    if (cameraRunning && !signalLost && camera->FirstFrameSeen() && now - framesSeenAt > kCameraSilenceMs)
        HandleCameraError(generation, QString("it delivered no frame for %1 ms").arg(now - framesSeenAt));
}

bool CaptureSession::HasStillFrame() const
{
    return camera && OwnedSample(camera->LatestSample()) != nullptr;
}

int CaptureSession::TakePhoto(QSize size, int fd, const QString& path, const QByteArray& jpegEncoder)
{
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    OwnedSample sample = camera ? camera->LatestSample() : OwnedSample();
    if (!sample) {
        close(fd);
        unlink(QFile::encodeName(path).constData());
        return Fail(SessionNoCamera, "no camera frame for a photo");
    }
    // Converting, encoding and writing happen on the photo worker: neither the window nor the
    // preview nor a recording waits for the photo.
    photos->Take(std::move(sample), size, fd, path, jpegEncoder);
    return SessionOk;
}

bool CaptureSession::CaptureStillFrame(QSize size, QImage& image)
{
    image = QImage();
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    OwnedSample sample = camera ? camera->LatestSample() : OwnedSample();
    if (!sample) {
        lastError = "no camera frame for a photo";
        return false;
    }
    image = StillFromSample(sample.get(), size);
    return !image.isNull();
}
