#pragma once
// The media interface on GStreamer 1.0: devices from GstDeviceMonitor (GstDeviceListing.h), or in
// a sandbox the cameras the camera portal hands over (CameraPortal.h); formats from the device's
// caps (GstCapsFormats.h, GstFrameRates.h); picture properties through V4L2 controls or
// GstColorBalance (V4l2PictureControls.h, GstColorBalance.h).

#include "capture/core/CameraPortal.h"
#include "capture/core/MediaBackend.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

typedef struct _GstDeviceProvider GstDeviceProvider;

struct GstBackendOptions {
    // A file that exists only inside a sandbox (Flatpak's); there the cameras come through the
    // camera portal.
    QString sandboxMarker = QStringLiteral("/.flatpak-info");
    // How long the portal may take to answer: the first camera listing waits for what is left of
    // this after the backend was made.
    std::chrono::milliseconds portalTimeout{2000};
};

class GstMediaBackend final : public MediaBackend {
public:
    // Outside a sandbox nothing happens here; inside, the portal is asked at once (on a thread of
    // its own), so its answer is usually there when the cameras are first listed. Any thread.
    explicit GstMediaBackend(GstBackendOptions options = {});
    ~GstMediaBackend() override;

    // Sound sources always, and cameras outside a sandbox, from GStreamer's device monitor; in a
    // sandbox the cameras of the PipeWire connection the portal gave, none when it gave none.
    // Any thread; the first camera listing in a sandbox blocks until the portal has answered, at
    // most for what is left of `portalTimeout`.
    MediaResult ListDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override;

    // Whether cameras come through the portal. Any thread.
    bool Sandboxed() const { return portal != nullptr; }
    // The portal's answer (waiting for it as the listing does); NotSandboxed outside a sandbox.
    // Any thread.
    CameraPortalOutcome CameraAccessOutcome() const;

private:
    MediaResult ListPortalCameras(std::vector<std::shared_ptr<MediaDeviceEntry>>& devices);

    std::unique_ptr<CameraPortalRequest> portal;
    std::mutex guard;                        // guards `provider`
    // PipeWire's, on the portal's connection. Made from an OwnedDeviceProvider (GstOwned.h), which
    // this header, read outside capture/, cannot name; it is never shared.
    std::shared_ptr<GstDeviceProvider> provider;
    bool reported = false;                   // the portal's refusal is logged once
};

// The process-wide GStreamer backend with the default options (tests may name another sandbox
// marker in VISTREL_TEST_SANDBOX_MARKER); initialises GStreamer on first use. Any thread.
MediaBackend& GstreamerMediaBackend();
