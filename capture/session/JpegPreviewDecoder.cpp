/*
 * Defines a GstBaseTransform element that decodes image/jpeg frames with libjpeg straight into
 * BGRx output buffers, using libjpeg's DCT scaling to shrink them. The target picture size is kept
 * under the object lock. Caps transformation turns a fixed frame size and that target into the
 * output size, SetCaps works back from the negotiated sizes to the scale in eighths, and Transform
 * decodes each buffer at that scale. A new target takes effect only through renegotiation, which
 * SetJpegPreviewTarget triggers with a reconfigure on the source pad.
 */
#include "JpegPreviewDecoder.h"
#include "PipelineParts.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

GST_DEBUG_CATEGORY_STATIC(vistrel_jpeg_preview_debug);
#define GST_CAT_DEFAULT vistrel_jpeg_preview_debug

G_BEGIN_DECLS
#define VISTREL_TYPE_JPEG_PREVIEW_DECODER (vistrel_jpeg_preview_decoder_get_type())
G_DECLARE_FINAL_TYPE(VistrelJpegPreviewDecoder, vistrel_jpeg_preview_decoder, VISTREL, JPEG_PREVIEW_DECODER,
                     GstBaseTransform)
G_END_DECLS

struct _VistrelJpegPreviewDecoder {
    GstBaseTransform parent;
    // Guarded by the object lock.
    int targetWidth;
    int targetHeight;
    // Streaming thread only, from the negotiated caps.
    int frameWidth;
    int frameHeight;
    int outWidth;
    int outHeight;
    int scale;  // eighths
};

G_DEFINE_TYPE(VistrelJpegPreviewDecoder, vistrel_jpeg_preview_decoder, GST_TYPE_BASE_TRANSFORM)

QSize JpegPreviewScaledSize(QSize frame, QSize picture)
{
    // Tries M = 1, 2 and 4, smallest first; M = 8 is the frame itself, returned when none covers
    // the picture or the picture is empty. (x * M + 7) / 8 rounds up, which must match the size
    // libjpeg gives for scale_num / 8 or DecodeInto rejects the frame. A 3840 × 2160 frame for a
    // 960 × 540 picture fails at M = 1 (480 × 270) and returns 960 × 540 at M = 2.
    for (int m = 1; m < 8; m *= 2) {
        const QSize scaled((frame.width() * m + 7) / 8, (frame.height() * m + 7) / 8);
        if (!picture.isEmpty() && scaled.width() >= picture.width() && scaled.height() >= picture.height())
            return scaled;
    }
    return frame;
}

namespace {

// Finds M back from the two sizes by trying each M in turn. A size that matches none gives 8, and
// frames then fail DecodeInto's size check and are dropped.
int ScaleFor(QSize frame, QSize picture)
{
    const QSize scaled = JpegPreviewScaledSize(frame, picture);
    for (int m = 1; m <= 8; m *= 2)
        if ((frame.width() * m + 7) / 8 == scaled.width() && (frame.height() * m + 7) / 8 == scaled.height())
            return m;
    return 8;
}

QSize TargetOf(VistrelJpegPreviewDecoder* self)
{
    // Both sides are read under one lock, so a concurrent SetJpegPreviewTarget cannot pair a new
    // width with an old height.
    GST_OBJECT_LOCK(self);
    const QSize target(self->targetWidth, self->targetHeight);
    GST_OBJECT_UNLOCK(self);
    return target;
}

GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, GstCaps* filter)
{
    auto* self = VISTREL_JPEG_PREVIEW_DECODER(trans);
    OwnedCaps result(gst_caps_new_empty());
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* in = gst_caps_get_structure(caps, i);
        GstStructure* out = nullptr;
        if (direction == GST_PAD_SINK) {
            out = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                    GST_TYPE_FRACTION, 1, 1, nullptr);
            int width = 0, height = 0;
            // gst_structure_get_int fails on a range or a list, so only fixed sizes are scaled;
            // anything else offers every size. The target is read anew on each call, so a
            // reconfigure picks up a new one.
            if (gst_structure_get_int(in, "width", &width) && gst_structure_get_int(in, "height", &height)) {
                const QSize scaled = JpegPreviewScaledSize(QSize(width, height), TargetOf(self));
                gst_structure_set(out, "width", G_TYPE_INT, scaled.width(), "height", G_TYPE_INT, scaled.height(),
                                  nullptr);
            } else {
                gst_structure_set(out, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height", GST_TYPE_INT_RANGE, 1,
                                  G_MAXINT, nullptr);
            }
        } else {
            // In the other direction only the media type is given, so upstream is asked for JPEG
            // of any size.
            out = gst_structure_new_empty("image/jpeg");
        }
        // Each structure keeps its framerate, whichever way the caps go.
        if (const GValue* rate = gst_structure_get_value(in, "framerate"))
            gst_structure_set_value(out, "framerate", rate);
        // merge_structure takes both the caps and the structure and returns the caps to keep, so
        // ownership passes through release and reset.
        result.reset(gst_caps_merge_structure(result.release(), out));
    }
    return FilteredCaps(std::move(result), filter);
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps)
{
    auto* self = VISTREL_JPEG_PREVIEW_DECODER(trans);
    const GstStructure* in = gst_caps_get_structure(incaps, 0);
    const GstStructure* out = gst_caps_get_structure(outcaps, 0);
    // Negotiation fails when either side lacks a fixed width or height. The four sizes are kept
    // for DecodeInto and Transform.
    if (!gst_structure_get_int(in, "width", &self->frameWidth) || !gst_structure_get_int(in, "height", &self->frameHeight)
        || !gst_structure_get_int(out, "width", &self->outWidth) || !gst_structure_get_int(out, "height", &self->outHeight))
        return FALSE;
    self->scale = ScaleFor(QSize(self->frameWidth, self->frameHeight), QSize(self->outWidth, self->outHeight));
    GST_INFO_OBJECT(self, "decoding %dx%d at %d/8 to %dx%d", self->frameWidth, self->frameHeight, self->scale,
                    self->outWidth, self->outHeight);
    return TRUE;
}

// jpeg_error_mgr must stay the first member. libjpeg hands back only info->err, and OnJpegError
// casts that pointer back to the whole ErrorExit to reach its jump buffer.
struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info)
{
    // libjpeg expects error_exit never to return; the long jump leaves the library for the setjmp
    // in DecodeInto.
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

// Warnings and trace messages from libjpeg are dropped rather than printed.
void IgnoreJpegMessage(j_common_ptr, int) {}

// Decodes one frame into `pixels` (rows of `stride` bytes); false for a frame that is corrupt
// or not of the negotiated size. No object with a destructor lives across the jump.
bool DecodeInto(VistrelJpegPreviewDecoder* self, const guint8* data, gsize size, guint8* pixels, int stride)
{
    jpeg_decompress_struct info;
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.emit_message = IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    // Armed after jpeg_create_decompress, so every error below lands where the decompressor exists
    // and can be destroyed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, size);
    // TRUE makes a stream with no image an error, taken through the jump, rather than a return
    // value to check.
    jpeg_read_header(&info, TRUE);
    // JCS_EXT_BGRX writes the 4-byte pixels the source caps promise, so no later conversion is
    // needed.
    info.out_color_space = JCS_EXT_BGRX;
    // scale_num / 8 with the M chosen in SetCaps. The resulting output size is known only after
    // jpeg_start_decompress.
    info.scale_num = self->scale;
    info.scale_denom = 8;
    // The fast integer DCT trades a little accuracy for speed.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;  // a preview picture: the merged upsampler is much faster
    jpeg_start_decompress(&info);
    // The output buffer is sized from the negotiated caps, so a frame of any other size is refused
    // before a row is written.
    if (int(info.output_width) != self->outWidth || int(info.output_height) != self->outHeight) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // As many rows as the decoder makes at once (two with 4:2:0 merged upsampling): one at a
    // time, it would make both and copy the second aside.
    JSAMPROW rows[4];
    // rec_outbuf_height is capped at 4 to fit rows[]. The last call may take fewer rows: 7 rows at
    // 2 a call are read as 2, 2, 2 and 1.
    const int perCall = std::clamp(info.rec_outbuf_height, 1, 4);
    while (info.output_scanline < info.output_height) {
        const int count = std::min<int>(perCall, info.output_height - info.output_scanline);
        for (int i = 0; i < count; ++i)
            rows[i] = pixels + gsize(info.output_scanline + i) * stride;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

GstFlowReturn Transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf)
{
    auto* self = VISTREL_JPEG_PREVIEW_DECODER(trans);
    GstMapInfo in, out;
    if (!gst_buffer_map(inbuf, &in, GST_MAP_READ))
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    if (!gst_buffer_map(outbuf, &out, GST_MAP_WRITE)) {
        gst_buffer_unmap(inbuf, &in);
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    // The stride is outWidth × 4 because VideoFrameSizeOfOutput sizes the buffer from BGRx caps,
    // whose rows carry no padding.
    const bool decoded = DecodeInto(self, in.data, in.size, out.data, self->outWidth * 4);
    gst_buffer_unmap(outbuf, &out);
    gst_buffer_unmap(inbuf, &in);
    // Both buffers are unmapped before any return. GST_BASE_TRANSFORM_FLOW_DROPPED makes the base
    // class push nothing for this input and raise no error.
    if (!decoded) {
        GST_DEBUG_OBJECT(self, "a frame could not be decoded; the preview keeps the last one");
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    return GST_FLOW_OK;
}

}  // namespace

static void vistrel_jpeg_preview_decoder_init(VistrelJpegPreviewDecoder*) {}

static void vistrel_jpeg_preview_decoder_class_init(VistrelJpegPreviewDecoderClass* klass)
{
    GST_DEBUG_CATEGORY_INIT(vistrel_jpeg_preview_debug, "vistreljpegpreview", 0, "MJPEG preview decoder");
    static GstStaticPadTemplate sink =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/jpeg"));
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                              GST_STATIC_CAPS("video/x-raw,format=BGRx"));
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sink);
    gst_element_class_add_static_pad_template(elementClass, &src);
    gst_element_class_set_static_metadata(elementClass, "Vistrel MJPEG preview decoder", "Codec/Decoder/Video",
                                          "Decodes MJPEG to BGRx at the preview's size by DCT scaling",
                                          "Vistrel developers");
    auto* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    transformClass->transform_caps = TransformCaps;
    transformClass->set_caps = SetCaps;
    // Output buffers are sized from the output caps alone.
    transformClass->transform_size = VideoFrameSizeOfOutput;
    transformClass->transform = Transform;
    // No passthrough: every buffer goes through Transform.
    transformClass->passthrough_on_same_caps = FALSE;
}

void RegisterJpegPreviewDecoder()
{
    // The function-local static registers the type on the first call only, and C++ runs that
    // initialisation once across threads. The null plugin registers the element for this process
    // alone.
    static const bool registered = gst_element_register(nullptr, "vistreljpegpreview", GST_RANK_NONE,
                                                        VISTREL_TYPE_JPEG_PREVIEW_DECODER);
    (void)registered;
}

void SetJpegPreviewTarget(GstElement* decoder, QSize picture)
{
    // Null, or an element of any other type, is ignored.
    if (!decoder || !G_TYPE_CHECK_INSTANCE_TYPE(decoder, VISTREL_TYPE_JPEG_PREVIEW_DECODER))
        return;
    auto* self = VISTREL_JPEG_PREVIEW_DECODER(decoder);
    GST_OBJECT_LOCK(self);
    // Compared before clamping. Negative sizes are stored as 0, which is an empty picture.
    const bool changed = self->targetWidth != picture.width() || self->targetHeight != picture.height();
    self->targetWidth = std::max(0, picture.width());
    self->targetHeight = std::max(0, picture.height());
    GST_OBJECT_UNLOCK(self);
    // Reconfigure happens outside the lock and only on a change. The next negotiation calls
    // TransformCaps, which reads the new target.
    if (changed)
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
}
