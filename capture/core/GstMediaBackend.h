#pragma once
// The media interface on GStreamer 1.0: devices from GstDeviceMonitor, formats from the
// device's caps, picture properties through V4L2 controls or GstColorBalance.

#include "capture/core/MediaBackend.h"

// The process-wide GStreamer backend (initialises GStreamer on first use).
MediaBackend& GstreamerMediaBackend();
