#include "AviRecorder.h"

#include "AviSeal.h"
#include "BatchedFileWriter.h"
#include "RecordingTimeline.h"

#include "capture/core/CaptureLog.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Bytes the muxer may have handed to the file writer that are not on disk yet: enough for
// writes large enough for any disk, while what waits beyond it waits as frames, which can be
// left out when the disk falls behind.
constexpr size_t kMaxUnwrittenBytes = 16u * 1024 * 1024;
constexpr guint64 kMaxQueuedVideoBytes = 256ull * 1024 * 1024;
constexpr guint64 kMinQueuedVideoBytes = 1ull * 1024 * 1024;

// What waits for the disk may take it this long to write.
constexpr double kWaitingSeconds = 2.0;

// Frames and the writer's runs are megabytes each, allocated and freed on several threads at
// the camera's rate. Left to the allocator's moving threshold they come from its heaps, which
// keep what was freed in pieces (a recording onto a slow disk grew the process by 150 MiB);
// mapped on their own they go back to the system as soon as they are freed.
void MapLargeBuffersOnTheirOwn()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

// The writer: both streams into the muxer, whose output the recorder writes itself.
constexpr const char* kWriterDescription =
    "appsrc name=video format=time is-live=true block=false max-bytes=0 ! mux.video_0 "
    "avimux name=mux bigfile=true ! fakesink name=file sync=false async=false";
constexpr const char* kWriterSoundDescription =
    " appsrc name=audio format=time is-live=true block=false max-bytes=0 ! mux.audio_0";

QString ErrnoText(int errorNumber)
{
    return QString::fromLocal8Bit(strerror(errorNumber));
}

}  // namespace

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder()
{
    Teardown();
}

WriterStartOutcome AviRecorder::Start(OwnedFile target, GstCaps* videoCaps, GstCaps* audioCaps,
                                      GstClockTime startTime, Callbacks handlers)
{
    filePath = target.path();
    output = std::move(target);
    if (pipeline || !output.valid() || !videoCaps || gst_caps_is_empty(videoCaps))
        return WriterStartOutcome::Failed(WriterStartOutcome::Result::NoPicture, QStringLiteral("no picture to record"));
    callbacks = std::move(handlers);
    if (WriterStartOutcome formats = picture.Configure(videoCaps); !formats.Writing())
        return formats;
    if (WriterStartOutcome sound = TakeSoundFormat(audioCaps); !sound.Writing())
        return sound;
    MapLargeBuffersOnTheirOwn();
    MakeTimeline(startTime);
    MakeFileWriter();
    return RunPipeline(audioCaps);
}

WriterStartOutcome AviRecorder::TakeSoundFormat(GstCaps* audioCaps)
{
    withSound = audioCaps != nullptr;
    if (withSound && (!gst_audio_info_from_caps(&audioInfo, audioCaps) || GST_AUDIO_INFO_BPF(&audioInfo) <= 0
                      || GST_AUDIO_INFO_RATE(&audioInfo) <= 0))
        return WriterStartOutcome::Failed(WriterStartOutcome::Result::UnreadableSound,
                                          QStringLiteral("unreadable sound format"));
    return {};
}

void AviRecorder::MakeTimeline(GstClockTime startTime)
{
    // The timeline calls these under its lock; pushing into a non-blocking appsrc returns at once.
    RecordingTimeline::Output out;
    out.frame = [this](OwnedBuffer frame) { gst_app_src_push_buffer(GST_APP_SRC(videoSource.get()), frame.release()); };
    out.sound = [this](OwnedBuffer block) { gst_app_src_push_buffer(GST_APP_SRC(audioSource.get()), block.release()); };
    out.pictureEnded = [this] { gst_app_src_end_of_stream(GST_APP_SRC(videoSource.get())); };
    out.soundEnded = [this] { gst_app_src_end_of_stream(GST_APP_SRC(audioSource.get())); };
    out.diskIsBehind = [this] { return DiskIsBehind(); };
    timeline = std::make_unique<RecordingTimeline>(startTime, picture.FrameDuration(),
                                                   withSound ? &audioInfo : nullptr, std::move(out));
}

void AviRecorder::MakeFileWriter()
{
    maxQueuedBytes = std::clamp<guint64>(
        guint64(kWaitingSeconds * picture.RateNumerator() / picture.RateDenominator() * picture.FrameBytes()),
        kMinQueuedVideoBytes, kMaxQueuedVideoBytes);
    BatchedFileWriter::Hooks hooks;
    hooks.written = [this](off_t end) { OnWritten(end); };
    hooks.failed = [this](int errorNumber, off_t fileEnd) {
        failedFileEnd = fileEnd;
        OnWriteFailed(errorNumber);
    };
    // What waits for the disk behind the muxer is held to the same measure as the frames before it.
    file = std::make_unique<BatchedFileWriter>(output.fd(), std::min<size_t>(kMaxUnwrittenBytes, maxQueuedBytes),
                                               std::move(hooks));
}

WriterStartOutcome AviRecorder::RunPipeline(GstCaps* audioCaps)
{
    QByteArray description(kWriterDescription);
    if (audioCaps)
        description += kWriterSoundDescription;
    GError* rawError = nullptr;
    OwnedElement bin = AdoptFloating(gst_parse_bin_from_description(description.constData(), FALSE, &rawError));
    OwnedError error(rawError);
    if (!bin)
        return WriterStartOutcome::Failed(WriterStartOutcome::Result::NoWriter,
                                          QStringLiteral("writer not available: %1").arg(error ? error->message : "unknown"));
    pipeline = AdoptFloating(gst_pipeline_new("avi-writer"));
    gst_bin_add(GST_BIN(pipeline.get()), bin.get());
    videoSource.reset(gst_bin_get_by_name(GST_BIN(bin.get()), "video"));
    if (audioCaps)
        audioSource.reset(gst_bin_get_by_name(GST_BIN(bin.get()), "audio"));
    g_object_set(videoSource.get(), "caps", picture.StoredCaps(), nullptr);
    if (audioSource)
        g_object_set(audioSource.get(), "caps", audioCaps, nullptr);
    OwnedElement sink(gst_bin_get_by_name(GST_BIN(bin.get()), "file"));
    OwnedPad sinkPad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(sinkPad.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &AviRecorder::OnMuxerOutput, this, nullptr);
    OwnedBus bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &AviRecorder::OnBusMessage, this, nullptr);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Teardown();
        return WriterStartOutcome::Failed(WriterStartOutcome::Result::WriterDidNotStart,
                                          QStringLiteral("the writer did not start"));
    }
    return {};
}

void AviRecorder::PushVideo(GstBuffer* buffer)
{
    if (!timeline)
        return;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!timeline->Wants(pts))
        return;
    // Made ready for the file outside every lock: the sound and the writer go on meanwhile.
    timeline->PlaceFrame(picture.Stored(buffer), pts);
}

void AviRecorder::PushAudio(GstBuffer* buffer)
{
    if (timeline)
        timeline->PlaceSound(buffer);
}

void AviRecorder::RequestStop(GstClockTime stopTime)
{
    if (timeline)
        timeline->RequestStop(stopTime);
}

void AviRecorder::CloseStreams()
{
    if (timeline)
        timeline->CloseStreams();
}

void AviRecorder::EndSound()
{
    if (timeline)
        timeline->EndSound();
}

bool AviRecorder::DiskIsBehind() const
{
    // What waits for the disk is held to about `kWaitingSeconds` of data: at the camera's rate
    // while the disk keeps up, and at the disk's own pace once it is slower, so memory stays
    // bounded and a slow disk's file is finished soon after the stop.
    guint64 budget = maxQueuedBytes;
    if (const uint64_t diskRate = file->BytesPerSecond(); diskRate > 0)
        budget = std::clamp<guint64>(guint64(kWaitingSeconds * double(diskRate)), kMinQueuedVideoBytes, maxQueuedBytes);
    return gst_app_src_get_current_level_bytes(GST_APP_SRC(videoSource.get())) + file->WaitingBytes() > budget;
}

uint64_t AviRecorder::framesWritten() const
{
    return sealed ? sealedFrames.load() : timeline ? timeline->FramesPlaced() : 0;
}

uint64_t AviRecorder::framesDropped() const
{
    return sealed ? sealedMarks.load() : timeline ? timeline->PlacesMarked() : 0;
}

uint64_t AviRecorder::framesLostToDisk() const
{
    return timeline ? timeline->FramesLostToDisk() : 0;
}

std::chrono::milliseconds AviRecorder::soundMissing() const
{
    return timeline ? timeline->SoundMissing() : std::chrono::milliseconds(0);
}

GstPadProbeReturn AviRecorder::OnMuxerOutput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<AviRecorder*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        self->WriteToFile(buffer);
        return GST_PAD_PROBE_DROP;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        // The muxer goes back to fill in the header and index by starting a new byte segment.
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format == GST_FORMAT_BYTES) {
            self->muxerPosition = off_t(segment->start);
            self->file->SeekTo(self->muxerPosition);
        }
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        // Finished once everything is on disk; the disk's pace, never the UI thread's.
        self->file->Drain();
        if (self->writeFailed.load())
            self->SealWhatReachedTheDisk();
        self->Finish(self->writeFailed.load() ? self->failure : AviRecorder::Outcome{true, 0, QString()});
    }
    return GST_PAD_PROBE_OK;
}

void AviRecorder::WriteToFile(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // The header comes first; anything after it is picture or sound. The file counts as
    // started once the first of that which followed a frame is on disk.
    if (++muxerBuffers >= 2) {
        std::lock_guard guard(lock);
        if (firstFrameEnd < 0 && timeline->FramesPlaced() > 0)
            firstFrameEnd = muxerPosition + off_t(map.size);
    }
    file->Append(map.data, map.size);
    muxerPosition += off_t(map.size);
    gst_buffer_unmap(buffer, &map);
}

void AviRecorder::OnWritten(off_t end)
{
    bool announce = false;
    {
        std::lock_guard guard(lock);
        announce = !startAnnounced && firstFrameEnd >= 0 && end >= firstFrameEnd;
        startAnnounced |= announce;
    }
    if (announce && callbacks.started)
        callbacks.started();
}

void AviRecorder::OnWriteFailed(int errorNumber)
{
    failure = Outcome{false, errorNumber, ErrnoText(errorNumber)};
    writeFailed = true;
    timeline->Fail();
    qCWarning(lcSession) << "writing" << filePath << "failed:" << failure.reason;
    bool framesInFile = false;
    {
        std::lock_guard guard(lock);
        framesInFile = startAnnounced;
    }
    if (!framesInFile) {
        Finish(failure);
        return;
    }
    // The frames already written stay playable: the writer cut the file back to the last whole
    // write, the streams end, and the muxer's final header (frame counts, lengths), which
    // overwrites bytes already on disk, is still let through.
    timeline->CloseStreams();
}

void AviRecorder::SealWhatReachedTheDisk()
{
    // The muxer's final header counts every frame it was given; those still on their way to
    // the disk are not in the file, and neither is the index. The file is made to say what it
    // holds. The frames that did not reach it count as lost, to the failed write the recording
    // ends with, not to a slow disk.
    const AviSealOutcome seal = SealCutAvi(output.fd(), failedFileEnd.load());
    if (seal.result != AviSealOutcome::Result::Sealed) {
        qCWarning(lcSession).noquote() << "the index of" << filePath << "could not be written:" << seal.reason;
        return;
    }
    const uint64_t places = timeline->FramesPlaced() + timeline->PlacesMarked();
    const uint64_t notInFile = places > seal.places ? places - seal.places : 0;
    qCInfo(lcSession).noquote() << filePath << "holds" << seal.frames << "frames in" << seal.places << "places,"
                                << seal.pictureSeconds << "s of picture and" << seal.soundSeconds
                                << "s of sound;" << notInFile << "frames did not reach the disk";
    sealedFrames = seal.frames;
    sealedMarks = seal.places - seal.frames + notInFile;
    sealed = true;
}

void AviRecorder::Finish(const Outcome& outcome)
{
    {
        std::lock_guard guard(lock);
        if (done)
            return;
        done = true;
        finishedChanged.notify_all();
    }
    if (outcome.complete)
        qCDebug(lcSession) << "finished" << filePath << framesWritten() << "frames," << framesDropped()
                           << "places marked empty," << framesLostToDisk() << "of them lost to a slow disk,"
                           << timeline->FramesSkipped() << "frames left out to keep the picture in step,"
                           << timeline->SilenceBlocks() << "blocks of silence where sound did not come";
    if (callbacks.finished)
        callbacks.finished(outcome);
}

GstBusSyncReply AviRecorder::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    // Nothing reads this bus: every message is dropped here, errors end the recording.
    OwnedMessage owned(message);   // a handler that drops a message releases it
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* self = static_cast<AviRecorder*>(data);
        GError* raw = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &raw, &debug);
        OwnedError error(raw);
        OwnedString details(debug);
        const QString reason = QString::fromUtf8(error ? error->message : "write error");
        qCWarning(lcSession) << "writer of" << self->filePath << "failed in" << GST_OBJECT_NAME(message->src) << ":"
                             << reason << (details ? details.get() : "");
        self->writeFailed = true;
        self->timeline->Fail();
        self->Finish(Outcome{false, EIO, reason});
    }
    return GST_BUS_DROP;
}

bool AviRecorder::WaitFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(lock);
    return finishedChanged.wait_for(guard, timeout, [this] { return done; });
}

void AviRecorder::Teardown()
{
    if (pipeline) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        OwnedBus bus(gst_element_get_bus(pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        if (timeline)
            timeline->Abandon();   // nothing reaches the sources from here
        videoSource.reset();
        audioSource.reset();
        pipeline.reset();
    }
    file.reset();  // writes what is left and ends its thread
    // A file that never got a frame is no recording: nothing is left of it.
    {
        std::lock_guard guard(lock);
        if (startAnnounced)
            output.Keep();
    }
    output.Close();
}
