#pragma once
// The media interface on GStreamer 1.0: devices from GstDeviceMonitor, formats from the
// device's caps, picture properties through V4L2 controls or GstColorBalance.

#include "capture/core/MediaBackend.h"

#include <utility>
#include <vector>

// The process-wide GStreamer backend (initialises GStreamer on first use).
MediaBackend& GstreamerMediaBackend();

typedef struct _GstStructure GstStructure;

// The frame sizes one structure of a device's caps gives capabilities for.
std::vector<std::pair<int, int>> FrameSizesOfCaps(const GstStructure* structure);
