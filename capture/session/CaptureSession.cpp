#include "CaptureSession.h"

#include "AviRecorder.h"
#include "PreviewHost.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <vector>

namespace {

constexpr int kNegotiationWaitMs = 3000;
constexpr const char* kSoundBinName = "sound";

GstElement* Make(const char* factory, const char* name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

// Waits (bounded) until `pad` has negotiated caps; returns them (a new reference) or nullptr.
GstCaps* WaitForCaps(GstPad* pad, int timeoutMs)
{
    for (int waited = 0;; waited += 10) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad))
            return caps;
        if (waited >= timeoutMs)
            return nullptr;
        QThread::msleep(10);
    }
}

struct MappedFrame {
    GstSample* sample;
    GstVideoFrame frame;
};

void ReleaseMappedFrame(void* data)
{
    auto* mapped = static_cast<MappedFrame*>(data);
    gst_video_frame_unmap(&mapped->frame);
    gst_sample_unref(mapped->sample);
    delete mapped;
}

// Wraps a BGRx sample as a QImage without copying; the image keeps the sample alive.
QImage ImageFromSample(GstSample* sample)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    auto* mapped = new MappedFrame{gst_sample_ref(sample), {}};
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(mapped->sample);
        delete mapped;
        return {};
    }
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                  GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
                  &ReleaseMappedFrame, mapped);
}

// Raw BGRx pictures of `size` (at least 1 x 1) with square pixels: what the preview shows
// and what photos are converted to.
GstCaps* BgrxCaps(QSize size)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                               "width", G_TYPE_INT, std::max(1, size.width()),
                               "height", G_TYPE_INT, std::max(1, size.height()),
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

// A camera frame as an RGB picture of exactly `size`, or a null image.
QImage StillFromSample(GstSample* sample, QSize size, int timeoutMs)
{
    const GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || gst_caps_is_empty(caps))
        return {};
    QImage picture;
    if (gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg")) {
        // A compressed frame is a complete JPEG picture of its own.
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return {};
        picture = QImage::fromData(map.data, int(map.size), "JPEG");
        gst_buffer_unmap(buffer, &map);
        if (!picture.isNull() && picture.size() != size)
            picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        GstCaps* target = BgrxCaps(size);
        GError* error = nullptr;
        GstSample* converted =
            gst_video_convert_sample(sample, target, GstClockTime(timeoutMs) * GST_MSECOND, &error);
        gst_caps_unref(target);
        g_clear_error(&error);
        if (!converted)
            return {};
        picture = ImageFromSample(converted);
        gst_sample_unref(converted);
    }
    if (picture.size() != size)
        return {};
    return picture.convertToFormat(QImage::Format_RGB888);
}

// Scales to the picture area and converts to BGRx: in one pass where GStreamer has the
// element for it (1.22 on), else scaling first so the conversion runs at the smaller size.
// The picture fills the whole area, as the window it replaces did: no bars.
std::vector<GstElement*> MakeScaleAndConvert()
{
    if (GstElement* both = Make("videoconvertscale", "preview-scale")) {
        g_object_set(both, "add-borders", FALSE, nullptr);
        return {both};
    }
    GstElement* scale = Make("videoscale", "preview-scale");
    if (scale)
        g_object_set(scale, "add-borders", FALSE, nullptr);
    return {scale, Make("videoconvert", "preview-convert")};
}

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

CaptureSession::~CaptureSession()
{
    ReleaseGraph();
}

int CaptureSession::BuildGraph(CaptureDevice* camera, std::shared_ptr<MediaFilter> soundSource)
{
    ReleaseGraph();
    pipeline = gst_pipeline_new("capture");
    if (!pipeline)
        return SessionFailed;
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &CaptureSession::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    device = camera;
    videoFilter = camera ? camera->filter : nullptr;
    audioFilter = std::move(soundSource);
    return SessionOk;
}

void CaptureSession::ReleaseGraph()
{
    StopPreview();
    if (pipeline) {
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    device = nullptr;
    videoFilter.reset();
    audioFilter.reset();
    host = nullptr;
}

void CaptureSession::ScalePreviewTo(QSize size)
{
    if (!previewScaleCaps)
        return;
    GstCaps* caps = BgrxCaps(size);
    g_object_set(previewScaleCaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

int CaptureSession::StartPreview(PreviewHost* previewHost)
{
    if (!pipeline)
        return AttachVideoWindow(previewHost);
    if (cameraRunning)
        StopPreview();
    signalLost = false;
    framesCaptured = 0;
    ++previewGeneration;

    if (videoFilter) {
        cameraSource = videoFilter->CreateSourceElement("camera");
        if (!cameraSource) {
            signalLost = true;
            return SessionNoCamera;
        }
        const QByteArray applied = device ? device->appliedCaps.toUtf8() : QByteArray();
        GstCaps* cameraCaps = applied.isEmpty() ? gst_caps_from_string("video/x-raw")
                                                : gst_caps_from_string(applied.constData());
        const bool compressed = cameraCaps && !gst_caps_is_empty(cameraCaps)
            && gst_structure_has_name(gst_caps_get_structure(cameraCaps, 0), "image/jpeg");

        GstElement* cameraFilter = Make("capsfilter", "camera-caps");
        GstElement* tee = Make("tee", "split");
        tapSink = Make("appsink", "tap");
        // The preview branch, in stream order: newest frames only, decoded when compressed,
        // scaled (then converted, at the picture area's size) and handed to the UI.
        GstElement* previewQueue = Make("queue", "preview-queue");
        std::vector<GstElement*> preview{previewQueue};
        if (compressed)
            preview.push_back(Make("jpegdec", "preview-decode"));
        for (GstElement* step : MakeScaleAndConvert())
            preview.push_back(step);
        previewScaleCaps = Make("capsfilter", "preview-size");
        GstElement* previewSink = Make("appsink", "preview");
        preview.push_back(previewScaleCaps);
        preview.push_back(previewSink);

        std::vector<GstElement*> chain{cameraSource, cameraFilter, tee, tapSink};
        chain.insert(chain.end(), preview.begin(), preview.end());
        const bool made = std::all_of(chain.begin(), chain.end(), [](GstElement* e) { return e != nullptr; });
        if (!made || !cameraCaps) {
            for (GstElement* e : chain)
                if (e)
                    gst_object_unref(gst_object_ref_sink(e));
            if (cameraCaps)
                gst_caps_unref(cameraCaps);
            cameraSource = previewScaleCaps = tapSink = nullptr;
            return SessionFailed;
        }
        g_object_set(cameraFilter, "caps", cameraCaps, nullptr);
        gst_caps_unref(cameraCaps);
        g_object_set(tee, "allow-not-linked", TRUE, nullptr);
        // The preview only ever needs the newest frame: drop old ones rather than queue them.
        g_object_set(previewQueue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u,
                     "max-size-time", guint64(0), nullptr);
        ScalePreviewTo(previewHost ? previewHost->pictureSize() : QSize(640, 480));
        for (GstElement* sink : {previewSink, tapSink})
            // No preroll: a sink waiting for its first buffer would hold the tee (and so the
            // other branch) until the pipeline plays, which it never would.
            g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", FALSE,
                         "qos", FALSE, nullptr);
        GstAppSinkCallbacks previewCallbacks{};
        previewCallbacks.new_sample = [](GstAppSink* sink, gpointer self) {
            return OnPreviewSample(GST_ELEMENT(sink), self);
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks, this, nullptr);
        GstAppSinkCallbacks tapCallbacks{};
        tapCallbacks.new_sample = [](GstAppSink* sink, gpointer self) {
            return OnTapSample(GST_ELEMENT(sink), self);
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(tapSink), &tapCallbacks, this, nullptr);

        for (GstElement* e : chain)
            gst_bin_add(GST_BIN(pipeline), e);
        bool linked = gst_element_link_many(cameraSource, cameraFilter, tee, nullptr)
            && gst_element_link(tee, tapSink) && gst_element_link(tee, previewQueue);
        for (size_t i = 1; linked && i < preview.size(); ++i)
            linked = gst_element_link(preview[i - 1], preview[i]);
        if (!linked) {
            RemoveCameraBranches();
            return SessionFailed;
        }
    }

    const int attached = AttachVideoWindow(previewHost);
    if (videoFilter) {
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            signalLost = true;
            gst_element_set_state(pipeline, GST_STATE_NULL);
            RemoveCameraBranches();
            return SessionFailed;
        }
        cameraRunning = true;
    }
    return attached;
}

void CaptureSession::StopPreview()
{
    if (recorder)
        EndRecording(!signalLost);
    if (pipeline)
        gst_element_set_state(pipeline, GST_STATE_NULL);
    RemoveSoundBranch();
    RemoveCameraBranches();
    cameraRunning = false;
}

void CaptureSession::RemoveCameraBranches()
{
    {
        std::lock_guard guard(frameLock);
        deliveryHost = nullptr;
        if (latestSample)
            gst_sample_unref(latestSample);
        latestSample = nullptr;
    }
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        std::vector<GstElement*> children;
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            children.push_back(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        for (GstElement* child : children)
            gst_bin_remove(GST_BIN(pipeline), child);
    }
    cameraSource = previewScaleCaps = tapSink = nullptr;
}

int CaptureSession::AttachVideoWindow(PreviewHost* previewHost)
{
    if (!pipeline)
        return SessionNothingToDo;
    host = previewHost;
    if (host)
        ScalePreviewTo(host->pictureSize());
    std::lock_guard guard(frameLock);
    deliveryHost = previewHost;
    return SessionOk;
}

bool CaptureSession::ResizeVideoWindow(int width, int height)
{
    if (!host || width <= 0 || height <= 0)
        return false;
    host->setPictureSize(QSize(width, height));
    ScalePreviewTo(QSize(width, height));
    return true;
}

int64_t CaptureSession::RunningTime() const
{
    if (!pipeline)
        return -1;
    GstClock* clock = gst_element_get_clock(pipeline);
    if (!clock)
        return -1;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(pipeline);
    return now >= base ? int64_t(now - base) : 0;
}

GstFlowReturn CaptureSession::OnPreviewSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<CaptureSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const int64_t captureTime = buffer && GST_BUFFER_PTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_PTS(buffer)) : -1;
    QImage image = ImageFromSample(sample);
    gst_sample_unref(sample);
    if (image.isNull())
        return GST_FLOW_OK;
    std::lock_guard guard(self->frameLock);
    if (self->deliveryHost)
        self->deliveryHost->deliverFrame(std::move(image), captureTime);
    return GST_FLOW_OK;
}

GstFlowReturn CaptureSession::OnTapSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<CaptureSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    self->framesCaptured.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<AviRecorder> recording;
    GstSample* replaced = nullptr;
    {
        std::lock_guard guard(self->frameLock);
        replaced = self->latestSample;
        self->latestSample = gst_sample_ref(sample);
        recording = self->activeRecorder;
    }
    if (replaced)
        gst_sample_unref(replaced);
    if (recording)
        if (GstBuffer* buffer = gst_sample_get_buffer(sample))
            recording->PushVideo(buffer);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn CaptureSession::OnAudioSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<CaptureSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    std::shared_ptr<AviRecorder> recording;
    {
        std::lock_guard guard(self->frameLock);
        recording = self->activeRecorder;
    }
    if (recording)
        if (GstBuffer* buffer = gst_sample_get_buffer(sample))
            recording->PushAudio(buffer);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

bool CaptureSession::AddSoundBranch(const std::shared_ptr<MediaFilter>& soundSource)
{
    RemoveSoundBranch();
    GstElement* source = soundSource->CreateSourceElement("sound-source");
    if (!source)
        return false;
    soundBin = gst_bin_new(kSoundBinName);
    GstElement* convert = Make("audioconvert");
    GstElement* resample = Make("audioresample");
    GstElement* format = Make("capsfilter");
    soundSink = Make("appsink", "sound-tap");
    gst_bin_add(GST_BIN(soundBin), source);
    for (GstElement* e : {convert, resample, format, soundSink}) {
        if (!e) {
            gst_object_unref(gst_object_ref_sink(soundBin));
            soundBin = soundSink = nullptr;
            return false;
        }
        gst_bin_add(GST_BIN(soundBin), e);
    }
    // 16-bit PCM is what every AVI player takes.
    GstCaps* pcm = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved");
    g_object_set(format, "caps", pcm, nullptr);
    gst_caps_unref(pcm);
    g_object_set(soundSink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, "max-buffers", 0u, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) { return OnAudioSample(GST_ELEMENT(sink), self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(soundSink), &callbacks, this, nullptr);
    if (!gst_element_link_many(source, convert, resample, format, soundSink, nullptr)) {
        gst_object_unref(gst_object_ref_sink(soundBin));
        soundBin = soundSink = nullptr;
        return false;
    }
    gst_bin_add(GST_BIN(pipeline), soundBin);
    if (!gst_element_sync_state_with_parent(soundBin)) {
        RemoveSoundBranch();
        return false;
    }
    return true;
}

void CaptureSession::RemoveSoundBranch()
{
    if (!soundBin)
        return;
    gst_element_set_state(soundBin, GST_STATE_NULL);
    if (pipeline && GST_OBJECT_PARENT(soundBin) == GST_OBJECT(pipeline))
        gst_bin_remove(GST_BIN(pipeline), soundBin);
    soundBin = soundSink = nullptr;
}

int CaptureSession::StartRecording(const QString& path, std::shared_ptr<MediaFilter> soundSource)
{
    audioFilter = soundSource;
    if (!pipeline || !cameraRunning || !tapSink || signalLost)
        return SessionNoCamera;
    if (recorder)
        return SessionFailed;

    GstPad* tapPad = gst_element_get_static_pad(tapSink, "sink");
    GstCaps* videoCaps = WaitForCaps(tapPad, kNegotiationWaitMs);
    gst_object_unref(tapPad);
    if (!videoCaps)
        return SessionNoCamera;

    GstCaps* audioCaps = nullptr;
    if (soundSource) {
        if (AddSoundBranch(soundSource)) {
            GstPad* soundPad = gst_element_get_static_pad(soundSink, "sink");
            audioCaps = WaitForCaps(soundPad, kNegotiationWaitMs);
            gst_object_unref(soundPad);
        }
        if (!audioCaps) {
            RemoveSoundBranch();
            gst_caps_unref(videoCaps);
            return SessionSoundFailed;
        }
    }

    auto next = std::make_shared<AviRecorder>();
    QPointer<CaptureSession> guard(this);
    AviRecorder* identity = next.get();
    const bool started = next->Start(path, videoCaps, audioCaps, GstClockTime(std::max<int64_t>(0, RunningTime())),
        [guard, identity](const QString&) {
            QMetaObject::invokeMethod(guard.data(), [guard, identity] {
                if (guard)
                    guard->HandleWriteFailure(identity);
            }, Qt::QueuedConnection);
        });
    gst_caps_unref(videoCaps);
    if (audioCaps)
        gst_caps_unref(audioCaps);
    if (!started) {
        RemoveSoundBranch();
        return SessionFileFailed;
    }
    recorder = next;
    lastDropped = 0;
    std::lock_guard lock(frameLock);
    activeRecorder = next;
    return SessionOk;
}

QString CaptureSession::RecordingPath() const
{
    return recorder ? recorder->path() : QString();
}

int CaptureSession::StopRecording()
{
    if (!recorder)
        return SessionNothingToDo;
    return EndRecording(!signalLost);
}

int CaptureSession::EndRecording(bool sourcesAlive)
{
    std::shared_ptr<AviRecorder> ending = std::move(recorder);
    recorder.reset();
    const int64_t now = RunningTime();
    const bool complete = ending->Finish(now >= 0 ? GstClockTime(now) : GST_CLOCK_TIME_NONE, sourcesAlive);
    {
        std::lock_guard guard(frameLock);
        activeRecorder.reset();
    }
    lastDropped = ending->framesDropped();
    RemoveSoundBranch();
    if (ending->failed())
        return SessionFileFailed;
    return complete ? SessionOk : SessionFailed;
}

void CaptureSession::HandleWriteFailure(AviRecorder* failed)
{
    if (!recorder || recorder.get() != failed)
        return;
    const QString path = recorder->path();
    EndRecording(false);
    emit recordingStopped(SessionFileFailed, path);
}

GstBusSyncReply CaptureSession::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return GST_BUS_PASS;
    auto* self = static_cast<CaptureSession*>(data);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString reason = QString::fromUtf8(error ? error->message : "stream error");
    g_clear_error(&error);
    // Where the error came from is read now: the sound branch may be gone by the time the UI sees it.
    bool fromSound = false;
    for (GstObject* from = message->src; from && !fromSound; from = GST_OBJECT_PARENT(from))
        fromSound = GST_IS_BIN(from) && g_strcmp0(GST_OBJECT_NAME(from), kSoundBinName) == 0;
    const int generation = self->previewGeneration.load();
    QMetaObject::invokeMethod(self, [self, fromSound, reason, generation] {
        // An error of a pipeline run that has since been stopped is no longer news.
        if (generation == self->previewGeneration.load())
            self->HandleError(fromSound, reason);
    }, Qt::QueuedConnection);
    return GST_BUS_DROP;
}

void CaptureSession::HandleError(bool fromSound, const QString& reason)
{
    if (fromSound) {
        if (recorder) {
            const QString path = recorder->path();
            EndRecording(false);
            emit recordingStopped(SessionDeviceLost, path);
        }
        RemoveSoundBranch();
        return;
    }
    if (!cameraRunning || signalLost)
        return;
    signalLost = true;
    if (recorder) {
        const QString path = recorder->path();
        EndRecording(false);
        emit recordingStopped(SessionDeviceLost, path);
    }
    emit signalLostChanged(reason);
}

bool CaptureSession::CaptureStillFrame(QSize size, QImage& image, int timeoutMs)
{
    image = QImage();
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    GstSample* sample = nullptr;
    {
        std::lock_guard guard(frameLock);
        if (latestSample)
            sample = gst_sample_ref(latestSample);
    }
    if (!sample)
        return false;
    // Converting (and decoding a compressed frame) happens here, off the streaming threads,
    // so neither the preview nor a recording waits for the photo.
    image = StillFromSample(sample, size, timeoutMs);
    gst_sample_unref(sample);
    return !image.isNull();
}
