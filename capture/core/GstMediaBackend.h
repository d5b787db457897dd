#pragma once
// The media interface on GStreamer 1.0: devices from GstDeviceMonitor (GstDeviceListing.h),
// formats from the device's caps (GstCapsFormats.h, GstFrameRates.h), picture properties through
// V4L2 controls or GstColorBalance (V4l2PictureControls.h, GstColorBalance.h).

#include "capture/core/MediaBackend.h"

// The process-wide GStreamer backend (initialises GStreamer on first use). Any thread.
MediaBackend& GstreamerMediaBackend();
