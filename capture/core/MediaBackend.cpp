/*
 * Keeps the process-wide backend pointer: CurrentMediaBackend returns the installed backend or one
 * that lists nothing, and ScopedMediaBackend installs one and restores the earlier one when it
 * ends.
 */
#include "capture/core/MediaBackend.h"

namespace {

// Until the program installs its platform there are no devices.
class NoMediaBackend final : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override
    {
        devices.clear();
        return kMediaFalse;
    }
};

NoMediaBackend noBackend;
MediaBackend* installedBackend = nullptr;

}  // namespace

MediaBackend& CurrentMediaBackend()
{
    return installedBackend ? *installedBackend : noBackend;
}

void InstallMediaBackend(MediaBackend& backend)
{
    installedBackend = &backend;
}

ScopedMediaBackend::ScopedMediaBackend(MediaBackend& backend) : previous(installedBackend)
{
    installedBackend = &backend;
}

ScopedMediaBackend::~ScopedMediaBackend()
{
    // Restores whatever was installed before, so nested scopes unwind in reverse order.
    installedBackend = previous;
}
