#include "RecordingController.h"

#include "AviRecorder.h"
#include "CameraPipeline.h"
#include "PipelineParts.h"
#include "RecordingFeed.h"
#include "RecordingsAtExit.h"
#include "SoundCapture.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/OwnedFile.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include <unistd.h>

namespace {

// How long a starting recording waits for the formats of picture and sound.
constexpr int kNegotiationWaitMs = 3000;
// How long a stop waits for the frame that reaches the stop time (and, before the first
// frame is in the file, for the first frame) before it ends the streams with what it has.
constexpr int kStopWaitMs = 1000;
constexpr int kFirstFrameWaitMs = 2000;
// Silence standing in for missing sound is told from this much on (less is a sound server's
// hiccup at the start or the stop, not a loss a listener notices).
constexpr qint64 kToldSoundMissingMs = 200;
// A sound source silent this long while recording is gone (sound comes in blocks of some 10 to
// 100 ms), once it has delivered its first block: Bluetooth and USB microphones take most of a
// second to open.
constexpr qint64 kSoundSilenceMs = 1000;
constexpr qint64 kSoundStartMs = 3000;

}  // namespace

// Where a recording is between its start and its one outcome.
enum class RecordingPhase {
    Running,          // writing (or waiting for its first frame), not asked to end
    Stopping,         // asked to end by a stop or by the camera's end: its file is being finished
    EndedBySession,   // ended by itself, a device went away (endResult, endReason): being finished
};

// One recording, from its start until its one outcome is announced.
struct RecordingUnderWay {
    uint64_t id = 0;
    QString path;
    OwnedFile file;                         // until the writer takes it; removed unless written
    std::shared_ptr<RecordingFeed> feed;
    std::unique_ptr<SoundCapture> sound;
    std::shared_ptr<AviRecorder> writer;
    GstClockTime startTime = 0;
    bool withSound = false;
    RecordingPhase phase = RecordingPhase::Running;
    // recordingStarted(Ok) was announced: the writer's first frame and a stop come in either
    // order, so this is apart from the phase.
    bool startAnnounced = false;
    bool soundLost = false;                 // its sound source went away; the window was told
    // The sound source's last block, or the writer's start before the first (g_get_monotonic_time
    // in ms); written on the sound's streaming thread.
    std::shared_ptr<std::atomic<qint64>> soundSeenAtMs = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<bool>> soundBlockSeen = std::make_shared<std::atomic<bool>>(false);
    SessionResult endResult = SessionResult::Ok;
    QString endReason;
};

RecordingController::RecordingController(std::function<void(const QString&)> onFailure, QObject* parent)
    : QObject(parent), failed(std::move(onFailure))
{
}

RecordingController::~RecordingController()
{
    {
        std::lock_guard guard(feedsLock);
        feeds.clear();
    }
    for (auto& recording : recordings) {
        if (recording->feed)
            recording->feed->Close();
        recording->sound.reset();
        if (!recording->writer)
            continue;
        recording->writer->CloseStreams();
        // The program is ending: the file is finished, however slow the disk.
        while (!recording->writer->WaitFinished(std::chrono::seconds(1)))
            qCInfo(lcSession) << "still finishing" << recording->writer->path();
        recording->writer->Teardown();
    }
}

void RecordingController::Fail(const QString& reason)
{
    if (failed)
        failed(reason);
}

RecordingUnderWay* RecordingController::Find(uint64_t id) const
{
    for (const auto& recording : recordings)
        if (recording->id == id)
            return recording.get();
    return nullptr;
}

std::unique_ptr<RecordingUnderWay> RecordingController::Take(uint64_t id)
{
    auto it = std::find_if(recordings.begin(), recordings.end(), [id](const auto& r) { return r->id == id; });
    if (it == recordings.end())
        return nullptr;
    std::unique_ptr<RecordingUnderWay> taken = std::move(*it);
    recordings.erase(it);
    if (taken->feed)
        Unfeed(taken->feed);
    taken->sound.reset();
    return taken;
}

void RecordingController::Unfeed(const std::shared_ptr<RecordingFeed>& feed)
{
    {
        std::lock_guard guard(feedsLock);
        feeds.erase(std::remove(feeds.begin(), feeds.end(), feed), feeds.end());
    }
    feed->Close();
}

bool RecordingController::IsRecording() const
{
    return !recordings.empty();
}

bool RecordingController::Busy() const
{
    return !recordings.empty() && recordings.back()->phase == RecordingPhase::Running;
}

QString RecordingController::Path() const
{
    return recordings.empty() ? QString() : recordings.back()->path;
}

uint64_t RecordingController::FramesDropped() const
{
    return !recordings.empty() && recordings.back()->writer ? recordings.back()->writer->framesDropped()
                                                             : lastDropped;
}

std::optional<RecordingController::SoundSilence> RecordingController::SoundSilenceAt(qint64 nowMs) const
{
    if (!Busy() || !recordings.back()->sound || !recordings.back()->writer)
        return std::nullopt;
    const RecordingUnderWay& recording = *recordings.back();
    return SoundSilence{nowMs - recording.soundSeenAtMs->load(),
                        recording.soundBlockSeen->load() ? kSoundSilenceMs : kSoundStartMs};
}

void RecordingController::OnCameraFrame(GstBuffer* frame)
{
    // Pushed outside the lock: the UI thread never waits for a frame's copy. A feed closed
    // meanwhile takes nothing more.
    std::vector<std::shared_ptr<RecordingFeed>> targets;
    {
        std::lock_guard guard(feedsLock);
        targets = feeds;
    }
    for (const auto& feed : targets)
        feed->PushVideo(frame);
}

SessionResult RecordingController::Start(OwnedFile file, const std::shared_ptr<MediaFilter>& sound,
                                         QString& reason)
{
    auto recording = std::make_unique<RecordingUnderWay>();
    recording->id = ++serial;
    recording->path = file.path();
    recording->file = std::move(file);
    const QString path = recording->path;
    recording->withSound = sound != nullptr;
    recording->startTime = GstClockTime(std::max<int64_t>(0, (camera ? camera->RunningTime() : -1)));
    const uint64_t id = recording->id;
    // The writer needs the negotiated formats: usually known already, else the next frame or
    // block of sound brings them; what comes meanwhile waits in the feed.
    recording->feed = std::make_shared<RecordingFeed>(recording->startTime, [this, id] {
        QMetaObject::invokeMethod(this, [this, id] {
            QString why;
            if (!BeginWriting(id, why))
                CancelStarting(id, SessionResult::Failed, why);
        }, Qt::QueuedConnection);
    });
    if (sound) {
        if (const SoundCapture::StartOutcome started = StartSound(*recording, *sound); !started.Running()) {
            reason = started.reason;
            return SessionResult::SoundFailed;   // the recording's end removes the file
        }
    }
    {
        std::lock_guard guard(feedsLock);
        feeds.push_back(recording->feed);
    }
    recordings.push_back(std::move(recording));
    lastDropped = 0;
    qCDebug(lcSession) << "recording" << path << (sound ? "with sound" : "without sound");
    if (!BeginWriting(id, reason)) {
        Take(id);   // closes and removes the file
        return SessionResult::Failed;
    }
    QTimer::singleShot(kNegotiationWaitMs, this, [this, id] {
        RecordingUnderWay* r = Find(id);
        if (r && !r->writer)
            CancelStarting(id, r->withSound ? SessionResult::SoundFailed : SessionResult::NoCamera,
                           r->withSound ? "the sound source delivered nothing" : "the camera delivered no picture");
    });
    return SessionResult::Ok;
}

SoundCapture::StartOutcome RecordingController::StartSound(RecordingUnderWay& recording, const MediaFilter& source)
{
    const uint64_t id = recording.id;
    std::weak_ptr<RecordingFeed> feed = recording.feed;
    SoundCapture::Events events;
    events.block = [feed, seenAt = recording.soundSeenAtMs, seen = recording.soundBlockSeen](GstBuffer* block) {
        seenAt->store(MonotonicNowMs());
        seen->store(true);
        if (auto target = feed.lock())
            target->PushAudio(block);
    };
    events.error = [this, id](const QString& why) {
        QMetaObject::invokeMethod(this, [this, id, why] { OnSoundError(id, why); }, Qt::QueuedConnection);
    };
    recording.sound = std::make_unique<SoundCapture>(std::move(events));
    if (!camera)
        return {SoundCapture::StartOutcome::Result::NoCameraClock, QStringLiteral("no camera pipeline")};
    return recording.sound->Start(source, camera->Pipeline());
}

bool RecordingController::BeginWriting(uint64_t id, QString& reason)
{
    RecordingUnderWay* recording = Find(id);
    if (!recording || recording->writer || !recording->file.valid())
        return true;
    OwnedCaps videoCaps = camera ? camera->FrameCaps() : OwnedCaps();
    OwnedCaps audioCaps = recording->sound ? recording->sound->Caps() : OwnedCaps();
    if (!videoCaps || (recording->withSound && !audioCaps)) {
        recording->feed->Want();   // the next buffer calls again
        return true;
    }
    std::shared_ptr<AviRecorder> writer = MakeWriter(*recording, videoCaps.get(), audioCaps.get(), reason);
    if (!writer)
        return false;
    recording->writer = writer;
    if (!recording->soundBlockSeen->load())
        recording->soundSeenAtMs->store(MonotonicNowMs());   // its silence counts from here
    NoteRunningRecording(writer);
    recording->feed->Attach(writer);
    return true;
}

std::shared_ptr<AviRecorder> RecordingController::MakeWriter(RecordingUnderWay& recording, GstCaps* video,
                                                            GstCaps* audio, QString& reason)
{
    const uint64_t id = recording.id;
    auto writer = std::make_shared<AviRecorder>();
    AviRecorder::Callbacks callbacks;
    callbacks.started = [this, id] {
        QMetaObject::invokeMethod(this, [this, id] { OnWriterStarted(id); }, Qt::QueuedConnection);
    };
    callbacks.finished = [this, id](const AviRecorder::Outcome& outcome) {
        QMetaObject::invokeMethod(this, [this, id, outcome] {
            OnWriterFinished(id, outcome.complete, outcome.errorNumber, outcome.reason);
        }, Qt::QueuedConnection);
    };
    // The writer owns the file from here: it keeps it once a frame reached it, else removes it.
    const WriterStartOutcome start =
        writer->Start(std::move(recording.file), video, audio, recording.startTime, std::move(callbacks));
    if (!start.Writing()) {
        reason = start.reason;
        writer->Teardown();
        return nullptr;
    }
    return writer;
}

void RecordingController::CancelStarting(uint64_t id, SessionResult result, const QString& reason)
{
    std::unique_ptr<RecordingUnderWay> ended = Take(id);
    if (!ended)
        return;
    if (result != SessionResult::NothingToDo)
        Fail(QString("recording %1 did not start: %2").arg(ended->path, reason));
    const RecordingStartOutcome outcome{result, ended->path, reason};
    ended.reset();   // closes and removes the file
    // Announced from the event loop: the caller of a stop is not re-entered by its handlers.
    QMetaObject::invokeMethod(this, [this, outcome] { emit recordingStarted(outcome); }, Qt::QueuedConnection);
}

void RecordingController::OnWriterStarted(uint64_t id)
{
    RecordingUnderWay* recording = Find(id);
    if (!recording || recording->startAnnounced)
        return;
    recording->startAnnounced = true;
    emit recordingStarted(RecordingStartOutcome{SessionResult::Ok, recording->path, QString()});
}

SessionResult RecordingController::Stop()
{
    if (!Busy())
        return SessionResult::NothingToDo;
    RecordingUnderWay& recording = *recordings.back();
    if (!recording.writer) {
        CancelStarting(recording.id, SessionResult::NothingToDo, "stopped before the first frame");
        return SessionResult::Ok;
    }
    recording.phase = RecordingPhase::Stopping;
    const int64_t now = (camera ? camera->RunningTime() : -1);
    recording.writer->RequestStop(now >= 0 ? GstClockTime(now) : 0);
    qCDebug(lcSession).noquote() << "stopping" << recording.path << "after"
                                 << QString::number(double(now - int64_t(recording.startTime)) / GST_SECOND, 'f', 3)
                                 << "s";
    // Frames captured before the stop still arrive; a camera that went quiet does not hold it up.
    const uint64_t id = recording.id;
    QTimer::singleShot(recording.startAnnounced ? kStopWaitMs : kFirstFrameWaitMs, this, [this, id] {
        if (RecordingUnderWay* r = Find(id); r && r->writer)
            r->writer->CloseStreams();
    });
    return SessionResult::Ok;
}

void RecordingController::EndCurrent(SessionResult result, const QString& reason)
{
    if (!Busy())
        return;
    RecordingUnderWay& recording = *recordings.back();
    if (!recording.writer) {
        CancelStarting(recording.id, result, reason);
        return;
    }
    recording.endResult = result;
    recording.endReason = reason;
    recording.phase = RecordingPhase::EndedBySession;
    recording.writer->CloseStreams();
}

void RecordingController::EndAll(const QString& reason)
{
    if (Busy() && !recordings.back()->writer)
        CancelStarting(recordings.back()->id, SessionResult::NoCamera, reason);
    for (auto& recording : recordings) {
        if (recording->phase == RecordingPhase::Running)
            recording->phase = RecordingPhase::Stopping;
        if (recording->writer)
            recording->writer->CloseStreams();
    }
}

void RecordingController::OnSoundError(uint64_t id, const QString& reason)
{
    RecordingUnderWay* recording = Find(id);
    if (!recording || !recording->sound)
        return;
    const QString why = "the sound source failed: " + reason;
    if (!recording->writer) {
        CancelStarting(id, SessionResult::DeviceLost, why);
        return;
    }
    // The picture goes on: what the camera sees is still recorded, with silence from here.
    qCWarning(lcSession).noquote() << why << "- recording" << recording->path << "goes on with silence";
    recording->sound.reset();
    recording->soundLost = true;
    recording->writer->EndSound();
    if (recording->phase == RecordingPhase::Running)
        emit soundLost(recording->path, why);
}

void RecordingController::LoseSound(const QString& reason)
{
    if (Busy())
        OnSoundError(recordings.back()->id, reason);
}

void RecordingController::OnWriterFinished(uint64_t id, bool complete, int errorNumber, const QString& reason)
{
    std::unique_ptr<RecordingUnderWay> ended = Take(id);
    if (!ended)
        return;
    std::shared_ptr<AviRecorder> writer = ended->writer;
    writer->Teardown();
    lastDropped = writer->framesDropped();
    if (!ended->startAnnounced || writer->framesWritten() == 0) {
        AnnounceNothingWritten(*ended, complete, errorNumber, reason);
        return;
    }
    const RecordingOutcome outcome = OutcomeOf(*ended, complete, errorNumber, reason);
    if (outcome.result != SessionResult::Ok)
        Fail(QString("recording %1 ended early: %2").arg(outcome.path, outcome.reason));
    if (outcome.FramesMissing() > 0)
        qCWarning(lcSession).noquote()
            << QString("%1 of %2 frames of %3 are missing (%4 of them because the disk could not take them in "
                       "time); their places hold the frame before")
                   .arg(outcome.FramesMissing()).arg(outcome.FrameSlots()).arg(outcome.path)
                   .arg(outcome.framesLostToDisk);
    if (outcome.soundMissingMs > 0)
        qCWarning(lcSession).noquote() << "the sound source of" << outcome.path << "delivered nothing for"
                                       << outcome.soundMissingMs << "ms of the recording: silence there";
    emit recordingFinished(outcome);
}

RecordingOutcome RecordingController::OutcomeOf(const RecordingUnderWay& ended, bool complete, int errorNumber,
                                                const QString& reason) const
{
    const AviRecorder& writer = *ended.writer;
    RecordingOutcome outcome;
    outcome.path = ended.path;
    outcome.result = ended.endResult;
    outcome.reason = ended.endReason;
    outcome.endedBySession = ended.phase == RecordingPhase::EndedBySession;
    if (!complete) {
        outcome.result = ResultOfErrno(errorNumber);
        outcome.reason = reason;
        outcome.endedBySession = ended.phase == RecordingPhase::Running;
    }
    outcome.framesWritten = writer.framesWritten();
    const uint64_t dropped = writer.framesDropped();
    outcome.framesLostToDisk = std::min<uint64_t>(writer.framesLostToDisk(), dropped);
    outcome.framesNotDelivered = dropped - outcome.framesLostToDisk;
    // Silence that stood in for sound a working microphone did not deliver is told with the end.
    const qint64 missingMs = writer.soundMissing().count();
    if (!ended.soundLost && missingMs >= kToldSoundMissingMs)
        outcome.soundMissingMs = missingMs;
    return outcome;
}

void RecordingController::AnnounceNothingWritten(RecordingUnderWay& ended, bool complete, int errorNumber,
                                                 const QString& reason)
{
    // Nothing of the picture reached the file: no file at all rather than an empty one, and
    // the start is answered as one that did not happen, with the reason it ended for (the
    // writer removed its file).
    RecordingStartOutcome outcome{complete ? SessionResult::NothingToDo : ResultOfErrno(errorNumber), ended.path,
                                  complete ? QString("stopped before the first frame") : reason};
    if (complete && ended.endResult != SessionResult::Ok) {
        outcome.result = ended.endResult;
        outcome.reason = ended.endReason;
    }
    if (outcome.result != SessionResult::NothingToDo)
        Fail(QString("recording %1 did not start: %2").arg(ended.path, outcome.reason));
    emit recordingStarted(outcome);
}
