#pragma once
// The media interface on GStreamer 1.0: devices from GstDeviceMonitor, formats from the
// device's caps, picture properties through V4L2 controls or GstColorBalance.

#include "capture/core/MediaBackend.h"

#include <QString>

#include <utility>
#include <vector>

// The process-wide GStreamer backend (initialises GStreamer on first use).
MediaBackend& GstreamerMediaBackend();

// A camera output offering `caps` (a caps string as the device monitor prints it) instead of a
// device's: its capabilities and format requests take the same path as a camera's. nullptr
// when the string is not caps.
std::shared_ptr<MediaPin> CreateCapsPin(const QString& caps);

typedef struct _GstStructure GstStructure;

// The frame sizes one structure of a device's caps gives capabilities for.
std::vector<std::pair<int, int>> FrameSizesOfCaps(const GstStructure* structure);

// The V4L2 node a device's properties name ("api.v4l2.path", a "/dev/video" device path, or a
// PipeWire "v4l2:" object path), with links resolved; empty when they name none.
QString V4l2NodeOf(const GstStructure* properties);
// What a device is underneath (see DeviceProperty::Hardware): a camera's V4L2 node, a sound
// source's "alsa:CARD,DEVICE"; empty when its properties do not say. Both: any thread.
QString HardwareOfDevice(const GstStructure* properties, bool video);
