#pragma once
// Test support: the devices GStreamer's device monitor lists now, probed as the program lists
// them, without starting the monitor: a started monitor starts every provider, the hidden ones
// too (a sound server's would connect to it).

#include "capture/core/GstOwned.h"

#include <vector>

namespace synthetic {

// The devices of `classes` ("Video/Source", "Audio/Source"; nullptr: every class), in the
// monitor's order.
inline std::vector<OwnedDevice> ProbeDevices(const char* classes = nullptr)
{
    const OwnedDeviceMonitor monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), classes, nullptr);
    GList* listed = gst_device_monitor_get_devices(monitor.get());
    std::vector<OwnedDevice> devices;
    for (GList* item = listed; item; item = item->next)
        devices.emplace_back(GST_DEVICE(item->data));   // the list's references are ours
    g_list_free(listed);
    return devices;
}

}  // namespace synthetic
