#pragma once
// Device listing on GStreamer: the devices of a category as the platform's device entries, what
// a device's properties say about it, and the filter that makes its source element.

#include "capture/core/MediaBackend.h"

#include <gst/gst.h>

#include <QString>

#include <memory>
#include <vector>

// The V4L2 node a device's properties name ("api.v4l2.path", a "/dev/video" device path, or a
// PipeWire "v4l2:" object path), with links resolved; empty when they name none. Any thread.
QString V4l2NodeOf(const GstStructure* properties);
// What a device is underneath (see DeviceProperty::Hardware): a camera's V4L2 node, a sound
// source's "alsa:CARD,DEVICE", or "node:NAME" for a PipeWire node without a card; empty when
// its properties do not say. Any thread.
QString HardwareOfDevice(const GstStructure* properties, bool video);

// The platform's entry for one GStreamer device (takes a reference of its own). Any thread; an
// entry and the filter bound from it are used by one thread at a time.
std::shared_ptr<MediaDeviceEntry> CreateDeviceEntry(GstDevice* device);

// The devices of a category that GStreamer's device monitor finds, in its order: kMediaOk,
// kMediaFalse when there are none, kMediaFail when no monitor can be made. Any thread; blocks
// while the device providers probe (a few ms).
MediaResult ListMonitoredDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices);
