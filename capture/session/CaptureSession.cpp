#include "CaptureSession.h"

#include "AviRecorder.h"
#include "CaptureTimes.h"
#include "PreviewHost.h"
#include "RecordingsAtExit.h"
#include "SharedFramePool.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kNegotiationWaitMs = 3000;
// How long a stop waits for the frame that reaches the stop time (and, before the first
// frame is in the file, for the first frame) before it ends the streams with what it has.
constexpr int kStopWaitMs = 1000;
constexpr int kFirstFrameWaitMs = 2000;
constexpr const char* kSoundBinName = "sound";
// A camera that sent frames and then none for this long is lost; so is, while recording, a
// sound source silent for this long (sound comes in blocks of some 10 to 100 ms).
constexpr int kWatchIntervalMs = 500;
constexpr qint64 kCameraSilenceMs = 3000;
constexpr qint64 kSoundSilenceMs = 1000;

// The camera's branches after its source: the tap keeps the newest full-size frame (photos,
// recordings); the preview keeps only the newest frames, decodes, scales and converts to BGRx
// at the preview size. %s: the decoder of a compressed stream, %s: the scaler.
constexpr const char* kCameraBranches =
    "capsfilter name=camera-caps ! tee name=split allow-not-linked=true "
    "! appsink name=tap sync=false async=false max-buffers=1 drop=true enable-last-sample=false qos=false "
    "split. ! queue name=preview-queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 "
    "! %1 %2 ! capsfilter name=preview-size "
    "! appsink name=preview sync=false async=false max-buffers=1 drop=true enable-last-sample=false qos=false";
// The sound branch after its source: 16-bit PCM, what every AVI player takes.
constexpr const char* kSoundBranch =
    "audioconvert name=sound-convert ! audioresample ! audio/x-raw,format=S16LE,layout=interleaved "
    "! appsink name=sound-tap sync=false async=false enable-last-sample=false max-buffers=0";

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
// `memory`, when given, tells where the pixels lie in shareable memory.
QImage ImageFromSample(GstSample* sample, FrameMemory* memory = nullptr)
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
    if (memory)
        *memory = SharedMemoryOf(buffer, mapped->frame);
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                  GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
                  &ReleaseMappedFrame, mapped);
}

// Raw BGRx pictures of `size` (at least 1 x 1) with square pixels: what the preview shows
// and what photos are converted to.
OwnedCaps BgrxCaps(QSize size)
{
    return OwnedCaps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                                         "width", G_TYPE_INT, std::max(1, size.width()),
                                         "height", G_TYPE_INT, std::max(1, size.height()),
                                         "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
}

// A camera frame as an RGB picture of exactly `size`, or a null image.
QImage StillFromSample(GstSample* sample, QSize size)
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
        // Converted and scaled in one pass straight into the picture: no pipeline to build.
        GstVideoInfo in, out;
        if (!gst_video_info_from_caps(&in, caps))
            return {};
        gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, size.width(), size.height());
        GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);  // the converter insists on equal rates
        GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
        GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
        picture = QImage(size, QImage::Format_RGB32);
        GstVideoFrame source;
        if (!gst_video_frame_map(&source, &in, buffer, GST_MAP_READ)) {
            qCWarning(lcSession) << "photo: the camera frame cannot be read";
            return {};
        }
        GstStructure* options = gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 2u, nullptr);
        GstVideoConverter* converter = gst_video_converter_new(&in, &out, options);
        if (converter) {
            GstVideoFrame target{};
            target.info = out;
            target.data[0] = picture.bits();
            GST_VIDEO_INFO_PLANE_STRIDE(&target.info, 0) = int(picture.bytesPerLine());
            gst_video_converter_frame(converter, &source, &target);
            gst_video_converter_free(converter);
        }
        gst_video_frame_unmap(&source);
        if (!converter) {
            qCWarning(lcSession) << "photo: no conversion from the camera format";
            return {};
        }
    }
    if (picture.size() != size)
        return {};
    return picture.convertToFormat(QImage::Format_RGB888);
}

QString ErrorText(GError* error, const char* fallback)
{
    return QString::fromUtf8(error && error->message ? error->message : fallback);
}

int ResultOfErrno(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC: case EDQUOT:
        return SessionNoSpace;
    case EEXIST: case ELOOP: case EISDIR:
        return SessionFileExists;
    default:
        return SessionFileFailed;
    }
}

}  // namespace

// Everything the streaming threads share with the UI thread.
struct CaptureSessionPipeline {
    // Queued to the UI thread: news of a frame or a block of sound (generation), a stream error.
    std::function<void(int generation)> frameNews;
    std::function<void(int generation, bool fromSound, const QString& reason)> streamError;

    GstElement* pipeline = nullptr;
    GstElement* cameraBin = nullptr;
    GstElement* previewCaps = nullptr;   // owned
    GstElement* tapSink = nullptr;       // owned
    GstElement* soundPipeline = nullptr;  // the sound runs on the camera pipeline's clock
    GstElement* soundSink = nullptr;     // owned

    std::mutex frameLock;                // guards the fields below across streaming threads
    PreviewHost* deliveryHost = nullptr;
    GstSample* latestSample = nullptr;
    std::shared_ptr<AviRecorder> activeRecorder;
    QString lastStreamError;             // the camera's newest error, for a start that fails at once

    std::atomic<int> generation{0};
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<bool> capsWanted{false};     // a starting recording waits for negotiated caps
    std::atomic<uint64_t> framesCaptured{0};
    std::atomic<uint64_t> soundBlocks{0};
    void ForgetCameraElements()
    {
        for (GstElement** e : {&previewCaps, &tapSink})
            if (*e)
                gst_object_unref(std::exchange(*e, nullptr));
        cameraBin = nullptr;
        std::lock_guard guard(frameLock);
        deliveryHost = nullptr;
        if (latestSample)
            gst_sample_unref(std::exchange(latestSample, nullptr));
    }
};

// The recording under way, from StartRecording until its end is announced.
struct CaptureSessionRecording {
    uint64_t id = 0;
    QString path;
    int fd = -1;                            // until the writer takes the file
    std::shared_ptr<AviRecorder> writer;
    GstClockTime startTime = 0;
    bool withSound = false;
    bool started = false;                   // recordingStarted(0) was announced
    bool stopping = false;
    bool endedBySession = false;
    int endResult = SessionOk;
    QString endReason;
};

static void RemoveSoundBranch(CaptureSessionPipeline& pipe);

namespace {

GstFlowReturn OnPreviewSample(GstAppSink* sink, gpointer data);
GstFlowReturn OnAudioSample(GstAppSink* sink, gpointer data);

}  // namespace

namespace {

// Nothing reads the buses: every message is dropped at once, errors go to the UI thread.
void WatchBus(GstElement* pipeline, gpointer data, GstBusSyncHandler handler)
{
    OwnedBus bus(gst_element_get_bus(pipeline));
    gst_bus_set_sync_handler(bus.get(), handler, data, nullptr);
}

QString ErrorOfMessage(GstMessage* message)
{
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    gst_message_parse_error(message, &rawError, &rawDebug);
    OwnedError error(rawError);
    OwnedString debug(rawDebug);
    const QString reason = QString("%1 (%2)").arg(ErrorText(error.get(), "stream error"),
                                                  QString::fromUtf8(GST_OBJECT_NAME(message->src)));
    // One line per failure, whatever the element put in its details.
    const QString details = QString::fromUtf8(debug ? debug.get() : "").simplified();
    qCWarning(lcSession).noquote() << "stream error:" << reason << "-" << details;
    return reason;
}

GstBusSyncReply OnCameraBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* self = static_cast<CaptureSessionPipeline*>(data);
        const QString reason = ErrorOfMessage(message);
        {
            std::lock_guard guard(self->frameLock);
            self->lastStreamError = reason;
        }
        self->streamError(self->generation.load(), false, reason);
    }
    gst_message_unref(message);  // a handler that drops a message releases it
    return GST_BUS_DROP;
}

GstBusSyncReply OnSoundBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* self = static_cast<CaptureSessionPipeline*>(data);
        self->streamError(self->generation.load(), true, ErrorOfMessage(message));
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    auto* watch = new QTimer(this);
    watch->setInterval(kWatchIntervalMs);
    connect(watch, &QTimer::timeout, this, &CaptureSession::WatchDevices);
    watch->start();
}

void CaptureSession::WatchDevices()
{
    if (!pipe)
        return;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    const int generation = pipe->generation;
    const uint64_t frames = pipe->framesCaptured;
    const uint64_t blocks = pipe->soundBlocks;
    const bool soundRecorded = recording && recording->withSound && recording->writer && !recording->stopping
        && pipe->soundPipeline;
    if (generation != watchedGeneration || frames != watchedFrames)
        framesSeenAt = now;
    if (generation != watchedGeneration || blocks != watchedSoundBlocks || !soundRecorded)
        soundSeenAt = now;
    watchedGeneration = generation;
    watchedFrames = frames;
    watchedSoundBlocks = blocks;
    if (soundRecorded && now - soundSeenAt > kSoundSilenceMs)
        HandleError(generation, true, QString("it delivered no sound for %1 ms").arg(now - soundSeenAt));
    if (cameraRunning && !signalLost && pipe->firstFrameSeen && now - framesSeenAt > kCameraSilenceMs)
        HandleError(generation, false, QString("it delivered no frame for %1 ms").arg(now - framesSeenAt));
}

CaptureSession::~CaptureSession()
{
    std::shared_ptr<AviRecorder> writer = recording ? recording->writer : nullptr;
    if (recording && recording->fd >= 0) {
        close(recording->fd);
        unlink(QFile::encodeName(recording->path).constData());
    }
    if (writer) {
        writer->CloseStreams();
        // The program is ending: the file is finished, however slow the disk.
        while (!writer->WaitFinished(std::chrono::seconds(1)))
            qCInfo(lcSession) << "still finishing" << writer->path();
    }
    recording.reset();
    ReleaseGraph();
    if (writer)
        writer->Teardown();
}

int CaptureSession::Fail(int result, const QString& reason)
{
    lastError = reason;
    qCWarning(lcSession).noquote() << reason;
    return result;
}

int CaptureSession::BuildGraph(CaptureDevice* camera, std::shared_ptr<MediaFilter> soundSource)
{
    ReleaseGraph();
    pipe = std::make_unique<CaptureSessionPipeline>();
    pipe->frameNews = [this](int generation) {
        QMetaObject::invokeMethod(this, [this, generation] { AnnouncePreview(generation); }, Qt::QueuedConnection);
    };
    pipe->streamError = [this](int generation, bool fromSound, const QString& reason) {
        QMetaObject::invokeMethod(this, [this, generation, fromSound, reason] {
            HandleError(generation, fromSound, reason);
        }, Qt::QueuedConnection);
    };
    pipe->pipeline = gst_pipeline_new("capture");
    if (!pipe->pipeline) {
        pipe.reset();
        return Fail(SessionFailed, "no capture pipeline: GStreamer refused to make one");
    }
    // The system's monotonic clock, never one a device provides: a camera's clock stops
    // with the camera, and capture times of picture and sound must stay comparable.
    OwnedClock systemClock(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(pipe->pipeline), systemClock.get());
    WatchBus(pipe->pipeline, pipe.get(), &OnCameraBusMessage);
    device = camera;
    videoFilter = camera ? camera->filter : nullptr;
    audioFilter = std::move(soundSource);
    // Opening reads the camera's formats and properties again; a camera that cannot be opened
    // still gets its pipeline (the preview then says why it has no picture).
    if (camera && camera->filter && !camera->opened)
        OpenCaptureDevice(*camera);
    return SessionOk;
}

void CaptureSession::ReleaseGraph()
{
    StopPreview();
    if (pipe) {
        OwnedBus bus(gst_element_get_bus(pipe->pipeline));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        gst_object_unref(pipe->pipeline);
        framesCapturedEarlier += pipe->framesCaptured.load();
        pipe.reset();
    }
    device = nullptr;
    videoFilter.reset();
    audioFilter.reset();
    host = nullptr;
}

namespace {

// The branch of `name` from `description` with `source` put in front of the element `first`.
GstElement* BranchWithSource(const QByteArray& description, const char* name, GstElement* source, const char* first,
                             QString& reason)
{
    GError* rawError = nullptr;
    OwnedElement bin(AdoptFloating(gst_parse_bin_from_description(description.constData(), FALSE, &rawError)));
    OwnedError error(rawError);
    if (!bin || error) {
        reason = QString("the %1 branch cannot be made: %2").arg(name, ErrorText(error.get(), "missing element"));
        gst_object_unref(gst_object_ref_sink(source));
        return nullptr;
    }
    gst_object_set_name(GST_OBJECT(bin.get()), name);
    gst_bin_add(GST_BIN(bin.get()), source);
    OwnedElement head(gst_bin_get_by_name(GST_BIN(bin.get()), first));
    if (!gst_element_link(source, head.get())) {
        reason = QString("the %1 source does not fit its branch (%2 cannot link to %3)")
                     .arg(name, QString::fromUtf8(GST_OBJECT_NAME(source)), first);
        return nullptr;
    }
    return GST_ELEMENT(gst_object_ref(bin.get()));
}

GstFlowReturn OnPreviewSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<CaptureSessionPipeline*>(data);
    OwnedSample sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    const int64_t captureTime = buffer && GST_BUFFER_PTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_PTS(buffer)) : -1;
    FrameMemory memory;
    QImage image = ImageFromSample(sample.get(), &memory);
    if (image.isNull())
        return GST_FLOW_OK;
    std::lock_guard guard(self->frameLock);
    if (self->deliveryHost)
        self->deliveryHost->deliverFrame(std::move(image), captureTime, memory);
    return GST_FLOW_OK;
}

}  // namespace

// Streaming thread of the camera: the newest frame for photos and recordings.
static GstFlowReturn TapSample(CaptureSessionPipeline* self, GstAppSink* sink);

int CaptureSession::StartPreview(PreviewHost* previewHost)
{
    if (!pipe)
        return AttachVideoWindow(previewHost);
    if (cameraRunning)
        StopPreview();
    signalLost = false;
    previewAnnounced = false;
    framesCapturedEarlier += pipe->framesCaptured.exchange(0);
    pipe->firstFrameSeen = false;
    {
        std::lock_guard guard(pipe->frameLock);
        pipe->lastStreamError.clear();
    }
    const int generation = ++pipe->generation;

    if (!videoFilter) {
        AttachVideoWindow(previewHost);
        QMetaObject::invokeMethod(this, [this, generation] {
            if (pipe && pipe->generation == generation)
                emit previewStarted(SessionNoCamera, lastError = "no camera is chosen");
        }, Qt::QueuedConnection);
        return SessionOk;
    }
    GstElement* source = videoFilter->CreateSourceElement("camera");
    if (!source) {
        signalLost = true;
        return Fail(SessionNoCamera, "the camera cannot be reached: it gave no source element");
    }
    const QByteArray applied = device ? device->appliedCaps.toUtf8() : QByteArray();
    OwnedCaps cameraCaps(gst_caps_from_string(applied.isEmpty() ? "video/x-raw" : applied.constData()));
    if (!cameraCaps || gst_caps_is_empty(cameraCaps.get())) {
        gst_object_unref(gst_object_ref_sink(source));
        return Fail(SessionFailed, QString("the camera format \"%1\" cannot be read").arg(QString::fromUtf8(applied)));
    }
    const bool compressed = gst_structure_has_name(gst_caps_get_structure(cameraCaps.get(), 0), "image/jpeg");
    // One element scales and converts where GStreamer has it (1.22 on); otherwise scaling first
    // keeps the conversion at the smaller size. The picture fills the whole area: no bars.
    OwnedElement both(gst_element_factory_make("videoconvertscale", nullptr));
    const QString scaler = both ? "videoconvertscale add-borders=false"
                                : "videoscale add-borders=false ! videoconvert";
    const QByteArray description =
        QString(kCameraBranches).arg(compressed ? "jpegdec !" : "", scaler).toUtf8();
    QString reason;
    KeepCaptureTimes(source, CaptureTimeline::Kind::Picture);
    GstElement* bin = BranchWithSource(description, "camera", source, "camera-caps", reason);
    if (!bin)
        return Fail(SessionFailed, reason);
    OwnedElement filter(gst_bin_get_by_name(GST_BIN(bin), "camera-caps"));
    g_object_set(filter.get(), "caps", cameraCaps.get(), nullptr);
    pipe->cameraBin = bin;
    pipe->previewCaps = gst_bin_get_by_name(GST_BIN(bin), "preview-size");
    pipe->tapSink = gst_bin_get_by_name(GST_BIN(bin), "tap");
    OwnedElement previewSink(gst_bin_get_by_name(GST_BIN(bin), "preview"));
    g_object_set(pipe->previewCaps, "caps", BgrxCaps(previewSize).get(), nullptr);
    OfferSharedFramePool(previewSink.get());

    GstAppSinkCallbacks previewCallbacks{};
    previewCallbacks.new_sample = &OnPreviewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(previewSink.get()), &previewCallbacks, pipe.get(), nullptr);
    GstAppSinkCallbacks tapCallbacks{};
    tapCallbacks.new_sample = [](GstAppSink* sink, gpointer self) {
        return TapSample(static_cast<CaptureSessionPipeline*>(self), sink);
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(pipe->tapSink), &tapCallbacks, pipe.get(), nullptr);
    gst_bin_add(GST_BIN(pipe->pipeline), bin);
    gst_object_unref(bin);  // the pipeline holds it

    AttachVideoWindow(previewHost);
    if (gst_element_set_state(pipe->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        signalLost = true;
        gst_element_set_state(pipe->pipeline, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipe->pipeline), pipe->cameraBin);
        pipe->ForgetCameraElements();
        QString why;
        {
            std::lock_guard guard(pipe->frameLock);
            why = std::exchange(pipe->lastStreamError, QString());
        }
        return Fail(SessionNoCamera, "the camera did not start: "
                                         + (why.isEmpty() ? QString("state change to playing failed") : why));
    }
    cameraRunning = true;
    return SessionOk;
}

static GstFlowReturn TapSample(CaptureSessionPipeline* self, GstAppSink* sink)
{
    OwnedSample sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    self->framesCaptured.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<AviRecorder> recorder;
    GstSample* replaced = nullptr;
    {
        std::lock_guard guard(self->frameLock);
        replaced = std::exchange(self->latestSample, gst_sample_ref(sample.get()));
        recorder = self->activeRecorder;
    }
    if (replaced)
        gst_sample_unref(replaced);
    if (recorder)
        if (GstBuffer* buffer = gst_sample_get_buffer(sample.get()))
            recorder->PushVideo(buffer);
    const bool first = !self->firstFrameSeen.exchange(true);
    const bool capsWanted = self->capsWanted.exchange(false);
    if (first || capsWanted)
        self->frameNews(self->generation.load());
    return GST_FLOW_OK;
}

void CaptureSession::AnnouncePreview(int generation)
{
    if (!pipe || pipe->generation != generation || !cameraRunning)
        return;
    if (!previewAnnounced && !signalLost) {
        previewAnnounced = true;
        qCDebug(lcSession) << "preview running";
        emit previewStarted(SessionOk, QString());
    }
    QString reason;
    if (recording && !recording->writer && recording->fd >= 0 && !BeginWriting(recording->id, reason))
        CancelStartingRecording(SessionFailed, reason);
}

void CaptureSession::StopPreview()
{
    if (recording) {
        if (!recording->writer)
            CancelStartingRecording(SessionNoCamera, "the preview was stopped before the recording began");
        else if (!recording->stopping) {
            recording->stopping = true;
            recording->writer->CloseStreams();
        }
    }
    if (!pipe)
        return;
    ++pipe->generation;
    gst_element_set_state(pipe->pipeline, GST_STATE_NULL);
    {
        std::lock_guard guard(pipe->frameLock);
        pipe->activeRecorder.reset();
    }
    RemoveSoundBranch(*pipe);
    if (pipe->cameraBin)
        gst_bin_remove(GST_BIN(pipe->pipeline), std::exchange(pipe->cameraBin, nullptr));
    pipe->ForgetCameraElements();
    cameraRunning = false;
}

int CaptureSession::AttachVideoWindow(PreviewHost* previewHost)
{
    if (!pipe)
        return SessionNothingToDo;
    host = previewHost;
    std::lock_guard guard(pipe->frameLock);
    pipe->deliveryHost = previewHost;
    return SessionOk;
}

bool CaptureSession::ResizeVideoWindow(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    previewSize = QSize(width, height);
    if (pipe && pipe->previewCaps)
        g_object_set(pipe->previewCaps, "caps", BgrxCaps(previewSize).get(), nullptr);
    return true;
}

int64_t CaptureSession::RunningTime() const
{
    if (!pipe)
        return -1;
    OwnedClock clock(gst_element_get_clock(pipe->pipeline));
    if (!clock)
        return -1;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(pipe->pipeline);
    return now >= base ? int64_t(now - base) : 0;
}

uint64_t CaptureSession::FramesCaptured() const
{
    return framesCapturedEarlier + (pipe ? pipe->framesCaptured.load() : 0);
}

uint64_t CaptureSession::FramesDroppedInRecording() const
{
    return recording && recording->writer ? recording->writer->framesDropped() : lastDropped;
}

namespace {

GstFlowReturn OnAudioSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<CaptureSessionPipeline*>(data);
    OwnedSample sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    std::shared_ptr<AviRecorder> recorder;
    {
        std::lock_guard guard(self->frameLock);
        recorder = self->activeRecorder;
    }
    self->soundBlocks.fetch_add(1, std::memory_order_relaxed);
    if (recorder)
        if (GstBuffer* buffer = gst_sample_get_buffer(sample.get()))
            recorder->PushAudio(buffer);
    if (self->capsWanted.exchange(false))
        self->frameNews(self->generation.load());
    return GST_FLOW_OK;
}

}  // namespace

// The sound source in a pipeline of its own: taking it out frees it at once and leaves the
// camera's pipeline untouched. It shares the camera pipeline's clock and base time, so the
// capture times of sound and picture are comparable.
static bool AddSoundBranch(CaptureSessionPipeline& pipe, const std::shared_ptr<MediaFilter>& soundSource,
                           QString& reason)
{
    OwnedClock clock(gst_element_get_clock(pipe.pipeline));
    if (!clock) {
        reason = "the camera's pipeline has no clock";
        return false;
    }
    GstElement* source = soundSource->CreateSourceElement("sound-source");
    if (!source) {
        reason = "the sound source cannot be reached: it gave no source element";
        return false;
    }
    KeepCaptureTimes(source, CaptureTimeline::Kind::Sound);
    GstElement* bin = BranchWithSource(kSoundBranch, kSoundBinName, source, "sound-convert", reason);
    if (!bin)
        return false;
    pipe.soundPipeline = gst_pipeline_new("sound-capture");
    gst_bin_add(GST_BIN(pipe.soundPipeline), bin);
    pipe.soundSink = gst_bin_get_by_name(GST_BIN(bin), "sound-tap");
    gst_object_unref(bin);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnAudioSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(pipe.soundSink), &callbacks, &pipe, nullptr);
    gst_pipeline_use_clock(GST_PIPELINE(pipe.soundPipeline), clock.get());
    gst_element_set_start_time(pipe.soundPipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipe.soundPipeline, gst_element_get_base_time(pipe.pipeline));
    WatchBus(pipe.soundPipeline, &pipe, &OnSoundBusMessage);
    if (gst_element_set_state(pipe.soundPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        reason = "the sound source did not start (state change to playing failed)";
        return false;
    }
    return true;
}

static void RemoveSoundBranch(CaptureSessionPipeline& pipe)
{
    if (!pipe.soundPipeline)
        return;
    gst_element_set_state(pipe.soundPipeline, GST_STATE_NULL);
    WatchBus(pipe.soundPipeline, nullptr, nullptr);
    if (pipe.soundSink)
        gst_object_unref(std::exchange(pipe.soundSink, nullptr));
    gst_object_unref(std::exchange(pipe.soundPipeline, nullptr));
}

int CaptureSession::StartRecording(const QString& path, std::shared_ptr<MediaFilter> soundSource)
{
    audioFilter = soundSource;
    if (!pipe || !cameraRunning || !pipe->tapSink || signalLost)
        return Fail(SessionNoCamera, QString("cannot record %1: no camera picture").arg(path));
    if (recording)
        return Fail(SessionFailed, QString("cannot record %1: %2 is still being recorded").arg(path, recording->path));
    if (path.isEmpty())
        return Fail(SessionFileFailed, "cannot record: no file name");
    QString reason;
    if (soundSource && !AddSoundBranch(*pipe, soundSource, reason)) {
        RemoveSoundBranch(*pipe);
        return Fail(SessionSoundFailed, QString("cannot record %1: %2").arg(path, reason));
    }
    // The file is made here and only here: never an existing one, never through a link.
    const QByteArray name = QFile::encodeName(path);
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int errorNumber = errno;
        RemoveSoundBranch(*pipe);
        return Fail(ResultOfErrno(errorNumber),
                    QString("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errorNumber))));
    }
    recording = std::make_unique<CaptureSessionRecording>();
    recording->id = ++recordingSerial;
    recording->path = path;
    recording->fd = fd;
    recording->withSound = soundSource != nullptr;
    recording->startTime = GstClockTime(std::max<int64_t>(0, RunningTime()));
    lastDropped = 0;
    lastError.clear();
    qCDebug(lcSession) << "recording" << path << (soundSource ? "with sound" : "without sound");
    // The writer needs the negotiated formats: usually known already, else the next frame or
    // block of sound brings them.
    const uint64_t id = recording->id;
    if (!BeginWriting(id, reason)) {
        const QString failed = recording->path;
        recording.reset();
        RemoveSoundBranch(*pipe);
        return Fail(SessionFailed, QString("cannot record %1: %2").arg(failed, reason));
    }
    QTimer::singleShot(kNegotiationWaitMs, this, [this, id] {
        if (recording && recording->id == id && !recording->writer)
            CancelStartingRecording(recording->withSound ? SessionSoundFailed : SessionNoCamera,
                                    recording->withSound ? "the sound source delivered nothing"
                                                         : "the camera delivered no picture");
    });
    return SessionOk;
}

bool CaptureSession::BeginWriting(uint64_t id, QString& reason)
{
    if (!recording || recording->id != id || recording->writer || !pipe || !pipe->tapSink)
        return true;
    auto currentCaps = [](GstElement* sink) {
        OwnedPad pad(gst_element_get_static_pad(sink, "sink"));
        return OwnedCaps(gst_pad_get_current_caps(pad.get()));
    };
    OwnedCaps videoCaps = currentCaps(pipe->tapSink);
    OwnedCaps audioCaps = recording->withSound && pipe->soundSink ? currentCaps(pipe->soundSink) : OwnedCaps();
    if (!videoCaps || (recording->withSound && !audioCaps)) {
        pipe->capsWanted = true;  // the next buffer calls again
        return true;
    }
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
    if (!writer->Start(recording->fd, recording->path, videoCaps.get(), audioCaps.get(), recording->startTime,
                       std::move(callbacks), reason)) {
        writer->Teardown();  // closes the file
        recording->fd = -1;
        unlink(QFile::encodeName(recording->path).constData());
        return false;
    }
    recording->fd = -1;
    recording->writer = writer;
    NoteRunningRecording(writer);
    std::lock_guard guard(pipe->frameLock);
    pipe->activeRecorder = writer;
    return true;
}

void CaptureSession::CancelStartingRecording(int result, const QString& reason)
{
    if (!recording)
        return;
    std::unique_ptr<CaptureSessionRecording> ended = std::move(recording);
    if (ended->fd >= 0) {
        close(ended->fd);
        unlink(QFile::encodeName(ended->path).constData());
    }
    if (pipe)
        RemoveSoundBranch(*pipe);
    if (result != SessionNothingToDo)
        Fail(result, QString("recording %1 did not start: %2").arg(ended->path, reason));
    // Announced from the event loop: the caller of a stop is not re-entered by its handlers.
    const QString path = ended->path;
    QMetaObject::invokeMethod(this, [this, result, path, reason] { emit recordingStarted(result, path, reason); },
                              Qt::QueuedConnection);
}

void CaptureSession::OnWriterStarted(uint64_t id)
{
    if (!recording || recording->id != id || recording->started)
        return;
    recording->started = true;
    emit recordingStarted(SessionOk, recording->path, QString());
}

void CaptureSession::OnWriterFinished(uint64_t id, bool complete, int errorNumber, const QString& reason)
{
    if (!recording || recording->id != id)
        return;
    std::unique_ptr<CaptureSessionRecording> ended = std::move(recording);
    std::shared_ptr<AviRecorder> writer = ended->writer;
    if (pipe) {
        {
            std::lock_guard guard(pipe->frameLock);
            if (pipe->activeRecorder == writer)
                pipe->activeRecorder.reset();
        }
        RemoveSoundBranch(*pipe);
    }
    writer->Teardown();
    lastDropped = writer->framesDropped();
    const uint64_t written = writer->framesWritten();
    if (!ended->started || written == 0) {
        // Nothing of the picture reached the file: no file at all rather than an empty one, and
        // the start is answered as one that did not happen, with the reason it ended for.
        unlink(QFile::encodeName(ended->path).constData());
        int result = complete ? SessionNothingToDo : ResultOfErrno(errorNumber);
        QString why = complete ? QString("stopped before the first frame") : reason;
        if (complete && ended->endResult != SessionOk) {
            result = ended->endResult;
            why = ended->endReason;
        }
        if (result != SessionNothingToDo)
            Fail(result, QString("recording %1 did not start: %2").arg(ended->path, why));
        emit recordingStarted(result, ended->path, why);
        return;
    }
    int result = ended->endResult;
    QString why = ended->endReason;
    bool bySession = ended->endedBySession;
    if (!complete) {
        result = ResultOfErrno(errorNumber);
        why = reason;
        bySession = !ended->stopping;
    }
    if (result != SessionOk)
        Fail(result, QString("recording %1 ended early: %2").arg(ended->path, why));
    if (lastDropped > 0)
        qCWarning(lcSession).noquote()
            << QString("%1 of %2 frames of %3 are missing (%4 of them because the disk could not take them in "
                       "time); their places hold the frame before")
                   .arg(lastDropped).arg(written + lastDropped).arg(ended->path).arg(writer->framesLostToDisk());
    emit recordingFinished(result, ended->path, why, written, lastDropped, bySession, writer->framesLostToDisk());
}

QString CaptureSession::RecordingPath() const
{
    return recording ? recording->path : QString();
}

bool CaptureSession::IsRecording() const
{
    return recording != nullptr;
}

int CaptureSession::StopRecording()
{
    if (!recording || recording->stopping)
        return SessionNothingToDo;
    if (!recording->writer) {
        CancelStartingRecording(SessionNothingToDo, "stopped before the first frame");
        return SessionOk;
    }
    recording->stopping = true;
    const int64_t now = RunningTime();
    recording->writer->RequestStop(now >= 0 ? GstClockTime(now) : 0);
    qCDebug(lcSession).noquote() << "stopping" << recording->path << "after"
                                 << QString::number(double(now - int64_t(recording->startTime)) / GST_SECOND, 'f', 3)
                                 << "s";
    // Frames captured before the stop still arrive; a camera that went quiet does not hold it up.
    const uint64_t id = recording->id;
    QTimer::singleShot(recording->started ? kStopWaitMs : kFirstFrameWaitMs, this, [this, id] {
        if (recording && recording->id == id && recording->writer)
            recording->writer->CloseStreams();
    });
    return SessionOk;
}

void CaptureSession::EndRecording(int result, const QString& reason, bool endedBySession)
{
    if (!recording)
        return;
    if (!recording->writer) {
        CancelStartingRecording(result, reason);
        return;
    }
    if (!recording->stopping) {
        recording->endResult = result;
        recording->endReason = reason;
        recording->endedBySession = endedBySession;
    }
    recording->stopping = true;
    recording->writer->CloseStreams();
}

void CaptureSession::HandleError(int generation, bool fromSound, const QString& reason)
{
    // An error of a pipeline run that has since been stopped is no longer news.
    if (!pipe || generation != pipe->generation)
        return;
    if (fromSound) {
        EndRecording(SessionDeviceLost, "the sound source failed: " + reason, true);
        RemoveSoundBranch(*pipe);
        return;
    }
    if (!cameraRunning || signalLost)
        return;
    signalLost = true;
    lastError = "the camera failed: " + reason;
    EndRecording(SessionDeviceLost, lastError, true);
    if (!previewAnnounced) {
        previewAnnounced = true;
        emit previewStarted(SessionNoCamera, lastError);
    }
    emit signalLostChanged(reason);
}

bool CaptureSession::CaptureStillFrame(QSize size, QImage& image, int timeoutMs)
{
    Q_UNUSED(timeoutMs);  // the frame is at hand and converted in one pass: nothing to wait for
    image = QImage();
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    OwnedSample sample;
    if (pipe) {
        std::lock_guard guard(pipe->frameLock);
        if (pipe->latestSample)
            sample.reset(gst_sample_ref(pipe->latestSample));
    }
    if (!sample) {
        lastError = "no camera frame for a photo";
        return false;
    }
    // Converting (and decoding a compressed frame) happens here, off the streaming threads,
    // so neither the preview nor a recording waits for the photo.
    image = StillFromSample(sample.get(), size);
    return !image.isNull();
}
