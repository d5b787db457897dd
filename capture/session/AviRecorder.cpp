#include "AviRecorder.h"

#include "AviSeal.h"
#include "BatchedFileWriter.h"
#include "SoundPlacement.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Sound captured before the first frame is held this long at most.
constexpr size_t kMaxPendingAudioBuffers = 400;
// Sound this far ahead of the picture means the camera went quiet: its places are marked.
constexpr GstClockTime kMaxSoundAhead = GST_SECOND;
// Frames early for their places this many times in a row put the picture ahead: one is left out.
constexpr int kEarlyFramesBeforeSkip = 15;
// Frames that keep a late frame's rhythm this many times tell that the frames before it were lost.
constexpr size_t kFramesThatTellALoss = 3;
// Sound this far behind the picture is not coming: silence stands in for it.
constexpr GstClockTime kMaxSoundBehind = GST_SECOND;
// Bytes the muxer may have handed to the file writer that are not on disk yet: enough for
// writes large enough for any disk, while what waits beyond it waits as frames, which can be
// left out when the disk falls behind.
constexpr size_t kMaxUnwrittenBytes = 16u * 1024 * 1024;
constexpr guint64 kMaxQueuedVideoBytes = 256ull * 1024 * 1024;
constexpr guint64 kMinQueuedVideoBytes = 1ull * 1024 * 1024;

std::mutex tuningLock;
AviRecorder::Tuning tuning;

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

AviRecorder::Tuning CurrentTuning()
{
    std::lock_guard guard(tuningLock);
    return tuning;
}

// Raw formats the muxer stores as they are (NV12 is not among them); others are converted to
// I420 first.
bool MuxerTakesRaw(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_YUY2: case GST_VIDEO_FORMAT_I420: case GST_VIDEO_FORMAT_UYVY:
    case GST_VIDEO_FORMAT_BGR: case GST_VIDEO_FORMAT_BGRx: case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_GRAY8:
        return true;
    default:
        return false;
    }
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

// `info` with its planes packed tightly one after the other: rows as long as their pixels
// need (RGB rows rounded up to 4 bytes, as bitmaps store them). Players read raw AVI frames
// this way; GStreamer pads rows in memory (854 pixels of I420: rows of 856 and 428 bytes).
GstVideoInfo PackedLayout(const GstVideoInfo& info)
{
    GstVideoInfo packed = info;
    gsize offset = 0;
    for (gint plane = 0; plane < gint(GST_VIDEO_INFO_N_PLANES(&info)); ++plane) {
        gint rowBytes = 0, rows = 0;
        for (guint c = 0; c < GST_VIDEO_INFO_N_COMPONENTS(&info); ++c) {
            if (gint(GST_VIDEO_INFO_COMP_PLANE(&info, c)) != plane)
                continue;
            rowBytes = std::max(rowBytes, GST_VIDEO_INFO_COMP_WIDTH(&info, c) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, c));
            rows = std::max(rows, GST_VIDEO_INFO_COMP_HEIGHT(&info, c));
        }
        if (rowBytes <= 0 || rows <= 0)
            return info;  // a packing without whole bytes per pixel: GStreamer's layout is the format's
        if (GST_VIDEO_INFO_IS_RGB(&info))
            rowBytes = GST_ROUND_UP_4(rowBytes);
        GST_VIDEO_INFO_PLANE_STRIDE(&packed, plane) = rowBytes;
        GST_VIDEO_INFO_PLANE_OFFSET(&packed, plane) = offset;
        offset += gsize(rowBytes) * gsize(rows);
    }
    GST_VIDEO_INFO_SIZE(&packed) = offset;
    return packed;
}

// True when a mapped frame already lies in `layout` and its buffer holds nothing else.
bool HasLayout(const GstVideoFrame& frame, GstBuffer* buffer, const GstVideoInfo& layout)
{
    if (gst_buffer_get_size(buffer) != GST_VIDEO_INFO_SIZE(&layout))
        return false;
    for (guint plane = 0; plane < GST_VIDEO_INFO_N_PLANES(&layout); ++plane)
        if (GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) != GST_VIDEO_INFO_PLANE_STRIDE(&layout, plane)
            || GST_VIDEO_FRAME_PLANE_OFFSET(&frame, plane) != GST_VIDEO_INFO_PLANE_OFFSET(&layout, plane))
            return false;
    return true;
}

}  // namespace

void AviRecorder::SetTuning(const Tuning& newTuning)
{
    std::lock_guard guard(tuningLock);
    tuning = newTuning;
}

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder()
{
    Teardown();
}

bool AviRecorder::Start(OwnedFile target, GstCaps* videoCaps, GstCaps* audioCaps, GstClockTime startTime,
                        Callbacks handlers, QString& reason)
{
    filePath = target.path();
    output = std::move(target);
    if (pipeline || !output.valid() || !videoCaps || gst_caps_is_empty(videoCaps)) {
        reason = QStringLiteral("no picture to record");
        return false;
    }
    callbacks = std::move(handlers);
    requestedStart = startTime;

    OwnedCaps writerCaps(gst_caps_copy(videoCaps));
    int num = 0, den = 0;
    if (!TakeFormats(writerCaps, audioCaps, num, den, reason))
        return false;
    MapLargeBuffersOnTheirOwn();
    const Tuning limits = CurrentTuning();
    const guint64 frameBytes = rawVideo ? GST_VIDEO_INFO_SIZE(&writerInfo) : 256 * 1024;
    waitingSeconds = limits.queuedSeconds;
    maxQueuedBytes = std::clamp<guint64>(guint64(limits.queuedSeconds * num / den * frameBytes),
                                         kMinQueuedVideoBytes, kMaxQueuedVideoBytes);

    BatchedFileWriter::Hooks hooks;
    hooks.written = [this](off_t end) { OnWritten(end); };
    hooks.failed = [this](int errorNumber, off_t fileEnd) {
        failedFileEnd = fileEnd;
        OnWriteFailed(errorNumber);
    };
    if (limits.bytesPerSecond > 0)
        hooks.paced = [this](uint64_t bytes) { Pace(bytes); };
    // What waits for the disk behind the muxer is held to the same measure as the frames before it.
    file = std::make_unique<BatchedFileWriter>(output.fd(), std::min<size_t>(kMaxUnwrittenBytes, maxQueuedBytes),
                                               std::move(hooks));
    return RunPipeline(writerCaps.get(), audioCaps, reason);
}

bool AviRecorder::TakeFormats(OwnedCaps& writerCaps, GstCaps* audioCaps, int& num, int& den, QString& reason)
{
    GstStructure* s = gst_caps_get_structure(writerCaps.get(), 0);
    // A camera that reports 0 fps would give a file no player can time.
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0) {
        num = 30;
        den = 1;
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    }
    frameDuration = gst_util_uint64_scale_int(GST_SECOND, den, num);
    rawVideo = gst_structure_has_name(s, "video/x-raw");
    if (rawVideo) {
        if (!gst_video_info_from_caps(&cameraInfo, writerCaps.get())) {
            reason = QStringLiteral("unreadable picture format");
            return false;
        }
        GstVideoInfo stored = cameraInfo;
        if (!MuxerTakesRaw(GST_VIDEO_INFO_FORMAT(&cameraInfo))) {
            gst_video_info_set_format(&stored, GST_VIDEO_FORMAT_I420, GST_VIDEO_INFO_WIDTH(&cameraInfo),
                                      GST_VIDEO_INFO_HEIGHT(&cameraInfo));
            GST_VIDEO_INFO_FPS_N(&stored) = num;
            GST_VIDEO_INFO_FPS_D(&stored) = den;
            GST_VIDEO_INFO_PAR_N(&stored) = GST_VIDEO_INFO_PAR_N(&cameraInfo);
            GST_VIDEO_INFO_PAR_D(&stored) = GST_VIDEO_INFO_PAR_D(&cameraInfo);
        }
        writerInfo = PackedLayout(stored);
        if (GST_VIDEO_INFO_FORMAT(&stored) != GST_VIDEO_INFO_FORMAT(&cameraInfo)) {
            converter = gst_video_converter_new(&cameraInfo, &writerInfo, nullptr);
            if (!converter) {
                reason = QStringLiteral("no conversion from the camera's picture format");
                return false;
            }
            writerCaps.reset(gst_video_info_to_caps(&writerInfo));
        }
    }
    if (audioCaps) {
        if (!gst_audio_info_from_caps(&audioInfo, audioCaps) || GST_AUDIO_INFO_BPF(&audioInfo) <= 0) {
            reason = QStringLiteral("unreadable sound format");
            return false;
        }
        audioRate = GST_AUDIO_INFO_RATE(&audioInfo);
        soundPlacement = std::make_unique<SoundPlacement>(audioRate);
        audioFrameBytes = GST_AUDIO_INFO_BPF(&audioInfo);
    }
    return true;
}

bool AviRecorder::RunPipeline(GstCaps* writerCaps, GstCaps* audioCaps, QString& reason)
{
    QByteArray description(kWriterDescription);
    if (audioCaps)
        description += kWriterSoundDescription;
    GError* rawError = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.constData(), FALSE, &rawError);
    OwnedError error(rawError);
    if (!bin) {
        reason = QStringLiteral("writer not available: %1").arg(error ? error->message : "unknown");
        return false;
    }
    pipeline = gst_pipeline_new("avi-writer");
    gst_bin_add(GST_BIN(pipeline), bin);
    videoSource = gst_bin_get_by_name(GST_BIN(bin), "video");
    audioSource = audioCaps ? gst_bin_get_by_name(GST_BIN(bin), "audio") : nullptr;
    g_object_set(videoSource, "caps", writerCaps, nullptr);
    if (audioSource)
        g_object_set(audioSource, "caps", audioCaps, nullptr);
    OwnedElement sink(gst_bin_get_by_name(GST_BIN(bin), "file"));
    OwnedPad sinkPad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(sinkPad.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &AviRecorder::OnMuxerOutput, this, nullptr);
    OwnedBus bus(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), &AviRecorder::OnBusMessage, this, nullptr);

    writeStart = std::chrono::steady_clock::now();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        reason = QStringLiteral("the writer did not start");
        Teardown();
        return false;
    }
    return true;
}

GstBuffer* AviRecorder::Converted(GstBuffer* buffer)
{
    if (!rawVideo)
        return gst_buffer_copy(buffer);  // shares the data, own timestamps
    GstVideoFrame in, out;
    if (!gst_video_frame_map(&in, &cameraInfo, buffer, GST_MAP_READ))
        return nullptr;
    if (!converter && HasLayout(in, buffer, writerInfo)) {
        gst_video_frame_unmap(&in);
        return gst_buffer_copy(buffer);  // already as the file stores it: shares the pixels
    }
    GstBuffer* result = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&writerInfo), nullptr);
    if (!gst_video_frame_map(&out, &writerInfo, result, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&in);
        gst_buffer_unref(result);
        return nullptr;
    }
    if (converter)
        gst_video_converter_frame(converter, &in, &out);
    else
        gst_video_frame_copy(&out, &in);  // row by row into the packed layout
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    return result;
}

void AviRecorder::PushVideo(GstBuffer* buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    std::lock_guard guard(lock);
    if (videoClosed || !videoSource || !GST_CLOCK_TIME_IS_VALID(pts) || pts < requestedStart || writeFailed)
        return;
    const bool past = GST_CLOCK_TIME_IS_VALID(stopRequest) && pts >= stopRequest;
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        // The first frame fixes where the file begins.
        GstBuffer* frame = Converted(buffer);
        if (!frame)
            return;
        firstVideoTime = pts;
        WriteFrame(frame);
        if (past)
            CloseVideo();
        return;
    }
    if (past) {
        // The places up to the stop are the recording's; any the camera left open stay marked.
        // A frame that came within a frame after the stop shows the picture at the stop: it
        // takes the last place if that is still open.
        PlaceHeldFrames(true);
        const uint64_t stopSlot = StopSlot();
        if (nextSlot < stopSlot && pts < stopRequest + frameDuration) {
            if (GstBuffer* frame = Converted(buffer)) {
                MarkUntil(stopSlot - 1);
                WriteFrame(frame);
            }
        }
        MarkUntil(stopSlot);
        CloseVideo();
        return;
    }
    if (DiskIsBehind()) {
        // The disk is behind: this frame is lost, its place is marked at once, so the sound
        // and the later frames keep going.
        PlaceHeldFrames(true);
        MarkUntil(std::max(PlaceByTime(pts), nextSlot) + 1);
        ++videoDropped;
        PushPendingAudio();
        return;
    }
    GstBuffer* frame = Converted(buffer);
    if (!frame)
        return;
    heldFrames.push_back(HeldFrame{OwnedBuffer(frame), pts});
    PlaceHeldFrames(false);
}

bool AviRecorder::DiskIsBehind() const
{
    // What waits for the disk is held to about `waitingSeconds` of data: at the camera's rate
    // while the disk keeps up, and at the disk's own pace once it is slower, so memory stays
    // bounded and a slow disk's file is finished soon after the stop.
    guint64 budget = maxQueuedBytes;
    if (const uint64_t diskRate = file->BytesPerSecond(); diskRate > 0)
        budget = std::clamp<guint64>(guint64(waitingSeconds * double(diskRate)), kMinQueuedVideoBytes, maxQueuedBytes);
    return gst_app_src_get_current_level_bytes(GST_APP_SRC(videoSource)) + file->WaitingBytes() > budget;
}

uint64_t AviRecorder::PlaceByTime(GstClockTime pts) const
{
    return pts > firstVideoTime ? (pts - firstVideoTime + frameDuration / 32) / frameDuration : 0;
}

void AviRecorder::PlaceHeldFrames(bool noneFollow)
{
    // A frame a whole frame late is either the first after frames the camera lost, or one of
    // several a stall held up on their way (a busy machine, a sound server's cycle), which then
    // come close together. The frames after it tell which: if one of them would be on time in
    // the places right after, the late one was held up and takes the first open place; if
    // they keep the late one's rhythm, the places before it are marked. Until they tell, the
    // frames wait (a few frames at most).
    while (!heldFrames.empty()) {
        HeldFrame& first = heldFrames.front();
        uint64_t place = PlaceByTime(first.pts);
        if (GST_CLOCK_TIME_IS_VALID(stopRequest)) {
            // Frames held past the stop's places are not the recording's.
            const uint64_t stopSlot = StopSlot();
            if (nextSlot >= stopSlot) {
                heldFrames.clear();
                return;
            }
            place = std::min(place, stopSlot - 1);
        }
        if (place > nextSlot) {
            bool heldUp = false;
            for (size_t k = 1; k < heldFrames.size() && !heldUp; ++k)
                heldUp = PlaceByTime(heldFrames[k].pts) <= nextSlot + k;
            if (!heldUp && !noneFollow && heldFrames.size() <= kFramesThatTellALoss)
                return;
            if (!heldUp)
                MarkUntil(place);
            earlyFrames = 0;
            WriteFrame(first.frame.release());
        } else if (const std::optional<uint64_t> slot = PlaceOf(first.pts)) {
            MarkUntil(*slot);
            WriteFrame(first.frame.release());
        } else {
            ++videoSkipped;
        }
        heldFrames.pop_front();
    }
}

void AviRecorder::WriteFrame(GstBuffer* frame)
{
    GST_BUFFER_PTS(frame) = GST_BUFFER_DTS(frame) = nextSlot * frameDuration;
    GST_BUFFER_DURATION(frame) = frameDuration;
    PushToMuxer(frame);
    ++videoFrames;
    PushPendingAudio();
    FillSoundBehindPicture();
}

std::optional<uint64_t> AviRecorder::PlaceOf(GstClockTime pts)
{
    // Frames reach the writer late by their delivery's jitter (a sound server's cycle, a busy
    // thread), never early. In the first second, a frame earlier than its place says the first
    // frame was late: the places (and the sound placed against them) move to the earlier phase.
    // A frame keeps its place until it is (all but) a whole frame late. Frames that keep coming
    // early (a camera a little fast, or frames placed one late after a long delay) put the
    // picture ahead of its time: one of them is left out, so the picture stays in step with the
    // sound. (A few early ones in a row are frames that came together after a stall, and all
    // keep their places.)
    const GstClockTime due = firstVideoTime + nextSlot * frameDuration;
    const GstClockTime early = pts < due ? due - pts : 0;
    if (nextSlot * frameDuration < GST_SECOND && early > 0 && early < frameDuration / 2) {
        firstVideoTime -= early;
        earlyFrames = 0;
    } else if (early > frameDuration / 4) {
        if (++earlyFrames >= kEarlyFramesBeforeSkip) {
            earlyFrames = 0;
            return std::nullopt;
        }
        return nextSlot;
    } else {
        earlyFrames = 0;
    }
    return PlaceByTime(pts);
}

void AviRecorder::PushToMuxer(GstBuffer* frame)
{
    gst_app_src_push_buffer(GST_APP_SRC(videoSource), frame);
    ++nextSlot;
}

void AviRecorder::MarkUntil(uint64_t slot)
{
    while (nextSlot < slot) {
        GstBuffer* mark = gst_buffer_new();
        GST_BUFFER_PTS(mark) = GST_BUFFER_DTS(mark) = nextSlot * frameDuration;
        GST_BUFFER_DURATION(mark) = frameDuration;
        PushToMuxer(mark);
        ++videoMarks;
    }
}

uint64_t AviRecorder::StopSlot() const
{
    if (!GST_CLOCK_TIME_IS_VALID(stopRequest) || !GST_CLOCK_TIME_IS_VALID(firstVideoTime)
        || stopRequest <= firstVideoTime)
        return nextSlot;
    const uint64_t places = (stopRequest - firstVideoTime + frameDuration - 1) / frameDuration;
    return std::max(places, nextSlot);
}

void AviRecorder::PushAudio(GstBuffer* buffer)
{
    std::lock_guard guard(lock);
    if (audioClosed || !audioSource || audioRate <= 0 || writeFailed)
        return;
    pendingAudio.push_back(gst_buffer_ref(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        while (pendingAudio.size() > kMaxPendingAudioBuffers) {
            gst_buffer_unref(pendingAudio.front());
            pendingAudio.pop_front();
        }
    } else if (!videoClosed) {
        // Sound far ahead of the picture: the camera went quiet. Its places are marked, so the
        // sound is not held back without end and both streams keep their length.
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime end = GST_CLOCK_TIME_IS_VALID(pts)
            ? pts + gst_util_uint64_scale_int(gst_buffer_get_size(buffer) / audioFrameBytes, GST_SECOND, audioRate)
            : GST_CLOCK_TIME_NONE;
        if (GST_CLOCK_TIME_IS_VALID(end) && end > firstVideoTime + nextSlot * frameDuration + kMaxSoundAhead) {
            PlaceHeldFrames(true);
            MarkUntil((end - kMaxSoundAhead - firstVideoTime) / frameDuration);
        }
    }
    PushPendingAudio();
}

void AviRecorder::PushPendingAudio()
{
    // Sound waits until the first frame fixes where the file begins, and goes no further than
    // the places the picture has filled: it can then always be cut where the picture ends.
    if (!audioSource || audioClosed || !GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return;
    // Samples are written one after another as the microphone delivered them; their capture
    // times, counted from the first frame, keep that run in step with the picture.
    const guint64 wanted = PictureSamples();
    while (!pendingAudio.empty() && audioSamplesWritten < wanted) {
        GstBuffer* buffer = pendingAudio.front();
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const gsize samples = gst_buffer_get_size(buffer) / audioFrameBytes;
        const GstClockTime end =
            GST_CLOCK_TIME_IS_VALID(pts) ? pts + gst_util_uint64_scale_int(samples, GST_SECOND, audioRate) : 0;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || samples == 0 || end <= firstVideoTime) {
            pendingAudio.pop_front();
            gst_buffer_unref(buffer);
            continue;
        }
        // Where this block's first sample belongs (negative: before the first frame).
        const gint64 stamped = pts >= firstVideoTime
            ? gint64(gst_util_uint64_scale_int_round(pts - firstVideoTime, audioRate, GST_SECOND))
            : -gint64(gst_util_uint64_scale_int_round(firstVideoTime - pts, audioRate, GST_SECOND));
        const SoundPlacement::Step step = soundPlacement->Place(stamped, audioSamplesWritten, samples);
        if (step.silence > 0) {
            const guint64 before = audioSamplesWritten;
            PushSilence(std::min<guint64>(audioSamplesWritten + step.silence, wanted), step.gap);
            if (audioSamplesWritten == before)
                break;   // no memory for silence: the block waits
            continue;    // the block is placed again once the silence is in
        }
        if (step.repeat > 0)
            PushRepeated(buffer, std::min<guint64>(step.repeat, wanted - audioSamplesWritten));
        const guint64 trimFront = std::min<guint64>(step.skip, samples);
        const guint64 take = std::min<guint64>(samples - trimFront, wanted - audioSamplesWritten);
        if (take > 0)
            if (GstBuffer* out = gst_audio_buffer_truncate(gst_buffer_ref(buffer), audioFrameBytes, gsize(trimFront),
                                                           gsize(take)))
                PushSoundBlock(out, take);
        pendingAudio.pop_front();
        if (trimFront + take < samples) {
            // The rest waits for the picture.
            GstBuffer* rest = gst_audio_buffer_truncate(buffer, audioFrameBytes, gsize(trimFront + take),
                                                        gsize(samples - trimFront - take));
            if (rest) {
                rest = gst_buffer_make_writable(rest);
                GST_BUFFER_PTS(rest) = pts + gst_util_uint64_scale_int(trimFront + take, GST_SECOND, audioRate);
                pendingAudio.push_front(rest);
            }
            break;
        }
        gst_buffer_unref(buffer);
    }
    if (videoClosed && audioSamplesWritten >= wanted)
        CloseAudio();
}

void AviRecorder::FillSoundBehindPicture()
{
    // Sound that lags the picture by more than any microphone's latency is not coming (a
    // microphone slow to open, or one that stopped): silence stands in, or the muxer would
    // hold the picture back waiting for it until frames are lost. Once the source is gone,
    // silence follows the picture at once.
    if (!audioSource || audioClosed || !pendingAudio.empty() || !GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return;
    const guint64 picture = PictureSamples();
    const guint64 latest = soundEnded ? 0 : gst_util_uint64_scale_int(kMaxSoundBehind, audioRate, GST_SECOND);
    if (picture > audioSamplesWritten + latest)
        PushSilence(picture - latest, soundPlacement->Started() || soundEnded);
}

void AviRecorder::EndSound()
{
    std::lock_guard guard(lock);
    soundEnded = true;
    PushPendingAudio();
    FillSoundBehindPicture();
}

guint64 AviRecorder::PictureSamples() const
{
    return gst_util_uint64_scale_int(nextSlot * frameDuration, audioRate, GST_SECOND);
}

void AviRecorder::PushSoundBlock(GstBuffer* block, guint64 samples)
{
    block = gst_buffer_make_writable(block);
    GST_BUFFER_PTS(block) = gst_util_uint64_scale_int(audioSamplesWritten, GST_SECOND, audioRate);
    GST_BUFFER_DTS(block) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(block) = gst_util_uint64_scale_int(samples, GST_SECOND, audioRate);
    gst_app_src_push_buffer(GST_APP_SRC(audioSource), block);
    audioSamplesWritten += samples;
}

void AviRecorder::PushSilence(guint64 untilSample, bool gap)
{
    if (audioSamplesWritten >= untilSample)
        return;
    qCDebug(lcSession).noquote() << "no sound from" << double(audioSamplesWritten) / audioRate << "s to"
                                 << double(untilSample) / audioRate << "s of" << filePath << "- silence there";
    if (gap)
        soundMissingSamples += untilSample - audioSamplesWritten;
    while (audioSamplesWritten < untilSample) {
        const guint64 samples = std::min<guint64>(untilSample - audioSamplesWritten, guint64(audioRate) / 10);
        GstBuffer* block = NewSoundBlock(samples, [this](guint8* data, gsize size) {
            gst_audio_format_info_fill_silence(audioInfo.finfo, data, size);
        });
        if (!block)
            return;
        PushSoundBlock(block, samples);
        ++silenceBlocks;
    }
}

void AviRecorder::PushRepeated(GstBuffer* block, guint64 samples)
{
    // The block's first sample, written again: the sound catches up with its time unheard.
    GstBuffer* repeated = NewSoundBlock(samples, [this, block](guint8* data, gsize size) {
        for (gsize offset = 0; offset + gsize(audioFrameBytes) <= size; offset += gsize(audioFrameBytes))
            gst_buffer_extract(block, 0, data + offset, gsize(audioFrameBytes));
    });
    if (repeated)
        PushSoundBlock(repeated, samples);
}

GstBuffer* AviRecorder::NewSoundBlock(guint64 samples, const std::function<void(guint8*, gsize)>& fill) const
{
    GstBuffer* block = gst_buffer_new_allocate(nullptr, gsize(samples * audioFrameBytes), nullptr);
    GstMapInfo map;
    if (!block || !gst_buffer_map(block, &map, GST_MAP_WRITE)) {
        if (block)
            gst_buffer_unref(block);
        return nullptr;
    }
    fill(map.data, map.size);
    gst_buffer_unmap(block, &map);
    return block;
}

void AviRecorder::CloseVideo()
{
    if (videoClosed)
        return;
    videoClosed = true;
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource));
    // The sound ends where the last place of the picture ends, so both streams last equally long.
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        CloseAudio();
    PushPendingAudio();
}

void AviRecorder::CloseAudio()
{
    if (audioClosed)
        return;
    // A sound source that fell silent or went away still leaves sound as long as the picture.
    if (audioSource && !writeFailed && GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        PushSilence(PictureSamples(), true);
    audioClosed = true;
    for (GstBuffer* buffer : pendingAudio)
        gst_buffer_unref(buffer);
    pendingAudio.clear();
    if (audioSource)
        gst_app_src_end_of_stream(GST_APP_SRC(audioSource));
}

void AviRecorder::RequestStop(GstClockTime stopTime)
{
    std::lock_guard guard(lock);
    if (!videoSource)
        return;
    stopRequest = stopTime;
    if (GST_CLOCK_TIME_IS_VALID(firstVideoTime) && heldFrames.empty() && nextSlot >= StopSlot())
        CloseVideo();
}

void AviRecorder::CloseStreams()
{
    std::lock_guard guard(lock);
    if (!videoSource)
        return;
    if (!videoClosed && !writeFailed && GST_CLOCK_TIME_IS_VALID(firstVideoTime)) {
        PlaceHeldFrames(true);
        MarkUntil(StopSlot());
    }
    CloseVideo();
    CloseAudio();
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
        if (firstFrameEnd < 0 && videoFrames > 0)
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
    CloseStreams();
}

void AviRecorder::SealWhatReachedTheDisk()
{
    // The muxer's final header counts every frame it was given; those still on their way to
    // the disk are not in the file, and neither is the index. The file is made to say what it
    // holds. The frames that did not reach it count as lost, to the failed write the recording
    // ends with, not to a slow disk.
    const AviSealOutcome sealed = SealCutAvi(output.fd(), failedFileEnd.load());
    if (sealed.result != AviSealOutcome::Result::Sealed) {
        qCWarning(lcSession).noquote() << "the index of" << filePath << "could not be written:" << sealed.reason;
        return;
    }
    const uint64_t places = videoFrames.load() + videoMarks.load();
    const uint64_t notInFile = places > sealed.places ? places - sealed.places : 0;
    qCInfo(lcSession).noquote() << filePath << "holds" << sealed.frames << "frames in" << sealed.places << "places,"
                                << sealed.pictureSeconds << "s of picture and" << sealed.soundSeconds
                                << "s of sound;" << notInFile << "frames did not reach the disk";
    videoFrames = sealed.frames;
    videoMarks = sealed.places - sealed.frames + notInFile;
}

void AviRecorder::Pace(uint64_t bytes)
{
    // A slow disk, for tests: each write takes as long as the rate asks.
    bytesWritten += bytes;
    const uint64_t rate = CurrentTuning().bytesPerSecond;
    if (rate > 0)
        std::this_thread::sleep_until(writeStart + std::chrono::microseconds(bytesWritten * 1000000 / rate));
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
        qCDebug(lcSession) << "finished" << filePath << videoFrames.load() << "frames," << videoMarks.load()
                           << "places marked empty," << videoDropped.load() << "of them lost to a slow disk,"
                           << videoSkipped.load() << "frames left out to keep the picture in step,"
                           << silenceBlocks.load() << "blocks of silence where sound did not come";
    if (callbacks.finished)
        callbacks.finished(outcome);
}

GstBusSyncReply AviRecorder::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    // Nothing reads this bus: every message is dropped here, errors end the recording.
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
        self->Finish(Outcome{false, EIO, reason});
    }
    gst_message_unref(message);  // a handler that drops a message releases it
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
        gst_element_set_state(pipeline, GST_STATE_NULL);
        OwnedBus bus(gst_element_get_bus(pipeline));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        {
            std::lock_guard guard(lock);
            videoClosed = audioClosed = true;
            heldFrames.clear();
            for (GstBuffer* buffer : pendingAudio)
                gst_buffer_unref(buffer);
            pendingAudio.clear();
        }
        if (videoSource)
            gst_object_unref(videoSource);
        if (audioSource)
            gst_object_unref(audioSource);
        videoSource = audioSource = nullptr;
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    file.reset();  // writes what is left and ends its thread
    if (converter)
        gst_video_converter_free(converter);
    converter = nullptr;
    // A file that never got a frame is no recording: nothing is left of it.
    {
        std::lock_guard guard(lock);
        if (startAnnounced)
            output.Keep();
    }
    output.Close();
}
