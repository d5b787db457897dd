// Lists the cameras as the program does, with the sandbox marker given, opens the first one and
// counts the frames its source delivers: prints what it found as one line of JSON.
//
// Usage: camera_portal_probe SANDBOX_MARKER PORTAL_TIMEOUT_MS
#include "capture/core/DeviceEnumeration.h"
#include "capture/core/GstMediaBackend.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <gst/gst.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Gives the text written to the `access` field. `?` covers any value outside the listed ones.
const char* AccessName(CameraAccess access)
{
    switch (access) {
    case CameraAccess::NotSandboxed: return "not-sandboxed";
    case CameraAccess::Granted: return "granted";
    case CameraAccess::Refused: return "refused";
    case CameraAccess::NoPortal: return "no-portal";
    case CameraAccess::Failed: return "failed";
    }
    return "?";
}

// Frames the camera's source delivers in its first format within `seconds` (stops at `wanted`),
// asked for as the program asks for them.
int CountFrames(CaptureDevice& camera, int wanted, int seconds)
{
    // The device must be opened before a format is applied, and `appliedCaps` is read only after
    // that. Any failure gives -1, which the JSON reports as the frame count.
    if (OpenCaptureDevice(camera) != kMediaOk || !camera.filter
        || ApplyStreamFormat(camera, camera.mainPin.get(), 0, 0) != kMediaOk)
        return -1;
    const SharedCaps caps = camera.appliedCaps;
    OwnedElement pipeline = AdoptFloating(gst_pipeline_new("preview"));
    GstElement* source = camera.filter->CreateSourceElement("source");
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    if (!source || !sink || !caps)
        return -1;
    // Atomic because `handoff` fires on the streaming thread while this thread polls.
    std::atomic<int> frames{0};
    // `signal-handoffs` makes the sink emit `handoff` per buffer. `sync` off lets buffers through
    // without waiting for the clock, so the count measures delivery only.
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    // The unary `+` turns the captureless lambda into a plain function pointer for `G_CALLBACK`.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }), &frames);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
    // The filter forces the link to the caps the device was set to.
    if (!gst_element_link_filtered(source, sink, caps.get()))
        return -1;
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 20 ms. With `wanted` 10 and `seconds` 10 it stops at the tenth frame or after
    // ten seconds, whichever comes first.
    while (frames < wanted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pipeline is stopped before the count is returned, so no handoff runs after this.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return frames;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit status 2 marks wrong usage, apart from a normal run's 0.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SANDBOX_MARKER PORTAL_TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    gst_init(&argc, &argv);
    GstBackendOptions options;
    options.sandboxMarker = QString::fromLocal8Bit(argv[1]);
    // `atoi` gives 0 for a non-number, meaning a zero portal timeout.
    options.portalTimeout = std::chrono::milliseconds(std::atoi(argv[2]));
    GstMediaBackend backend(options);
    ScopedMediaBackend installed(backend);

    QElapsedTimer listing;
    listing.start();
    std::vector<CaptureDevice> cameras;
    EnumerateVideoDevices(cameras);
    // Covers only the enumeration call, which is also where the backend's portal outcome read
    // below is produced.
    const qint64 listingMs = listing.elapsed();

    QJsonObject result;
    result[QStringLiteral("sandboxed")] = backend.Sandboxed();
    const CameraPortalOutcome outcome = backend.CameraAccessOutcome();
    result[QStringLiteral("access")] = QString::fromLatin1(AccessName(outcome.access));
    result[QStringLiteral("reason")] = outcome.reason;
    result[QStringLiteral("listing_ms")] = listingMs;
    QJsonArray found;
    for (const CaptureDevice& camera : cameras)
        found.append(QJsonObject{{QStringLiteral("name"), camera.friendlyName}, {QStringLiteral("kind"), camera.clsidText}});
    result[QStringLiteral("cameras")] = found;
    // No cameras gives 0 frames and a failed open gives -1, so the two cases stay distinct.
    result[QStringLiteral("frames")] = cameras.empty() ? 0 : CountFrames(cameras.front(), 10, 10);
    // Compact JSON keeps the whole result on one line.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
