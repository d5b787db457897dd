/*
 * Builds a live source that produces MJPG by replaying frames encoded once. On start, EncodeLoop
 * runs a private videotestsrc ! jpegenc pipeline, stamps each raw frame with its index in the loop
 * through a pad probe, and keeps a reference to each encoded buffer. Create then hands out shallow
 * copies of those buffers in turn, giving each its own presentation time, duration and offset,
 * counted from the running time of the first frame. NewJpegReplaySource sets the caps, loop length
 * and frame duration before the element starts; the loop, the frame counter and the first time
 * belong to the streaming thread.
 */
#include "JpegReplaySource.h"

#include "FrameStampPattern.h"

#include <gst/video/video.h>

#include <algorithm>
#include <new>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(vistrel_jpeg_replay_debug);
#define GST_CAT_DEFAULT vistrel_jpeg_replay_debug

namespace {

struct ReplayState {
    // Set before the start, read by the streaming thread only afterwards.
    OwnedCaps caps;
    // Number of frames to encode; NewJpegReplaySource keeps it at 1 or more.
    int loopLength = 1;
    // Spacing of the presentation times; it stays at a thirtieth of a second when the caps carry
    // no usable rate.
    GstClockTime frameDuration = GST_SECOND / 30;

    // Streaming thread only.
    std::vector<OwnedBuffer> loop;
    // Frames created since the last start; it selects the loop entry and becomes the buffer
    // offset.
    guint64 frameNumber = 0;
    // Running time given to frame 0; it is GST_CLOCK_TIME_NONE until the first Create after a
    // start.
    GstClockTime firstTime = GST_CLOCK_TIME_NONE;
};

}  // namespace

struct _VistrelJpegReplaySource {
    // Must stay the first member so the instance can be cast to its parent types.
    GstPushSrc parent;
    // Constructed in instance_init and destroyed in finalize: GObject only zeroes an instance.
    ReplayState state;
};

G_DEFINE_TYPE(VistrelJpegReplaySource, vistrel_jpeg_replay_source, GST_TYPE_PUSH_SRC)

namespace {

// Stamps each raw frame of the loop with its place in the loop before it is encoded.
GstPadProbeReturn StampLoopFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    // Points at the counter in EncodeLoop, which equals the index of this frame in the loop.
    auto* number = static_cast<int*>(data);
    const OwnedCaps caps(gst_pad_get_current_caps(pad));
    GstVideoInfo videoInfo;
    const bool known = caps && gst_video_info_from_caps(&videoInfo, caps.get());
    // Making the buffer writable may return a copy, so the probe data is replaced and the stamped
    // buffer is the one that goes on to the encoder.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (known && gst_video_frame_map(&frame, &videoInfo, buffer, GST_MAP_WRITE)) {
        // I420 has three planes: luma uses 16 for dark and 235 for light, and both chroma planes
        // use 128 either way so the band stays grey. For index 5 the light data cells are 15 and
        // 17, and because 5 has even parity, cell 18 is dark and cell 19 is light.
        for (int plane = 0; plane < 3; ++plane)
            framestamp::DrawPlane(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                                  GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane),
                                  GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane),
                                  GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane), *number, plane ? 128 : 16,
                                  plane ? 128 : 235);
        gst_video_frame_unmap(&frame);
    }
    // Counts even when the frame could not be mapped, so the next stamp still matches its place in
    // the loop.
    ++*number;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn KeepEncodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    // Takes its own reference on each encoded buffer, in the order the encoder emits them.
    static_cast<std::vector<OwnedBuffer>*>(data)->emplace_back(gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info)));
    return GST_PAD_PROBE_OK;
}

// Encodes the loop: the moving colour bars of the synthetic camera, `frames` of them, each
// stamped with its place. Empty when an element is missing or the encoding failed.
std::vector<OwnedBuffer> EncodeLoop(const GstCaps* caps, int frames)
{
    std::vector<OwnedBuffer> loop;
    // Only width and height come from the caps; the encoding rate is fixed at 30/1 because Create
    // sets each replayed frame's times itself.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    const OwnedString description(g_strdup_printf(
        "videotestsrc num-buffers=%d pattern=smpte horizontal-speed=4 ! "
        "video/x-raw,format=I420,width=%d,height=%d,framerate=30/1,pixel-aspect-ratio=1/1 ! "
        "jpegenc name=encoder quality=85 ! fakesink",
        frames, width, height));
    GError* parseError = nullptr;
    const OwnedElement pipeline = AdoptFloating(gst_parse_launch(description.get(), &parseError));
    // gst_parse_launch may set an error even when it returns a pipeline, so the error is owned in
    // either case.
    const OwnedError error(parseError);
    if (!pipeline) {
        GST_ERROR("cannot encode the loop: %s", error ? error->message : "no pipeline");
        return loop;
    }
    int stamped = 0;
    {
        // The element and pad references end with this block, but the probes stay on the pads: the
        // raw probe writes into `stamped` and the encoded one into `loop`.
        const OwnedElement encoder(gst_bin_get_by_name(GST_BIN(pipeline.get()), "encoder"));
        const OwnedPad raw(gst_element_get_static_pad(encoder.get(), "sink"));
        const OwnedPad encoded(gst_element_get_static_pad(encoder.get(), "src"));
        gst_pad_add_probe(raw.get(), GST_PAD_PROBE_TYPE_BUFFER, StampLoopFrame, &stamped, nullptr);
        gst_pad_add_probe(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER, KeepEncodedFrame, &loop, nullptr);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const OwnedBus bus(gst_element_get_bus(pipeline.get()));
    // Waits up to 60 seconds for the end of the num-buffers run or for an error; a timeout leaves
    // `end` empty and counts as a failure.
    const OwnedMessage end(
        gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool complete = end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS;
    // Stops the streaming thread that runs the probes before the locals they write to go out of
    // scope.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!complete || loop.empty()) {
        GST_ERROR("the loop of %d frames could not be encoded", frames);
        // A partial loop is dropped, so callers see either a complete loop or an empty one.
        loop.clear();
    }
    return loop;
}

gboolean Start(GstBaseSrc* base)
{
    auto* self = VISTREL_JPEG_REPLAY_SOURCE(base);
    ReplayState& replay = self->state;
    // Releases the buffers of an earlier run before encoding again, so two loops are not held at
    // once.
    replay.loop.clear();
    replay.loop = EncodeLoop(replay.caps.get(), replay.loopLength);
    // Each start replays from frame 0 and takes a new first time in the first Create.
    replay.frameNumber = 0;
    replay.firstTime = GST_CLOCK_TIME_NONE;
    if (replay.loop.empty()) {
        // Returning FALSE fails the state change, and the element error gives the reason on the
        // bus.
        GST_ELEMENT_ERROR(self, LIBRARY, ENCODE, ("The synthetic camera could not encode its frames"), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean Stop(GstBaseSrc* base)
{
    // Only the loop is released; the caps and timing stay, so a restart encodes the same loop
    // again.
    VISTREL_JPEG_REPLAY_SOURCE(base)->state.loop.clear();
    return TRUE;
}

GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter)
{
    GstCaps* caps = VISTREL_JPEG_REPLAY_SOURCE(base)->state.caps.get();
    // Until NewJpegReplaySource sets caps, the template's image/jpeg is offered.
    if (!caps)
        return gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    // GST_CAPS_INTERSECT_FIRST keeps the filter's order of preference.
    return filter ? gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(caps);
}

// Live: each frame waits on the clock until its time, as a camera's does.
void GetTimes(GstBaseSrc*, GstBuffer* buffer, GstClockTime* start, GstClockTime* end)
{
    *start = GST_BUFFER_PTS(buffer);
    *end = GST_CLOCK_TIME_IS_VALID(*start) && GST_BUFFER_DURATION_IS_VALID(buffer)
               ? *start + GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out)
{
    auto* self = VISTREL_JPEG_REPLAY_SOURCE(push);
    ReplayState& replay = self->state;
    if (!GST_CLOCK_TIME_IS_VALID(replay.firstTime)) {
        // The first frame is due now; the later ones follow at the rate from there.
        const GstClockTime now = gst_element_get_current_running_time(GST_ELEMENT(self));
        // Running time is invalid without a clock or base time, so in that case frame 0 starts at
        // 0.
        replay.firstTime = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
    }
    // Post-increment, so the first frame after a start is 0.
    const guint64 n = replay.frameNumber++;
    // A shallow copy: the encoded data is shared, only the times and number are the frame's own.
    GstBuffer* frame = gst_buffer_copy(replay.loop[n % replay.loop.size()].get());
    // At 30/1 the duration is 33333333 ns, so frame 3 is due 99999999 ns after frame 0. With a
    // loop of 8, frame 10 repeats loop entry 2: its stamp reads 2 while its offset reads 10.
    GST_BUFFER_PTS(frame) = replay.firstTime + n * replay.frameDuration;
    GST_BUFFER_DTS(frame) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(frame) = replay.frameDuration;
    GST_BUFFER_OFFSET(frame) = n;
    GST_BUFFER_OFFSET_END(frame) = n + 1;
    *out = frame;
    return GST_FLOW_OK;
}

}  // namespace

static void vistrel_jpeg_replay_source_finalize(GObject* object)
{
    // Pairs with the placement new in init, and runs before the parent's finalize while the
    // instance memory still exists.
    VISTREL_JPEG_REPLAY_SOURCE(object)->state.~ReplayState();
    G_OBJECT_CLASS(vistrel_jpeg_replay_source_parent_class)->finalize(object);
}

static void vistrel_jpeg_replay_source_init(VistrelJpegReplaySource* self)
{
    // GObject only zeroes the instance memory, so the C++ members are constructed here in place.
    new (&self->state) ReplayState();
    // As a live source, basesrc waits on the clock for the start time that GetTimes reports for
    // each frame.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static void vistrel_jpeg_replay_source_class_init(VistrelJpegReplaySourceClass* klass)
{
    GST_DEBUG_CATEGORY_INIT(vistrel_jpeg_replay_debug, "vistreljpegreplay", 0, "Synthetic camera, MJPG replay");
    static GstStaticPadTemplate src =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/jpeg"));
    G_OBJECT_CLASS(klass)->finalize = vistrel_jpeg_replay_source_finalize;
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &src);
    gst_element_class_set_static_metadata(elementClass, "Vistrel synthetic camera, MJPG replay", "Source/Video",
                                          "Replays a loop of frames encoded once", "Vistrel developers");
    auto* baseClass = GST_BASE_SRC_CLASS(klass);
    baseClass->start = Start;
    baseClass->stop = Stop;
    baseClass->get_caps = GetCaps;
    baseClass->get_times = GetTimes;
    GST_PUSH_SRC_CLASS(klass)->create = Create;
}

OwnedElement NewJpegReplaySource(const GstCaps* caps, int frames)
{
    OwnedElement element = AdoptFloating(GST_ELEMENT(g_object_new(VISTREL_TYPE_JPEG_REPLAY_SOURCE, nullptr)));
    ReplayState& replay = VISTREL_JPEG_REPLAY_SOURCE(element.get())->state;
    // A fixated copy, so each field has a single value for EncodeLoop and GetCaps.
    replay.caps.reset(gst_caps_fixate(gst_caps_copy(caps)));
    // A request for 0 or fewer frames still encodes one.
    replay.loopLength = std::max(1, frames);
    const GstStructure* s = gst_caps_get_structure(replay.caps.get(), 0);
    int rateN = 0, rateD = 1;
    if (gst_structure_get_fraction(s, "framerate", &rateN, &rateD) && rateN > 0 && rateD > 0)
        replay.frameDuration = gst_util_uint64_scale_int(GST_SECOND, rateD, rateN);
    return element;
}
