#include "CameraPipeline.h"

#include "CaptureTimes.h"
#include "JpegPreviewDecoder.h"
#include "PreviewConverter.h"
#include "PipelineParts.h"
#include "PreviewHost.h"
#include "SessionResult.h"
#include "SharedFramePool.h"

#include "capture/core/CaptureLog.h"

#include <gst/video/video.h>

#include <QImage>

#include <algorithm>
#include <utility>

namespace {

// The camera's branches after its source: the tap keeps the newest full-size frame (photos)
// and hands every frame to the recordings; the preview keeps only the newest frames, decodes,
// scales and converts to BGRx at the preview size. %1: the decoder of a compressed stream
// (straight to BGRx near the preview size), %2: the converter and scaler.
// The tap's queue gives the recordings a thread of their own, so the camera's thread never
// waits for them; it drops nothing: the recorder decides which frames wait too long for the
// disk, marks their places and counts them, and the queue holds frames only while that
// thread is busy.
constexpr const char* kCameraBranches =
    "capsfilter name=camera-caps ! tee name=split allow-not-linked=true "
    "! queue name=record-queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
    "! appsink name=tap sync=false async=false max-buffers=0 drop=false enable-last-sample=false qos=false "
    "split. ! queue name=preview-queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 "
    "! %1 %2 ! capsfilter name=preview-size "
    "! appsink name=preview sync=false async=false max-buffers=1 drop=true enable-last-sample=false qos=false";

struct MappedFrame {
    OwnedSample sample;
    GstVideoFrame frame;
};

void ReleaseMappedFrame(void* data)
{
    std::unique_ptr<MappedFrame> mapped(static_cast<MappedFrame*>(data));
    gst_video_frame_unmap(&mapped->frame);
}

// Wraps a BGRx sample as a QImage without copying; the image keeps the sample alive.
// `memory` tells where the pixels lie in shareable memory.
QImage ImageFromSample(GstSample* sample, FrameMemory& memory)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    auto mapped = std::make_unique<MappedFrame>(MappedFrame{OwnedSample(gst_sample_ref(sample)), {}});
    if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ))
        return {};
    memory = SharedMemoryOf(buffer, mapped->frame);
    const GstVideoFrame& frame = mapped->frame;
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                  GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32,
                  &ReleaseMappedFrame, mapped.release());
}

// Raw BGRx pictures of `size` (at least 1 x 1) with square pixels: what the preview shows.
OwnedCaps BgrxCaps(QSize size)
{
    return OwnedCaps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                                         "width", G_TYPE_INT, std::max(1, size.width()),
                                         "height", G_TYPE_INT, std::max(1, size.height()),
                                         "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
}

}  // namespace

CameraPipeline::CameraPipeline(Events handlers) : events(std::move(handlers))
{
    pipeline = AdoptFloating(gst_pipeline_new("capture"));
    if (!pipeline)
        return;
    // The system's monotonic clock, never one a device provides: a camera's clock stops
    // with the camera, and capture times of picture and sound must stay comparable.
    OwnedClock systemClock(gst_system_clock_obtain());
    gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), systemClock.get());
    WatchBus(pipeline.get(), this, &CameraPipeline::OnBusMessage);
}

CameraPipeline::~CameraPipeline()
{
    Stop();
    if (pipeline) {
        WatchBus(pipeline.get(), nullptr, nullptr);
        pipeline.reset();
    }
}

GstBusSyncReply CameraPipeline::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    const OwnedMessage dropped(message);  // a handler that drops a message releases it
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* self = static_cast<CameraPipeline*>(data);
        const QString reason = ErrorOfMessage(message);
        {
            std::lock_guard guard(self->lock);
            self->lastStreamError = reason;
        }
        self->events.streamError(self->generation.load(), reason);
    }
    return GST_BUS_DROP;
}

OwnedElement CameraPipeline::BuildBranches(GstElement* source, const SharedCaps& appliedCaps, QString& reason)
{
    // Without a format of its own the camera gives whatever raw video it chooses.
    const SharedCaps cameraCaps =
        appliedCaps ? appliedCaps : SharedCaps(OwnedCaps(gst_caps_new_empty_simple("video/x-raw")));
    if (gst_caps_is_empty(cameraCaps.get())) {
        AdoptFloating(source);  // taken, and released with nothing made of it
        reason = QString("the camera format \"%1\" cannot be read").arg(appliedCaps.ToString());
        return nullptr;
    }
    const bool compressed = gst_structure_has_name(gst_caps_get_structure(cameraCaps.get(), 0), "image/jpeg");
    // MJPEG, and raw formats the preview's own converter takes, go to the picture's size in
    // one step; other raw formats take the generic converter.
    QString decoder, converter;
    if (compressed) {
        RegisterJpegPreviewDecoder();
        decoder = "vistreljpegpreview name=preview-decoder !";
    }
    if (compressed || PreviewConverterTakes(cameraCaps.get())) {
        RegisterPreviewConverter();
        converter = "vistrelpreviewconvert name=preview-converter";
    } else {
        // One element scales and converts where GStreamer has it (1.22 on); otherwise scaling
        // first keeps the conversion at the smaller size. The picture fills the whole area.
        OwnedElement both(gst_element_factory_make("videoconvertscale", nullptr));
        converter = both ? "videoconvertscale add-borders=false" : "videoscale add-borders=false ! videoconvert";
    }
    const QByteArray description = QString(kCameraBranches).arg(decoder, converter).toUtf8();
    KeepCaptureTimes(source, CaptureTimeline::Kind::Picture);
    OwnedElement bin = BranchWithSource(description, "camera", source, "camera-caps", reason);
    if (!bin)
        return nullptr;
    OwnedElement filter(gst_bin_get_by_name(GST_BIN(bin.get()), "camera-caps"));
    g_object_set(filter.get(), "caps", cameraCaps.get(), nullptr);
    return bin;
}

SessionResult CameraPipeline::Start(GstElement* source, const SharedCaps& appliedCaps, PreviewHost* host,
                                    QString& reason)
{
    Stop();
    firstFrameSeen = false;
    {
        std::lock_guard guard(lock);
        lastStreamError.clear();
    }
    OwnedElement bin = BuildBranches(source, appliedCaps, reason);
    if (!bin)
        return SessionResult::Failed;
    GstBin* branches = GST_BIN(bin.get());
    previewCaps.reset(gst_bin_get_by_name(branches, "preview-size"));
    tapSink.reset(gst_bin_get_by_name(branches, "tap"));
    OwnedElement previewSink(gst_bin_get_by_name(branches, "preview"));
    previewDecoder.reset(gst_bin_get_by_name(branches, "preview-decoder"));
    SetJpegPreviewTarget(previewDecoder.get(), previewSize);
    g_object_set(previewCaps.get(), "caps", BgrxCaps(previewSize).get(), nullptr);
    OfferSharedFramePool(previewSink.get());
    GstAppSinkCallbacks previewCallbacks{};
    previewCallbacks.new_sample = &CameraPipeline::OnPreviewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(previewSink.get()), &previewCallbacks, this, nullptr);
    GstAppSinkCallbacks tapCallbacks{};
    tapCallbacks.new_sample = &CameraPipeline::OnTapSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(tapSink.get()), &tapCallbacks, this, nullptr);
    gst_bin_add(GST_BIN(pipeline.get()), bin.get());
    cameraBin = std::move(bin);
    SetHost(host);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        return SessionResult::Ok;
    QString why;
    {
        std::lock_guard guard(lock);
        why = std::exchange(lastStreamError, QString());
    }
    Stop();
    reason = "the camera did not start: " + (why.isEmpty() ? QString("state change to playing failed") : why);
    return SessionResult::NoCamera;
}

void CameraPipeline::Stop()
{
    if (!pipeline)
        return;
    ++generation;
    // The whole pipeline stops before any of its parts is let go.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (cameraBin) {
        gst_bin_remove(GST_BIN(pipeline.get()), cameraBin.get());
        cameraBin.reset();
    }
    ForgetBranches();
}

void CameraPipeline::ForgetBranches()
{
    previewCaps.reset();
    previewDecoder.reset();
    tapSink.reset();
    std::lock_guard guard(lock);
    deliveryHost = nullptr;
    latestSample.reset();
}

void CameraPipeline::SetHost(PreviewHost* host)
{
    std::lock_guard guard(lock);
    deliveryHost = host;
}

void CameraPipeline::SetPreviewSize(QSize size)
{
    previewSize = size;
    SetJpegPreviewTarget(previewDecoder.get(), previewSize);
    if (previewCaps)
        g_object_set(previewCaps.get(), "caps", BgrxCaps(previewSize).get(), nullptr);
}

int64_t CameraPipeline::RunningTime() const
{
    return RunningTimeOf(pipeline.get());
}

OwnedSample CameraPipeline::LatestSample()
{
    std::lock_guard guard(lock);
    return OwnedSample(latestSample ? gst_sample_ref(latestSample.get()) : nullptr);
}

OwnedCaps CameraPipeline::FrameCaps() const
{
    return CurrentSinkCaps(tapSink.get());
}

GstFlowReturn CameraPipeline::OnPreviewSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<CameraPipeline*>(data);
    OwnedSample sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    const int64_t captureTime = buffer && GST_BUFFER_PTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_PTS(buffer)) : -1;
    FrameMemory memory;
    QImage image = ImageFromSample(sample.get(), memory);
    if (image.isNull())
        return GST_FLOW_OK;
    std::lock_guard guard(self->lock);
    if (self->deliveryHost)
        self->deliveryHost->deliverFrame(std::move(image), captureTime, memory);
    return GST_FLOW_OK;
}

// The newest frame for photos, every frame for the recordings.
GstFlowReturn CameraPipeline::OnTapSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<CameraPipeline*>(data);
    OwnedSample sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    self->framesCaptured.fetch_add(1, std::memory_order_relaxed);
    OwnedSample replaced;
    {
        std::lock_guard guard(self->lock);
        replaced = std::exchange(self->latestSample, OwnedSample(gst_sample_ref(sample.get())));
    }
    replaced.reset();  // outside the lock
    if (GstBuffer* buffer = gst_sample_get_buffer(sample.get()))
        self->events.frame(buffer);
    if (!self->firstFrameSeen.exchange(true))
        self->events.firstFrame(self->generation.load());
    return GST_FLOW_OK;
}
