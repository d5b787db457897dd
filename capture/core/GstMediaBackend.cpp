#include "capture/core/GstMediaBackend.h"

#include "capture/core/GstDeviceListing.h"

#include <gst/gst.h>

namespace {

class GstBackend final : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override
    {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        return ListMonitoredDevices(category, devices);
    }
};

}  // namespace

MediaBackend& GstreamerMediaBackend()
{
    static GstBackend backend;
    return backend;
}
