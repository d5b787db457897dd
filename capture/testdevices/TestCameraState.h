#pragma once
// The synthetic camera's instance: what its properties say, the caps it offers and the chain it
// runs. Shared by the files of the element; nothing outside the camera sees it.

#include "TestCameraSource.h"

#include "capture/core/GstOwned.h"

#include <gst/video/video.h>

#include <array>
#include <memory>

// The camera's debug category, defined with the element in TestCameraSource.cpp.
GST_DEBUG_CATEGORY_EXTERN(vistrel_test_camera_debug);
#define GST_CAT_DEFAULT vistrel_test_camera_debug

namespace testcamera {

constexpr std::array<const char*, 4> kChannelNames = {"BRIGHTNESS", "CONTRAST", "HUE", "SATURATION"};

// The GstColorBalance channels the camera lists, owned with the list.
struct ChannelListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using OwnedChannelList = std::unique_ptr<GList, ChannelListFree>;

// The running chain, built when the consumer's caps are known. Each element is held by a
// reference of its own beside the bin's, so a reader under the object lock may take one at any
// time. Written only by the thread that changes the element's state.
struct Chain {
    OwnedElement source;
    OwnedElement rawFilter;
    OwnedElement balancer;
    OwnedElement converter;   // videoconvert, or jpegenc for MJPG
    OwnedElement outFilter;
    OwnedElement rateSetter;  // for a variable rate: the caps say 0/1 whatever runs inside

    // The built elements in stream order (the missing ones as nullptr).
    std::array<GstElement*, 6> InOrder() const
    {
        return {source.get(), rawFilter.get(), balancer.get(), converter.get(), outFilter.get(), rateSetter.get()};
    }
};

struct CameraState {
    // Set in instance_init and never changed: the element's src pad and its balance channels.
    OwnedPad ghost;
    OwnedChannelList channels;

    // Guarded by the object lock.
    OwnedString deviceName;
    OwnedString devicePath;
    OwnedString formats;
    gint failAfter = -1;
    gint startDelayMs = -1;      // -1: as described (0 when not)
    gint mjpgReplay = -1;        // MJPG frames encoded once and replayed; -1: as described, 0: none
    gint flash = -1;             // 1: dark, white for the first 100 ms of every second; -1: as described
    gint64 firstFrameAt = 0;     // monotonic us: frames before it are held back, as a camera warming up
    OwnedCaps offered;           // the described caps; nullptr until resolved or when unusable
    OwnedString offeredProblem;  // why nothing is offered
    std::array<int, kChannelNames.size()> balance{};
    Chain chain;
    gboolean variableRate = FALSE;
    guint64 frameNumber = 0;
    gboolean disconnected = FALSE;

    // Written with the chain before it streams, read by the streaming thread.
    GstVideoInfo stampInfo{};
    gboolean replaying = FALSE;  // the frames come from the replay loop: no raw picture to stamp
};

}  // namespace testcamera

struct _VistrelTestCameraSource {
    GstBin parent;
    // Constructed in instance_init and destroyed in finalize: GObject only zeroes an instance.
    testcamera::CameraState state;
};
