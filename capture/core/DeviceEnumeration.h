#pragma once
// Discovery of the cameras and sound sources, and binding a camera when it is first opened.

#include "capture/core/CaptureTypes.h"
#include "capture/core/MediaResult.h"

#include <QString>

#include <vector>

// Empties the list and fills it with the cameras in the platform's order, unbound, one entry
// per camera.
// Returns the number of cameras.
int EnumerateVideoDevices(std::vector<CaptureDevice>& cameras);
// The same for the sound sources, each bound at once; one that cannot be bound is left out.
int EnumerateAudioDevices(std::vector<DeviceInfo>& soundSources);

// Fills name, kind, path and key of `record` from `entry`; with `bind` also its filter.
// Without binding: 1 when the name is empty, else 0.
MediaResult ReadDeviceInfo(DeviceInfo& record, const std::shared_ptr<MediaDeviceEntry>& entry,
                           bool bind);
// How well a device reached through a source of this kind (its element factory: "v4l2src",
// "pipewiresrc", ...) records, with the most control; of one device listed twice the higher
// wins. Any thread.
int PathPreference(const QString& sourceKind);
// The short key of a device path that finds the device again.
QString DeriveDeviceKey(const QString& devicePath);
// A device name as the lists show it: 30 characters at most, longer ones cut and
// followed by "...".
QString ShortDeviceName(const QString& name);
// Binds the first camera whose lower-cased path contains `key`, rereading its information
// into `camera`. 1 when none matches, negative on a platform failure.
MediaResult BindVideoDeviceByKey(CaptureDevice& camera, const QString& key);
// Opens the camera: binds it, finds its pins, reads its formats and picture properties.
// An opened camera returns 0 at once.
MediaResult OpenCaptureDevice(CaptureDevice& camera);
