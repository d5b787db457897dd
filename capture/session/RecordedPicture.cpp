#include "RecordedPicture.h"

#include <algorithm>

namespace {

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

// A mapped video frame that unmaps itself.
class MappedFrame {
public:
    MappedFrame(const GstVideoInfo& info, GstBuffer* buffer, GstMapFlags flags)
        : mapped(gst_video_frame_map(&frame, &info, buffer, flags))
    {
    }
    ~MappedFrame()
    {
        if (mapped)
            gst_video_frame_unmap(&frame);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;
    explicit operator bool() const { return mapped; }
    GstVideoFrame* get() { return &frame; }

private:
    GstVideoFrame frame{};
    bool mapped = false;
};

}  // namespace

WriterStartOutcome RecordedPicture::Configure(GstCaps* cameraCaps)
{
    storedCaps.reset(gst_caps_copy(cameraCaps));
    GstStructure* s = gst_caps_get_structure(storedCaps.get(), 0);
    // A camera that reports 0 fps would give a file no player can time.
    if (!gst_structure_get_fraction(s, "framerate", &rateNumerator, &rateDenominator) || rateNumerator <= 0
        || rateDenominator <= 0) {
        rateNumerator = 30;
        rateDenominator = 1;
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, rateNumerator, rateDenominator, nullptr);
    }
    frameDuration = gst_util_uint64_scale_int(GST_SECOND, rateDenominator, rateNumerator);
    raw = gst_structure_has_name(s, "video/x-raw");
    if (!raw)
        return {};
    if (!gst_video_info_from_caps(&cameraInfo, storedCaps.get()))
        return WriterStartOutcome::Failed(WriterStartOutcome::Result::UnreadablePicture,
                                          QStringLiteral("unreadable picture format"));
    GstVideoInfo stored = cameraInfo;
    if (!MuxerTakesRaw(GST_VIDEO_INFO_FORMAT(&cameraInfo))) {
        gst_video_info_set_format(&stored, GST_VIDEO_FORMAT_I420, GST_VIDEO_INFO_WIDTH(&cameraInfo),
                                  GST_VIDEO_INFO_HEIGHT(&cameraInfo));
        GST_VIDEO_INFO_FPS_N(&stored) = rateNumerator;
        GST_VIDEO_INFO_FPS_D(&stored) = rateDenominator;
        GST_VIDEO_INFO_PAR_N(&stored) = GST_VIDEO_INFO_PAR_N(&cameraInfo);
        GST_VIDEO_INFO_PAR_D(&stored) = GST_VIDEO_INFO_PAR_D(&cameraInfo);
    }
    storedInfo = PackedLayout(stored);
    if (GST_VIDEO_INFO_FORMAT(&stored) != GST_VIDEO_INFO_FORMAT(&cameraInfo)) {
        converter.reset(gst_video_converter_new(&cameraInfo, &storedInfo, nullptr));
        if (!converter)
            return WriterStartOutcome::Failed(WriterStartOutcome::Result::UnconvertiblePicture,
                                              QStringLiteral("no conversion from the camera's picture format"));
        storedCaps.reset(gst_video_info_to_caps(&storedInfo));
    }
    return {};
}

uint64_t RecordedPicture::FrameBytes() const
{
    return raw ? GST_VIDEO_INFO_SIZE(&storedInfo) : 256 * 1024;
}

OwnedBuffer RecordedPicture::Stored(GstBuffer* buffer) const
{
    if (!raw)
        return OwnedBuffer(gst_buffer_copy(buffer));  // shares the data, own timestamps
    MappedFrame in(cameraInfo, buffer, GST_MAP_READ);
    if (!in)
        return nullptr;
    if (!converter && HasLayout(*in.get(), buffer, storedInfo))
        return OwnedBuffer(gst_buffer_copy(buffer));  // already as the file stores it: shares the pixels
    OwnedBuffer result(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&storedInfo), nullptr));
    if (!result)
        return nullptr;
    {
        MappedFrame out(storedInfo, result.get(), GST_MAP_WRITE);
        if (!out)
            return nullptr;
        if (converter)
            gst_video_converter_frame(converter.get(), in.get(), out.get());
        else
            gst_video_frame_copy(out.get(), in.get());  // row by row into the packed layout
    }
    return result;
}
