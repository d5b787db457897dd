#include "capture/core/GstMediaBackend.h"

namespace {
class GstBackend final : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override
    {
        devices.clear();
        return kMediaFalse;
    }
};
}  // namespace

MediaBackend& GstreamerMediaBackend()
{
    static GstBackend backend;
    return backend;
}
