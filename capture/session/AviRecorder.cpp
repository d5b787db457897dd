#include "AviRecorder.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

// Frames queued for the writer beyond this are dropped (and counted) instead of growing
// without bound when the disk cannot keep up.
constexpr guint64 kMaxQueuedVideoBytes = 256ull * 1024 * 1024;
// Sound captured before the first frame is held this long at most.
constexpr size_t kMaxPendingAudioBuffers = 400;
constexpr auto kLateBufferWait = std::chrono::milliseconds(1000);
constexpr GstClockTime kFileCompletionWait = 15 * GST_SECOND;

bool IsRawVideo(GstCaps* caps)
{
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    return gst_structure_has_name(s, "video/x-raw");
}

// The caps the writer is given: the camera's own, with a usable frame rate (a camera that
// reports 0 fps would otherwise give a file no player can time).
GstCaps* WriterVideoCaps(GstCaps* cameraCaps, GstClockTime& frameDuration)
{
    GstCaps* caps = gst_caps_copy(cameraCaps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    int num = 0, den = 0;
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0) {
        num = 30;
        den = 1;
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    }
    frameDuration = gst_util_uint64_scale_int(GST_SECOND, den, num);
    return caps;
}

// Links `upstream` to a new pad of the muxer from `padTemplate` ("video_%u", "audio_%u").
// Asking for the pad by name: left to itself the muxer may hand a JPEG stream its audio pad.
bool LinkToMuxer(GstElement* upstream, GstElement* mux, const char* padTemplate)
{
    GstPad* muxPad = gst_element_request_pad_simple(mux, padTemplate);
    if (!muxPad)
        return false;
    GstPad* source = gst_element_get_static_pad(upstream, "src");
    const bool linked = source && gst_pad_link(source, muxPad) == GST_PAD_LINK_OK;
    if (source)
        gst_object_unref(source);
    gst_object_unref(muxPad);
    return linked;
}

}  // namespace

AviRecorder::~AviRecorder()
{
    Teardown();
}

bool AviRecorder::Start(const QString& path, GstCaps* videoCaps, GstCaps* audioCaps,
                        GstClockTime startTime, FailureHandler onFailure)
{
    if (pipeline || !videoCaps || gst_caps_is_empty(videoCaps) || path.isEmpty())
        return false;
    // Never replace a file that is already there: the caller picks a free name.
    if (QFileInfo::exists(path))
        return false;
    filePath = path;
    failureHandler = std::move(onFailure);
    requestedStart = startTime;

    if (audioCaps) {
        GstAudioInfo info;
        if (!gst_audio_info_from_caps(&info, audioCaps) || GST_AUDIO_INFO_BPF(&info) <= 0)
            return false;
        audioRate = GST_AUDIO_INFO_RATE(&info);
        audioFrameBytes = GST_AUDIO_INFO_BPF(&info);
    }

    pipeline = gst_pipeline_new("avi-writer");
    videoSource = gst_element_factory_make("appsrc", "video");
    GstElement* mux = gst_element_factory_make("avimux", "mux");
    GstElement* sink = gst_element_factory_make("filesink", "file");
    GstElement* convert = IsRawVideo(videoCaps) ? gst_element_factory_make("videoconvert", nullptr) : nullptr;
    if (!videoSource || !mux || !sink || (IsRawVideo(videoCaps) && !convert)) {
        for (GstElement* e : {videoSource, mux, sink, convert})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        videoSource = nullptr;
        gst_object_unref(pipeline);
        pipeline = nullptr;
        return false;
    }
    GstCaps* writerCaps = WriterVideoCaps(videoCaps, frameDuration);
    g_object_set(videoSource, "caps", writerCaps, "format", GST_FORMAT_TIME, "is-live", TRUE,
                 "max-bytes", guint64(0), "block", FALSE, nullptr);
    gst_caps_unref(writerCaps);
    g_object_set(mux, "bigfile", TRUE, nullptr);
    const QByteArray location = QFile::encodeName(path);
    g_object_set(sink, "location", location.constData(), "sync", FALSE, "async", FALSE, nullptr);

    gst_bin_add_many(GST_BIN(pipeline), videoSource, mux, sink, nullptr);
    bool linked = gst_element_link(mux, sink);
    // Raw formats avimux takes pass the converter untouched; others become the nearest it takes.
    if (convert) {
        gst_bin_add(GST_BIN(pipeline), convert);
        linked = linked && gst_element_link(videoSource, convert) && LinkToMuxer(convert, mux, "video_%u");
    } else {
        linked = linked && LinkToMuxer(videoSource, mux, "video_%u");
    }
    if (linked && audioCaps) {
        audioSource = gst_element_factory_make("appsrc", "audio");
        if (audioSource) {
            g_object_set(audioSource, "caps", audioCaps, "format", GST_FORMAT_TIME, "is-live", TRUE,
                         "max-bytes", guint64(0), "block", FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline), audioSource);
            linked = LinkToMuxer(audioSource, mux, "audio_%u");
        } else {
            linked = false;
        }
    }

    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &AviRecorder::OnBusMessage, this, nullptr);
    gst_object_unref(bus);

    bool started = linked && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (started) {
        GstState state = GST_STATE_NULL;
        started = gst_element_get_state(pipeline, &state, nullptr, 3 * GST_SECOND) != GST_STATE_CHANGE_FAILURE
            && state == GST_STATE_PLAYING && !writeFailed.load();
    }
    if (!started) {
        Teardown();
        QFile::remove(path);  // did not exist before; an empty or partial file helps nobody
        return false;
    }
    return true;
}

GstBusSyncReply AviRecorder::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<AviRecorder*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error ? error->message : "write error");
        g_clear_error(&error);
        const bool first = !self->writeFailed.exchange(true);
        {
            std::lock_guard guard(self->lock);
            self->progress.notify_all();
        }
        if (first && self->failureHandler)
            self->failureHandler(reason);
    }
    return GST_BUS_PASS;
}

void AviRecorder::PushVideo(GstBuffer* buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    std::lock_guard guard(lock);
    if (closing || !videoSource || !GST_CLOCK_TIME_IS_VALID(pts) || pts < requestedStart)
        return;
    if (GST_CLOCK_TIME_IS_VALID(stopRequest) && pts >= stopRequest) {
        videoPastStop = true;
        progress.notify_all();
        return;
    }
    if (gst_app_src_get_current_level_bytes(GST_APP_SRC(videoSource)) > kMaxQueuedVideoBytes
        || writeFailed.load()) {
        ++videoDropped;
        return;
    }
    if (!GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        firstVideoTime = pts;
    GstBuffer* out = gst_buffer_copy(buffer);  // shares the pixels, own timestamps
    GST_BUFFER_PTS(out) = pts - firstVideoTime;
    GST_BUFFER_DTS(out) = pts - firstVideoTime;
    GST_BUFFER_DURATION(out) = frameDuration;
    videoEnd = pts + frameDuration;
    gst_app_src_push_buffer(GST_APP_SRC(videoSource), out);
    ++videoFrames;
    PushPendingAudio();
}

void AviRecorder::PushAudio(GstBuffer* buffer)
{
    std::lock_guard guard(lock);
    if (closing || !audioSource || audioRate <= 0)
        return;
    pendingAudio.push_back(gst_buffer_ref(buffer));
    while (pendingAudio.size() > kMaxPendingAudioBuffers) {
        gst_buffer_unref(pendingAudio.front());
        pendingAudio.pop_front();
    }
    PushPendingAudio();
}

void AviRecorder::PushPendingAudio()
{
    // Sound waits until the first frame fixes where the file begins.
    if (!audioSource || !GST_CLOCK_TIME_IS_VALID(firstVideoTime))
        return;
    while (!pendingAudio.empty()) {
        GstBuffer* buffer = pendingAudio.front();
        pendingAudio.pop_front();
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const gsize samples = gst_buffer_get_size(buffer) / audioFrameBytes;
        const GstClockTime end = pts + gst_util_uint64_scale_int(samples, GST_SECOND, audioRate);
        if (!GST_CLOCK_TIME_IS_VALID(pts) || samples == 0 || end <= firstVideoTime || audioPastStop) {
            gst_buffer_unref(buffer);
            continue;
        }
        if (GST_CLOCK_TIME_IS_VALID(audioStop) && pts >= audioStop) {
            audioPastStop = true;
            progress.notify_all();
            gst_buffer_unref(buffer);
            continue;
        }
        gsize trimFront = 0;
        if (pts < firstVideoTime)
            trimFront = gst_util_uint64_scale_int(firstVideoTime - pts, audioRate, GST_SECOND);
        gsize keep = samples - std::min(trimFront, samples);
        if (GST_CLOCK_TIME_IS_VALID(audioStop) && end >= audioStop) {
            const gsize untilStop = gst_util_uint64_scale_int(audioStop - pts, audioRate, GST_SECOND);
            keep = untilStop > trimFront ? untilStop - trimFront : 0;
            audioPastStop = true;
            progress.notify_all();
        }
        if (keep == 0) {
            gst_buffer_unref(buffer);
            continue;
        }
        GstBuffer* out = gst_audio_buffer_truncate(buffer, audioFrameBytes, trimFront, keep);
        if (!out)
            continue;
        const GstClockTime start = pts + gst_util_uint64_scale_int(trimFront, GST_SECOND, audioRate);
        out = gst_buffer_make_writable(out);
        GST_BUFFER_PTS(out) = start > firstVideoTime ? start - firstVideoTime : 0;
        GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(out) = gst_util_uint64_scale_int(keep, GST_SECOND, audioRate);
        gst_app_src_push_buffer(GST_APP_SRC(audioSource), out);
    }
}

bool AviRecorder::Finish(GstClockTime stopTime, bool sourcesAlive)
{
    if (!pipeline)
        return false;
    {
        std::unique_lock guard(lock);
        stopRequest = stopTime;
        if (sourcesAlive)
            progress.wait_for(guard, kLateBufferWait, [this] { return videoPastStop || writeFailed.load(); });
        // The sound ends with the last frame written, so both streams last equally long.
        audioStop = GST_CLOCK_TIME_IS_VALID(videoEnd) ? videoEnd : stopTime;
        PushPendingAudio();
        if (sourcesAlive && audioSource && GST_CLOCK_TIME_IS_VALID(firstVideoTime))
            progress.wait_for(guard, kLateBufferWait, [this] { return audioPastStop || writeFailed.load(); });
        closing = true;
        for (GstBuffer* buffer : pendingAudio)
            gst_buffer_unref(buffer);
        pendingAudio.clear();
    }
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource));
    if (audioSource)
        gst_app_src_end_of_stream(GST_APP_SRC(audioSource));

    // The file is complete (header and index written) once end-of-stream reaches the sink.
    bool complete = false;
    GstBus* bus = gst_element_get_bus(pipeline);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kFileCompletionWait);
    while (!complete && !writeFailed.load() && std::chrono::steady_clock::now() < deadline) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message)
            continue;
        complete = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        gst_message_unref(message);
        if (!complete)
            break;
    }
    gst_object_unref(bus);
    Teardown();
    return complete && !writeFailed.load();
}

void AviRecorder::Teardown()
{
    if (!pipeline)
        return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    {
        std::lock_guard guard(lock);
        closing = true;
        videoSource = nullptr;
        audioSource = nullptr;
        for (GstBuffer* buffer : pendingAudio)
            gst_buffer_unref(buffer);
        pendingAudio.clear();
    }
    gst_object_unref(pipeline);
    pipeline = nullptr;
}
