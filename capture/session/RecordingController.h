#pragma once
// The recordings of one camera pipeline: for each, its sound source, its writer and the
// start/stop state machine that ends in exactly one outcome (see CaptureSession's signals).
// The camera pipeline runs on across starts and stops; a recording that is being finished
// goes on beside a new one until its file is done, so two writers may overlap.
//
// Threads: everything on the UI thread except OnCameraFrame (the camera's streaming thread).
// The writers and sound sources report through queued calls, so the signals come from the
// event loop, never from inside a call made by the window.

#include "SessionResult.h"

#include "capture/core/CaptureTypes.h"

#include <gst/gst.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AviRecorder;
class CameraPipeline;
class RecordingFeed;
struct RecordingUnderWay;

class RecordingController : public QObject {
    Q_OBJECT
public:
    // `failed` hears every failure's reason (the session keeps it as its last error).
    explicit RecordingController(std::function<void(const QString&)> failed, QObject* parent = nullptr);
    // Finishes every file, however slow the disk.
    ~RecordingController() override;

    // The camera pipeline new recordings take their frames and clock from; none between
    // pipelines (EndAll first: recordings being finished need no camera).
    void SetCamera(CameraPipeline* pipeline) { camera = pipeline; }

    // Starts a recording into `fd` (a new empty file at `path`; always taken, and removed again
    // on a refusal). SessionOk, or a refusal with `reason`. Needs a running camera.
    int Start(int fd, const QString& path, const std::shared_ptr<MediaFilter>& sound, QString& reason);
    // The current recording ends at the frame of this moment. SessionNothingToDo when none.
    int Stop();
    // The current recording ends now: a device went away (`result`, `reason`).
    void EndCurrent(int result, const QString& reason);
    // The camera stops: the current recording ends at once, every finishing one closes.
    void EndAll(const QString& reason);
    // The current recording's sound source is gone (`reason`): its picture goes on, with
    // silence from here on; soundLost tells the window. A recording not yet begun ends.
    void LoseSound(const QString& reason);

    // A recording is under way or being finished.
    bool IsRecording() const;
    // A recording is under way and not yet stopped: a new one must wait.
    bool Busy() const;
    QString Path() const;
    uint64_t FramesDropped() const;
    // The current recording's sound blocks so far; false when it records no sound (or is stopped).
    bool SoundBlocks(uint64_t& blocks) const;

    // The camera's streaming thread: a frame for every recording that takes frames.
    void OnCameraFrame(GstBuffer* frame);

signals:
    void recordingStarted(int result, const QString& path, const QString& reason);
    void recordingFinished(int result, const QString& path, const QString& reason, quint64 framesWritten,
                           quint64 framesDropped, bool endedBySession, quint64 framesLostToDisk);
    void soundLost(const QString& path, const QString& reason);
    void soundIncomplete(const QString& path, qint64 missingMs);

private:
    RecordingUnderWay* Find(uint64_t id) const;
    std::unique_ptr<RecordingUnderWay> Take(uint64_t id);
    bool StartSound(RecordingUnderWay& recording, const MediaFilter& sound, QString& reason);
    // The writer, once the formats are known; false (with `reason`) when it cannot run.
    bool BeginWriting(uint64_t id, QString& reason);
    std::shared_ptr<AviRecorder> MakeWriter(RecordingUnderWay& recording, GstCaps* video, GstCaps* audio,
                                           QString& reason);
    void CancelStarting(uint64_t id, int result, const QString& reason);
    void OnWriterStarted(uint64_t id);
    void OnWriterFinished(uint64_t id, bool complete, int errorNumber, const QString& reason);
    void AnnounceNothingWritten(RecordingUnderWay& ended, bool complete, int errorNumber, const QString& reason);
    void OnSoundError(uint64_t id, const QString& reason);
    void Unfeed(const std::shared_ptr<RecordingFeed>& feed);
    void Fail(const QString& reason);

    CameraPipeline* camera = nullptr;
    std::function<void(const QString&)> failed;
    std::vector<std::unique_ptr<RecordingUnderWay>> recordings;   // the current one is last
    uint64_t serial = 0;
    uint64_t lastDropped = 0;

    mutable std::mutex feedsLock;   // guards `feeds` against the camera's streaming thread
    std::vector<std::shared_ptr<RecordingFeed>> feeds;
};
