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
#include "SoundCapture.h"

#include "capture/core/CaptureTypes.h"
#include "capture/core/OwnedFile.h"

#include <gst/gst.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

    // Starts a recording into `file` (new and empty; always taken, and removed again on a
    // refusal). Ok, or a refusal with `reason`. Needs a running camera.
    SessionResult Start(OwnedFile file, const std::shared_ptr<MediaFilter>& sound, QString& reason);
    // The current recording ends at the frame of this moment. NothingToDo when none.
    SessionResult Stop();
    // The current recording ends now: a device went away (`result`, `reason`).
    void EndCurrent(SessionResult result, const QString& reason);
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
    // How long the current recording's sound source has been silent at `nowMs` (g_get_monotonic_time
    // in ms) and the silence it is allowed before it counts as gone: a source takes longer for
    // its first block than between blocks. Nothing when it records no sound (or is stopped).
    struct SoundSilence {
        qint64 silentMs = 0;
        qint64 limitMs = 0;
    };
    std::optional<SoundSilence> SoundSilenceAt(qint64 nowMs) const;

    // The camera's streaming thread: a frame for every recording that takes frames.
    void OnCameraFrame(GstBuffer* frame);

signals:
    void recordingStarted(const RecordingStartOutcome& outcome);
    void recordingFinished(const RecordingOutcome& outcome);
    void soundLost(const QString& path, const QString& reason);

private:
    RecordingUnderWay* Find(uint64_t id) const;
    std::unique_ptr<RecordingUnderWay> Take(uint64_t id);
    SoundCapture::StartOutcome StartSound(RecordingUnderWay& recording, const MediaFilter& sound);
    // The writer, once the formats are known; false (with `reason`) when it cannot run.
    bool BeginWriting(uint64_t id, QString& reason);
    std::shared_ptr<AviRecorder> MakeWriter(RecordingUnderWay& recording, GstCaps* video, GstCaps* audio,
                                           QString& reason);
    void CancelStarting(uint64_t id, SessionResult result, const QString& reason);
    void OnWriterStarted(uint64_t id);
    void OnWriterFinished(uint64_t id, bool complete, int errorNumber, const QString& reason);
    void AnnounceNothingWritten(RecordingUnderWay& ended, bool complete, int errorNumber, const QString& reason);
    // What the file of `ended` holds and how it ended, from its writer's counts.
    RecordingOutcome OutcomeOf(const RecordingUnderWay& ended, bool complete, int errorNumber,
                               const QString& reason) const;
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
