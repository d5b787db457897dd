#pragma once
// Caps translation: a camera's GStreamer caps as the capabilities the capture engine computes
// with, and its format requests back as caps, through the single output of a GStreamer camera.

#include "capture/core/MediaBackend.h"

#include <gst/gst.h>

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The frame sizes one structure of a device's caps gives capabilities for. Any thread.
std::vector<std::pair<int, int>> FrameSizesOfCaps(const GstStructure* structure);

// Appends one capability per format and size of `caps` (nullptr: none). Any thread.
void CapabilitiesOfCaps(const GstCaps* caps, std::vector<MediaCapability>& list);

// The output of a camera device: its capabilities are the device's caps. Any thread; one pin is
// used by one thread at a time (the session's owner).
std::shared_ptr<MediaPin> CreateDevicePin(GstDevice* device);

// A camera output offering `caps` (a caps string as the device monitor prints it) instead of a
// device's: its capabilities and format requests take the same path as a camera's. nullptr
// when the string is not caps. Any thread.
std::shared_ptr<MediaPin> CreateCapsPin(const QString& caps);
