#pragma once
// The flash-and-beep pattern of the synthetic camera and microphone, for measuring lip sync:
// the camera's picture is white and the microphone beeps during the first 100 ms of every whole
// second of the clock's time (the system's monotonic clock, shared by every pipeline and every
// process on the machine); otherwise the picture is dark and the tone 20 times quieter.

#include <gst/gst.h>

namespace testdevices {

constexpr GstClockTime kFlashLength = 100 * GST_MSECOND;

inline bool InFlash(GstClockTime clockTime)
{
    return clockTime % GST_SECOND < kFlashLength;
}

// The clock time of a buffer's running time `pts` in the pipeline `element` plays in.
inline GstClockTime ClockTimeOf(GstElement* element, GstClockTime pts)
{
    return pts + gst_element_get_base_time(element);
}

}  // namespace testdevices
