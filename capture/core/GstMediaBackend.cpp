/*
 * Puts the media interface on GStreamer. Sound sources, and cameras outside a sandbox, come from
 * the device monitor. In a sandbox, cameras come from a PipeWire device provider bound to the
 * descriptor the camera portal returns. The portal request starts in the constructor when the
 * marker file exists. ListPortalCameras waits for its outcome, makes the provider once under
 * `guard`, and lists its Video/Source devices, while `reported` keeps the failure warnings to one
 * per backend.
 */
#include "capture/core/GstMediaBackend.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstDeviceListing.h"
#include "capture/core/GstOwned.h"

#include <gst/gst.h>

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

void EnsureGstreamer()
{
    // Called at the start of each listing, so GStreamer is initialised by the first ListDevices
    // call, not when the backend is made.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

}  // namespace

GstMediaBackend::GstMediaBackend(GstBackendOptions options)
{
    // An empty marker means never sandboxed; otherwise the file's existence alone decides whether
    // the portal is asked.
    if (!options.sandboxMarker.isEmpty() && QFileInfo::exists(options.sandboxMarker)) {
        qCInfo(lcCapture) << "running sandboxed: cameras come through the camera portal";
        portal = std::make_unique<CameraPortalRequest>(options.portalTimeout);
    }
}

GstMediaBackend::~GstMediaBackend() = default;

CameraPortalOutcome GstMediaBackend::CameraAccessOutcome() const
{
    if (!portal) {
        CameraPortalOutcome outside;
        outside.access = CameraAccess::NotSandboxed;
        return outside;
    }
    return portal->Wait();
}

MediaResult GstMediaBackend::ListDevices(DeviceCategory category,
                                         std::vector<std::shared_ptr<MediaDeviceEntry>>& devices)
{
    EnsureGstreamer();
    if (category == DeviceCategory::Video && portal)
        return ListPortalCameras(devices);
    return ListMonitoredDevices(category, devices);
}

MediaResult GstMediaBackend::ListPortalCameras(std::vector<std::shared_ptr<MediaDeviceEntry>>& devices)
{
    devices.clear();
    QElapsedTimer waited;
    waited.start();
    // The wait happens before the lock is taken, so a slow portal does not hold `guard` against
    // other callers.
    const CameraPortalOutcome outcome = portal->Wait();
    const qint64 waitedMs = waited.elapsed();
    std::lock_guard lock(guard);
    // Logged only on the first listing, before a provider exists and before any warning was
    // reported.
    if (!provider && !reported)
        qCInfo(lcCapture) << "the camera listing waited" << waitedMs << "ms for the camera portal";
    if (outcome.access != CameraAccess::Granted) {
        // std::exchange sets `reported` and returns its old value, so this warning appears once
        // however often cameras are listed.
        if (!std::exchange(reported, true))
            qCWarning(lcCapture).noquote() << "no camera: the camera portal gave none:" << outcome.reason;
        return kMediaFalse;
    }
    if (!provider) {
        // PipeWire's provider on the portal's connection: it sees the cameras the portal lets
        // through, and its devices' sources use the same connection.
        provider = OwnedDeviceProvider(gst_device_provider_factory_get_by_name("pipewiredeviceprovider"));
        if (!provider) {
            if (!std::exchange(reported, true))
                qCWarning(lcCapture) << "no camera: the camera portal gave access, but GStreamer's PipeWire plugin "
                                        "is not installed";
            return kMediaFalse;
        }
        // The portal's PipeWire descriptor is handed over once, right after the provider is made
        // and before it first lists devices.
        g_object_set(provider.get(), "fd", outcome.pipewireFd, nullptr);
    }
    // The list releases every device it holds; CreateDeviceEntry takes a reference of its own, so
    // the entries outlive the list.
    const OwnedObjectList list(gst_device_provider_get_devices(provider.get()));
    for (const GList* item = list.get(); item; item = item->next)
        if (gst_device_has_classes(GST_DEVICE(item->data), "Video/Source"))
            devices.push_back(CreateDeviceEntry(GST_DEVICE(item->data)));
    if (devices.empty())
        qCWarning(lcCapture) << "no camera: the camera portal gave access, but PipeWire lists no camera";
    return devices.empty() ? kMediaFalse : kMediaOk;
}

MediaBackend& GstreamerMediaBackend()
{
    // Tests name a sandbox marker of their own: the real one cannot be made without root, and
    // made, it would make every program on the machine think it is sandboxed.
    static GstMediaBackend backend([] {
        GstBackendOptions options;
        const QString marker = qEnvironmentVariable("VISTREL_TEST_SANDBOX_MARKER");
        if (!marker.isEmpty())
            options.sandboxMarker = marker;
        return options;
    }());
    return backend;
}
