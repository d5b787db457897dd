/*
 * Defines a GstBaseTransform element that turns raw YUY2, NV12, I420 or BGRx frames into BGRx at
 * whatever size downstream asks for. libyuv does the colour conversion and BgrxScaler the resize.
 * Caps transformation leaves the size free both ways, and fixation keeps the frame's size where
 * downstream leaves it open. SetCaps picks the colour matrix, sizes the scratch buffers, prepares
 * the scaler and turns on passthrough when nothing needs doing. Transform converts straight into
 * the output buffer or, when sizes differ, scales from the input or a full-size scratch frame;
 * per-stream state lives in a struct made in init and freed in finalize.
 */
#include "PreviewConverter.h"
#include "BgrxScaler.h"
#include "PipelineParts.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <vector>

GST_DEBUG_CATEGORY_STATIC(vistrel_preview_convert_debug);
#define GST_CAT_DEFAULT vistrel_preview_convert_debug

G_BEGIN_DECLS
#define VISTREL_TYPE_PREVIEW_CONVERTER (vistrel_preview_converter_get_type())
G_DECLARE_FINAL_TYPE(VistrelPreviewConverter, vistrel_preview_converter, VISTREL, PREVIEW_CONVERTER,
                     GstBaseTransform)
G_END_DECLS

// Streaming thread only, from the negotiated caps.
struct PreviewConverterState {
    // The negotiated input and output formats, with which Transform maps its frames.
    GstVideoInfo in;
    GstVideoInfo out;
    // Chosen in SetCaps from the input colorimetry and passed to every libyuv conversion.
    const libyuv::YuvConstants* matrix = nullptr;
    // Allocated in SetCaps for YUY2 input only, empty otherwise.
    std::vector<guint8> planes;  // YUY2 split into I422 planes
    // Non-empty exactly when a YUV frame must also be resized, and Transform picks its path on
    // that.
    std::vector<guint8> whole;   // BGRx at the frame's size when the picture has another
    BgrxScaler scaler;           // from the frame's size to the picture's
};

struct _VistrelPreviewConverter {
    GstBaseTransform parent;
    // Kept behind a pointer because GObject does not run C++ constructors or destructors on
    // instance memory; it is created in init and deleted in finalize.
    PreviewConverterState* state;
};

G_DEFINE_TYPE(VistrelPreviewConverter, vistrel_preview_converter, GST_TYPE_BASE_TRANSFORM)

#define VISTREL_PREVIEW_FORMATS "{ YUY2, NV12, I420, BGRx }"

namespace {
// One template serves both the sink pad and PreviewConverterTakes, so the formats accepted and the
// formats checked are the same list.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw,format=" VISTREL_PREVIEW_FORMATS));
}  // namespace

bool PreviewConverterTakes(const GstCaps* frames)
{
    // True only when every structure of `frames` lies within the template. YUY2 caps pass, while
    // caps that also allow image/jpeg do not; null is false.
    const OwnedCaps taken(gst_static_pad_template_get_caps(&sinkTemplate));
    return frames && gst_caps_is_subset(frames, taken.get());
}

namespace {

// libyuv's constants for the frame's matrix and range; BT.601 where the caps name no other.
const libyuv::YuvConstants* MatrixOf(const GstVideoInfo& info)
{
    // BT.709 and BT.2020 each have a full-range and a limited-range set; every other matrix,
    // unknown included, falls to the BT.601 pair.
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (info.colorimetry.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

GstCaps* TransformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps, GstCaps* filter)
{
    OwnedCaps result(gst_caps_new_empty());
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* in = gst_caps_get_structure(caps, i);
        // Towards the source, the result is BGRx of any size with square pixels; towards the sink,
        // any of the four formats at any size. Sizes stay open both ways because the element
        // scales, and only the framerate carries over.
        GstStructure* out = direction == GST_PAD_SINK
            ? gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr)
            : gst_structure_from_string("video/x-raw,format=" VISTREL_PREVIEW_FORMATS, nullptr);
        gst_structure_set(out, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                          nullptr);
        if (direction == GST_PAD_SINK)
            gst_structure_set(out, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        if (const GValue* rate = gst_structure_get_value(in, "framerate"))
            gst_structure_set_value(out, "framerate", rate);
        result.reset(gst_caps_merge_structure(result.release(), out));
    }
    return FilteredCaps(std::move(result), filter);
}

// Where downstream leaves the size open, the picture keeps the frame's.
GstCaps* FixateCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps, GstCaps* othercaps)
{
    // Only the first remaining structure is fixated. make_writable and truncate take the caps
    // given and return the ones to keep.
    othercaps = gst_caps_truncate(gst_caps_make_writable(othercaps));
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    GstStructure* out = gst_caps_get_structure(othercaps, 0);
    int width = 0, height = 0;
    if (direction == GST_PAD_SINK && gst_structure_get_int(in, "width", &width)
        && gst_structure_get_int(in, "height", &height)) {
        // Takes the size nearest to the frame's: a 1920 × 1080 input against an open range gives
        // 1920 × 1080, while a fixed 640 × 360 stays. gst_caps_fixate then fixes whatever is still
        // open.
        gst_structure_fixate_field_nearest_int(out, "width", width);
        gst_structure_fixate_field_nearest_int(out, "height", height);
    }
    return gst_caps_fixate(othercaps);
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps)
{
    PreviewConverterState& state = *VISTREL_PREVIEW_CONVERTER(trans)->state;
    if (!gst_video_info_from_caps(&state.in, incaps) || !gst_video_info_from_caps(&state.out, outcaps))
        return FALSE;
    const int width = GST_VIDEO_INFO_WIDTH(&state.in), height = GST_VIDEO_INFO_HEIGHT(&state.in);
    state.matrix = MatrixOf(state.in);
    // Y takes width × height bytes, and U and V take half × height each, with half = (width + 1) /
    // 2, which never exceeds width × height + height together. A 641 × 2 frame needs 1282 + 642 +
    // 642 = 2566 of the 2568 bytes allocated.
    state.planes.assign(GST_VIDEO_INFO_FORMAT(&state.in) == GST_VIDEO_FORMAT_YUY2
                            ? gsize(width) * height * 2 + gsize(height) * 2 : 0, 0);
    const bool sameSize = width == GST_VIDEO_INFO_WIDTH(&state.out) && height == GST_VIDEO_INFO_HEIGHT(&state.out);
    const bool bgrx = GST_VIDEO_INFO_FORMAT(&state.in) == GST_VIDEO_FORMAT_BGRx;
    // BGRx of the picture's size needs no work at all; BGRx of another is scaled from the frame.
    gst_base_transform_set_passthrough(trans, bgrx && sameSize);
    // BGRx input is scaled from the frame itself, so this buffer is needed only for YUV that
    // changes size.
    state.whole.assign(sameSize || bgrx ? 0 : gsize(width) * height * 4, 0);
    // The scaler is prepared only when sizes differ; if it cannot be, negotiation fails.
    if (!sameSize && !state.scaler.Prepare(width, height, GST_VIDEO_INFO_WIDTH(&state.out),
                                           GST_VIDEO_INFO_HEIGHT(&state.out)))
        return FALSE;
    GST_INFO_OBJECT(trans, "converting %s %dx%d to BGRx %dx%d", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&state.in)),
                    width, height, GST_VIDEO_INFO_WIDTH(&state.out), GST_VIDEO_INFO_HEIGHT(&state.out));
    return TRUE;
}

// Offers the element upstream (the MJPEG preview decoder) a pool of frames that come round
// again: without one it would take fresh memory for every frame, and page faults would cost
// more than the decoding.
gboolean ProposeAllocation(GstBaseTransform* trans, GstQuery* decideQuery, GstQuery* query)
{
    // In passthrough, the base class's answer applies, since buffers go through unchanged.
    if (gst_base_transform_is_passthrough(trans))
        return GST_BASE_TRANSFORM_CLASS(vistrel_preview_converter_parent_class)
            ->propose_allocation(trans, decideQuery, query);
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return FALSE;
    const OwnedBufferPool pool(gst_video_buffer_pool_new());
    GstStructure* config = gst_buffer_pool_get_config(pool.get());
    // At least two buffers, with no upper bound, each one frame of the query's caps, which are
    // this element's input.
    gst_buffer_pool_config_set_params(config, caps, GST_VIDEO_INFO_SIZE(&info), 2, 0);
    const bool configured = gst_buffer_pool_set_config(pool.get(), config);  // takes the config
    if (configured)
        gst_query_add_allocation_pool(query, pool.get(), GST_VIDEO_INFO_SIZE(&info), 2, 0);
    // With the video meta offered, upstream may hand over frames with their own strides and
    // offsets, which gst_video_frame_map honours.
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    // A pool that rejects its config leaves the query without a pool and the answer FALSE.
    return configured;
}

// Converts a mapped frame to BGRx rows at `pixels`; false when libyuv refuses it.
bool ConvertFrame(PreviewConverterState& state, const GstVideoFrame& frame, guint8* pixels, int stride)
{
    const int width = GST_VIDEO_FRAME_WIDTH(&frame), height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const auto plane = [&](int i) { return static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); };
    const auto planeStride = [&](int i) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i); };
    switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
    case GST_VIDEO_FORMAT_NV12:
        // libyuv's ARGB lies in memory as B, G, R, A, the byte order of the BGRx the source pad
        // offers.
        return libyuv::NV12ToARGBMatrix(plane(0), planeStride(0), plane(1), planeStride(1), pixels, stride,
                                        state.matrix, width, height) == 0;
    case GST_VIDEO_FORMAT_I420:
        return libyuv::I420ToARGBMatrix(plane(0), planeStride(0), plane(1), planeStride(1), plane(2),
                                        planeStride(2), pixels, stride, state.matrix, width, height) == 0;
    case GST_VIDEO_FORMAT_YUY2: {
        // Split into planes first: libyuv converts packed 4:2:2 with the BT.601 matrix only.
        const int half = (width + 1) / 2;
        guint8* y = state.planes.data();
        guint8* u = y + gsize(width) * height;
        guint8* v = u + gsize(half) * height;
        return libyuv::YUY2ToI422(plane(0), planeStride(0), y, width, u, half, v, half, width, height) == 0
            && libyuv::I422ToARGBMatrix(y, width, u, half, v, half, pixels, stride, state.matrix, width,
                                        height) == 0;
    }
    default:
        // BGRx never reaches here, because Transform scales it directly.
        return false;
    }
}

GstFlowReturn Transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf)
{
    PreviewConverterState& state = *VISTREL_PREVIEW_CONVERTER(trans)->state;
    GstVideoFrame in, out;
    if (!gst_video_frame_map(&in, &state.in, inbuf, GST_MAP_READ))
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    if (!gst_video_frame_map(&out, &state.out, outbuf, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&in);
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    auto* pixels = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
    const int width = GST_VIDEO_FRAME_WIDTH(&in);
    // The scaler writes straight into the mapped output frame, using the output's own stride.
    const auto scale = [&](const guint8* from, int fromStride) {
        return state.scaler.Scale(from, fromStride, pixels, stride);
    };
    bool converted = false;
    // Same-size BGRx is passthrough, so BGRx here is always scaled. YUV at the picture's size is
    // converted straight into the output; YUV of another size is converted into `whole` at width ×
    // 4 bytes a row, then scaled.
    if (GST_VIDEO_FRAME_FORMAT(&in) == GST_VIDEO_FORMAT_BGRx)
        converted = scale(static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0));
    else if (state.whole.empty())
        converted = ConvertFrame(state, in, pixels, stride);
    else
        converted = ConvertFrame(state, in, state.whole.data(), width * 4) && scale(state.whole.data(), width * 4);
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    // Both frames are unmapped first. FLOW_DROPPED then pushes nothing for this input and raises
    // no error.
    if (!converted) {
        GST_DEBUG_OBJECT(trans, "a frame could not be converted; the preview keeps the last one");
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    return GST_FLOW_OK;
}

}  // namespace

static void vistrel_preview_converter_init(VistrelPreviewConverter* self)
{
    self->state = new PreviewConverterState;
}

static void vistrel_preview_converter_finalize(GObject* object)
{
    delete VISTREL_PREVIEW_CONVERTER(object)->state;
    // Chains up only after the state is freed.
    G_OBJECT_CLASS(vistrel_preview_converter_parent_class)->finalize(object);
}

static void vistrel_preview_converter_class_init(VistrelPreviewConverterClass* klass)
{
    GST_DEBUG_CATEGORY_INIT(vistrel_preview_convert_debug, "vistrelpreviewconvert", 0, "preview converter");
    G_OBJECT_CLASS(klass)->finalize = vistrel_preview_converter_finalize;
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                              GST_STATIC_CAPS("video/x-raw,format=BGRx"));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &src);
    gst_element_class_set_static_metadata(elementClass, "Vistrel preview converter", "Filter/Converter/Video",
                                          "Converts and scales frames to BGRx at the preview's size",
                                          "Vistrel developers");
    auto* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    transformClass->transform_caps = TransformCaps;
    transformClass->fixate_caps = FixateCaps;
    transformClass->set_caps = SetCaps;
    transformClass->transform_size = VideoFrameSizeOfOutput;
    transformClass->propose_allocation = ProposeAllocation;
    transformClass->transform = Transform;
    // Passthrough is decided in SetCaps alone, from format and size.
    transformClass->passthrough_on_same_caps = FALSE;
}

void RegisterPreviewConverter()
{
    // The function-local static registers the type on the first call only, once across threads.
    static const bool registered = gst_element_register(nullptr, "vistrelpreviewconvert", GST_RANK_NONE,
                                                        VISTREL_TYPE_PREVIEW_CONVERTER);
    (void)registered;
}
