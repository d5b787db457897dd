/*
 * Every frame leaving the camera passes StampProbe. It drops frames until the start time kept in
 * the shared state, then takes the next frame number under the object lock and checks whether the
 * frame budget is spent. A spent budget hands the buffer to VanishAt. Otherwise the buffer is made
 * writable and either carries its number in the offset fields, when frames come from an encoded
 * replay loop, or is mapped with the stored video info, painted with the flash picture when flash
 * is on, and stamped.
 */
#include "TestCameraStamp.h"

#include "FlashAndBeep.h"
#include "FrameStampPattern.h"
#include "VanishedDevice.h"

#include <cstring>

namespace testcamera {
namespace {

// The flash pattern's picture: white or dark, every plane filled (the stamp goes over it).
void PaintFlash(GstVideoFrame& frame, bool white)
{
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        // Plane 0 gets 235 in the white phase and 16 in the dark one, every other plane 128:
        // video-range white, black and neutral chroma.
        const guint8 value = plane == 0 ? (white ? 235 : 16) : 128;
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int row = 0; row < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++row)
            memset(data + row * stride, value, size_t(GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane)));
    }
}

// Draws the frame number into the top band of every plane.
void DrawStamp(GstVideoFrame& frame, guint64 number)
{
    // Only the low 16 bits are drawn, so frame 65537 shows as 1.
    const int n = static_cast<int>(number & 0xFFFF);
    framestamp::DrawPlane(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_COMP_WIDTH(&frame, 0),
                          GST_VIDEO_FRAME_COMP_HEIGHT(&frame, 0), n, 16, 235);
    // Planes 1 and 2 get the pattern with both levels at 128, so the band's chroma stays neutral
    // and the stamp shows only as light and dark.
    for (int plane = 1; plane < 3; ++plane)
        framestamp::DrawPlane(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane), GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane),
                              GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane), n, 128, 128);
}

}  // namespace

GstPadProbeReturn StampProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(data);
    CameraState& camera = self->state;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GST_OBJECT_LOCK(self);
    // firstFrameAt is in monotonic microseconds, the unit of g_get_monotonic_time; frames dropped
    // here take no number.
    if (g_get_monotonic_time() < camera.firstFrameAt) {
        GST_OBJECT_UNLOCK(self);
        return GST_PAD_PROBE_DROP;   // still starting: the first frame is not out yet
    }
    const guint64 number = camera.frameNumber++;
    const gint failAfter = camera.failAfter;
    const bool flashing = camera.flash > 0;
    const gboolean alreadyGone = camera.disconnected;
    // With fail-after 3, frames 0 to 2 pass, and frame 3 and every later one go to VanishAt;
    // alreadyGone tells it whether an earlier frame already marked the camera disconnected.
    if (failAfter >= 0 && number >= static_cast<guint64>(failAfter))
        camera.disconnected = TRUE;
    GST_OBJECT_UNLOCK(self);

    if (failAfter >= 0 && number >= static_cast<guint64>(failAfter)) {
        const OwnedString detail(g_strdup_printf("synthetic camera stopped after %d frames", failAfter));
        return testdevices::VanishAt(GST_ELEMENT(self), info, buffer, alreadyGone, detail.get());
    }

    // The writable buffer may be a new one, so it is put back into the probe info to travel on in
    // place of the original.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (camera.replaying) {
        // Encoded once: the number travels beside the data.
        GST_BUFFER_OFFSET(buffer) = number;
        GST_BUFFER_OFFSET_END(buffer) = number + 1;
        return GST_PAD_PROBE_OK;
    }
    GstVideoFrame frame;
    // If mapping fails, the frame goes on unstamped.
    if (gst_video_frame_map(&frame, &camera.stampInfo, buffer, GST_MAP_WRITE)) {
        if (flashing)
            PaintFlash(frame, testdevices::InFlash(testdevices::ClockTimeOf(GST_ELEMENT(self), GST_BUFFER_PTS(buffer))));
        DrawStamp(frame, number);
        gst_video_frame_unmap(&frame);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace testcamera
