/*
 * Builds a separate pipeline that takes a device's source element through conversion to 16-bit
 * interleaved PCM and into an appsink. The pipeline runs on the camera pipeline's clock and base
 * time. Each pulled sample is counted and its buffer handed to the `block` handler, and bus errors
 * go to the `error` handler. The destructor stops the pipeline before it detaches the bus watch
 * and releases the sink.
 */
#include "SoundCapture.h"

#include "CaptureTimes.h"
#include "PipelineParts.h"

#include <utility>

namespace {

// `sync=false` and `async=false`: the sink hands blocks over as they arrive and does not hold up
// the state change waiting for preroll. `max-buffers=0` puts no limit on its queue, and
// `enable-last-sample=false` keeps no reference to the last block.
constexpr const char* kSoundBranch =
    "audioconvert name=sound-convert ! audioresample ! audio/x-raw,format=S16LE,layout=interleaved "
    "! appsink name=sound-tap sync=false async=false enable-last-sample=false max-buffers=0";

}  // namespace

SoundCapture::SoundCapture(Events handlers) : events(std::move(handlers)) {}

SoundCapture::~SoundCapture()
{
    if (!pipeline)
        return;
    // Going to NULL first stops the streaming thread while the handlers' object still exists.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    WatchBus(pipeline.get(), nullptr, nullptr);
    sink.reset();
    pipeline.reset();
}

SoundCapture::StartOutcome SoundCapture::Start(const MediaFilter& source, GstElement* cameraPipeline)
{
    using Result = StartOutcome::Result;
    OwnedClock clock(gst_element_get_clock(cameraPipeline));
    if (!clock)
        return {Result::NoCameraClock, QStringLiteral("the camera's pipeline has no clock")};
    GstElement* element = source.CreateSourceElement("sound-source");
    if (!element)
        return {Result::NoSourceElement, QStringLiteral("the sound source cannot be reached: it gave no source element")};
    KeepCaptureTimes(element, CaptureTimeline::Kind::Sound);
    QString reason;
    const OwnedElement bin = BranchWithSource(kSoundBranch, "sound", element, "sound-convert", reason);
    if (!bin)
        return {Result::NoBranch, reason};
    pipeline = AdoptFloating(gst_pipeline_new("sound-capture"));
    gst_bin_add(GST_BIN(pipeline.get()), bin.get());
    sink.reset(gst_bin_get_by_name(GST_BIN(bin.get()), "sound-tap"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &SoundCapture::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock.get());
    // With no start time and the camera's base time, both pipelines count running time from the
    // same clock and the same zero, so sound and frame timestamps compare directly.
    gst_element_set_start_time(pipeline.get(), GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline.get(), gst_element_get_base_time(cameraPipeline));
    WatchBus(pipeline.get(), this, &SoundCapture::OnBusMessage);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return {Result::DidNotStart, QStringLiteral("the sound source did not start (state change to playing failed)")};
    return {};
}

OwnedCaps SoundCapture::Caps() const
{
    return CurrentSinkCaps(sink.get());
}

GstFlowReturn SoundCapture::OnSample(GstAppSink* appSink, gpointer data)
{
    auto* self = static_cast<SoundCapture*>(data);
    // Null when the sink has nothing to give, for example while flushing or at the end of the
    // stream.
    OwnedSample sample(gst_app_sink_pull_sample(appSink));
    if (!sample)
        return GST_FLOW_OK;
    self->blocks.fetch_add(1, std::memory_order_relaxed);
    if (GstBuffer* buffer = gst_sample_get_buffer(sample.get()))
        self->events.block(buffer);
    return GST_FLOW_OK;
}

GstBusSyncReply SoundCapture::OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    const OwnedMessage dropped(message);  // a handler that drops a message releases it
    // Only errors are reported; every other message is dropped unseen.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        static_cast<SoundCapture*>(data)->events.error(ErrorOfMessage(message));
    return GST_BUS_DROP;
}
