/*
 * Works out which caps the synthetic camera offers and answers caps queries on its ghost pad from
 * them. ResolveOfferedLocked takes the formats property; failing that, the default formats when
 * neither a name nor a path is set; otherwise the matching camera in the description file. It
 * caches either the built caps or a problem text in the camera state. OfferedCaps resolves on
 * demand under the object lock, ForgetOfferedLocked clears the cache so the next call resolves
 * again, and GhostQuery answers from that cache without consulting any chain.
 */
#include "TestCameraOffer.h"

#include "CameraCaps.h"
#include "DescriptionProblems.h"
#include "DeviceDescription.h"

namespace testcamera {
namespace {

// What a camera produces when it is started with neither a description nor a name.
constexpr const char* kDefaultFormats = "YUY2:640x480@30/15,MJPG:640x480@30";

// Fills `offered` from the formats property, or from the description file by name or path.
// Called with the object lock held.
void ResolveOfferedLocked(VistrelTestCameraSource* self)
{
    CameraState& camera = self->state;
    // The result is cached: once caps or a problem is stored, nothing is read again until
    // ForgetOfferedLocked clears both.
    if (camera.offered || camera.offeredProblem)
        return;
    const char* deviceName = camera.deviceName.get();
    const char* devicePath = camera.devicePath.get();
    std::string formats = camera.formats ? camera.formats.get() : "";
    std::string reason;
    // The formats property takes precedence; the default applies only when no name or path selects
    // a description.
    if (formats.empty() && !deviceName && !devicePath) {
        formats = kDefaultFormats;
    } else if (formats.empty()) {
        const char* fileName = g_getenv(testdevices::kDescriptionVariable);
        if (!fileName || !*fileName) {
            reason = std::string(testdevices::kDescriptionVariable) + " names no description file";
        } else {
            const testdevices::DescriptionSet set = testdevices::LoadDescriptionFile(fileName);
            testdevices::ReportProblemsOnce(fileName, set);
            for (const auto& device : set.devices) {
                if (device.kind != testdevices::DeviceDescription::Kind::Camera)
                    continue;
                // An unset name or path matches any camera, and the first camera matching both is
                // used.
                const bool nameMatches = !deviceName || device.camera.name == deviceName;
                const bool pathMatches = !devicePath || device.camera.path == devicePath;
                if (nameMatches && pathMatches) {
                    formats = testdevices::FormatsText(device.camera.modes);
                    // Values from the file fill in only settings that are still negative, so a
                    // value already set to zero or more is kept.
                    if (camera.failAfter < 0)
                        camera.failAfter = device.camera.failAfterFrames;
                    if (camera.startDelayMs < 0)
                        camera.startDelayMs = device.camera.startDelayMs;
                    if (camera.mjpgReplay < 0)
                        camera.mjpgReplay = device.camera.mjpgReplayFrames;
                    if (camera.flash < 0)
                        camera.flash = device.camera.flash;
                    break;
                }
            }
            // Empty formats at this point mean no camera matched, or the matching camera's modes
            // produced no text.
            if (formats.empty())
                reason = std::string("no synthetic camera \"") + (deviceName ? deviceName : "") + "\" "
                    + (devicePath ? devicePath : "") + " in " + fileName;
        }
    }
    if (!formats.empty()) {
        // ParseFormats fills `reason` when it fails, and that reason is then prefixed with the
        // formats text.
        if (auto modes = testdevices::ParseFormats(formats, &reason)) {
            camera.offered = testdevices::BuildCameraCaps(*modes);
            return;
        }
        reason = "bad formats \"" + formats + "\": " + reason;
    }
    // Reached on every failure, so the cache holds a problem and later calls return with it at
    // once.
    camera.offeredProblem.reset(g_strdup(reason.c_str()));
}

}  // namespace

OwnedCaps OfferedCaps(VistrelTestCameraSource* self, std::string* problem)
{
    GST_OBJECT_LOCK(self);
    ResolveOfferedLocked(self);
    const CameraState& camera = self->state;
    // The caller gets its own reference, which stays usable after the lock is released.
    OwnedCaps caps(camera.offered ? gst_caps_ref(camera.offered.get()) : nullptr);
    if (!caps && problem)
        *problem = camera.offeredProblem ? camera.offeredProblem.get() : "";
    GST_OBJECT_UNLOCK(self);
    return caps;
}

void ForgetOfferedLocked(VistrelTestCameraSource* self)
{
    self->state.offered.reset();
    self->state.offeredProblem.reset();
}

gboolean GhostQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        const OwnedCaps offered = OfferedCaps(self);
        OwnedCaps result;
        // An undescribed camera answers with empty caps rather than failing the query.
        if (!offered)
            result.reset(gst_caps_new_empty());
        else if (filter)
            result.reset(gst_caps_intersect_full(filter, offered.get(), GST_CAPS_INTERSECT_FIRST));
        else
            result.reset(gst_caps_ref(offered.get()));
        gst_query_set_caps_result(query, result.get());
        return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        const OwnedCaps offered = OfferedCaps(self);
        // Accepts only caps that lie wholly inside the offered ones; with no offer or no caps the
        // answer is no.
        gst_query_set_accept_caps_result(query, offered && caps && gst_caps_is_subset(caps, offered.get()));
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

}  // namespace testcamera
