#include "TestCameraChain.h"

#include "CameraCaps.h"
#include "JpegReplaySource.h"
#include "TestCameraBalance.h"
#include "TestCameraOffer.h"
#include "TestCameraStamp.h"

#include <algorithm>
#include <string>

namespace testcamera {
namespace {

// Frames per second behind a negotiated rate of 0/1 (a variable rate).
constexpr int kVariableRateFps = 30;

// A new stream: numbering from 0, connected, the first frame held back by the start delay.
// Called with the object lock held.
void BeginStreamLocked(CameraState& camera, gboolean variableRate, gboolean replaying)
{
    camera.variableRate = variableRate;
    camera.replaying = replaying;
    camera.frameNumber = 0;
    camera.disconnected = FALSE;
    camera.firstFrameAt = g_get_monotonic_time() + gint64(std::max(0, camera.startDelayMs)) * 1000;
}

// Links the running chain in order, stamps after `stamped` and shows the last element through
// the ghost pad. FALSE (with an error on the bus) when they do not link.
gboolean FinishChain(VistrelTestCameraSource* self, GstElement* stamped)
{
    const auto elements = self->state.chain.InOrder();
    for (GstElement* element : elements)
        if (element)
            gst_bin_add(GST_BIN(self), element);
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        if (!element)
            continue;
        if (previous && !gst_element_link(previous, element)) {
            TearDownChain(self);
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Synthetic camera could not build its picture chain"),
                              (nullptr));
            return FALSE;
        }
        previous = element;
    }
    const OwnedPad stampPad(gst_element_get_static_pad(stamped, "src"));
    gst_pad_add_probe(stampPad.get(), GST_PAD_PROBE_TYPE_BUFFER, StampProbe, self, nullptr);
    const OwnedPad out(gst_element_get_static_pad(previous, "src"));
    gst_ghost_pad_set_target(GST_GHOST_PAD(self->state.ghost.get()), out.get());
    return TRUE;
}

// A new element of `factory`, or nullptr when GStreamer has none.
OwnedElement Make(const char* factory, const char* name)
{
    return AdoptFloating(gst_element_factory_make(factory, name));
}

// The capssetter that keeps a variable rate's 0/1 in the caps, or nullptr for a fixed rate.
OwnedElement NewRateSetter(gboolean variableRate, const GstStructure* structure)
{
    if (!variableRate)
        return nullptr;
    OwnedElement rateSetter = Make("capssetter", "variable-rate");
    if (!rateSetter)
        return nullptr;
    const OwnedCaps variable(
        gst_caps_new_simple(gst_structure_get_name(structure), "framerate", GST_TYPE_FRACTION, 0, 1, nullptr));
    g_object_set(rateSetter.get(), "caps", variable.get(), nullptr);
    return rateSetter;
}

// The MJPG replay chain: the loop of frames encoded once ! caps, stamped by number only.
gboolean BuildReplayChain(VistrelTestCameraSource* self, const GstCaps* chosen, gboolean variableRate, int frames)
{
    Chain chain;
    chain.source = NewJpegReplaySource(chosen, frames);
    chain.outFilter = Make("capsfilter", "output-caps");
    chain.rateSetter = NewRateSetter(variableRate, gst_caps_get_structure(chosen, 0));
    if (!chain.outFilter || (variableRate && !chain.rateSetter)) {
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("A GStreamer element the synthetic camera needs is missing"),
                          ("needs capsfilter and capssetter"));
        return FALSE;
    }
    g_object_set(chain.outFilter.get(), "caps", chosen, nullptr);
    GstElement* stamped = chain.source.get();
    GST_OBJECT_LOCK(self);
    BeginStreamLocked(self->state, variableRate, TRUE);
    self->state.chain = std::move(chain);
    GST_OBJECT_UNLOCK(self);
    return FinishChain(self, stamped);
}

// The described caps the consumer takes, fixed; nullptr, with an error on the bus, when there
// is none.
OwnedCaps ChooseCaps(VistrelTestCameraSource* self)
{
    std::string problem;
    const OwnedCaps offered = OfferedCaps(self, &problem);
    if (!offered) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Synthetic camera is not described"), ("%s", problem.c_str()));
        return nullptr;
    }
    const OwnedCaps wanted(gst_pad_peer_query_caps(self->state.ghost.get(), offered.get()));
    const OwnedCaps acceptable(gst_caps_intersect_full(wanted.get(), offered.get(), GST_CAPS_INTERSECT_FIRST));
    OwnedCaps chosen = testdevices::ChooseOutputCaps(acceptable.get());
    if (!chosen) {
        const OwnedString text(gst_caps_to_string(acceptable.get()));
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Camera cannot produce any of the requested formats"),
                          ("acceptable caps: %s", text.get()));
        return nullptr;
    }
    GST_INFO_OBJECT(self, "producing %" GST_PTR_FORMAT, chosen.get());
    return chosen;
}

}  // namespace

gboolean BuildChain(VistrelTestCameraSource* self)
{
    const OwnedCaps chosen = ChooseCaps(self);
    if (!chosen)
        return FALSE;

    GstStructure* structure = gst_caps_get_structure(chosen.get(), 0);
    int width = 0, height = 0, rateN = 0, rateD = 1;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    gst_structure_get_fraction(structure, "framerate", &rateN, &rateD);
    const gboolean variableRate = rateN == 0;
    if (variableRate) {
        rateN = kVariableRateFps;
        rateD = 1;
        gst_caps_set_simple(chosen.get(), "framerate", GST_TYPE_FRACTION, rateN, rateD, nullptr);
    }
    const gboolean jpeg = gst_structure_has_name(structure, "image/jpeg");
    GST_OBJECT_LOCK(self);
    const int replay = jpeg ? std::max(0, self->state.mjpgReplay) : 0;
    GST_OBJECT_UNLOCK(self);
    if (replay > 0)
        return BuildReplayChain(self, chosen.get(), variableRate, replay);

    Chain chain;
    chain.source = Make("videotestsrc", "picture");
    chain.rawFilter = Make("capsfilter", "picture-caps");
    chain.balancer = Make("videobalance", "balance");
    chain.converter = Make(jpeg ? "jpegenc" : "videoconvert", "convert");
    chain.outFilter = Make("capsfilter", "output-caps");
    // A rate of 0/1 means "variable": frames come at kVariableRateFps, the caps say 0/1 (in
    // queries too, so a consumer that asks for 0/1 gets it).
    chain.rateSetter = NewRateSetter(variableRate, structure);
    if (!chain.source || !chain.rawFilter || !chain.balancer || !chain.converter || !chain.outFilter
        || (variableRate && !chain.rateSetter)) {
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("A GStreamer element the synthetic camera needs is missing"),
                          ("needs videotestsrc, videobalance, videoconvert and jpegenc"));
        return FALSE;
    }
    // Moving colour bars: motion for the eye, colours for hue and saturation.
    g_object_set(chain.source.get(), "is-live", TRUE, "pattern", 0 /* smpte */, "horizontal-speed", 4, nullptr);
    const OwnedCaps raw(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                            width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                                            rateN, rateD, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(chain.rawFilter.get(), "caps", raw.get(), nullptr);
    g_object_set(chain.outFilter.get(), "caps", chosen.get(), nullptr);
    if (jpeg)
        g_object_set(chain.converter.get(), "quality", 85, nullptr);

    GstElement* stamped = chain.balancer.get();
    GST_OBJECT_LOCK(self);
    gst_video_info_from_caps(&self->state.stampInfo, raw.get());
    BeginStreamLocked(self->state, variableRate, FALSE);
    self->state.chain = std::move(chain);
    GST_OBJECT_UNLOCK(self);
    if (!FinishChain(self, stamped))
        return FALSE;
    ApplyBalance(self);
    return TRUE;
}

void TearDownChain(VistrelTestCameraSource* self)
{
    gst_ghost_pad_set_target(GST_GHOST_PAD(self->state.ghost.get()), nullptr);
    GST_OBJECT_LOCK(self);
    const Chain chain = std::move(self->state.chain);
    GST_OBJECT_UNLOCK(self);
    for (GstElement* element : chain.InOrder()) {
        if (!element)
            continue;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(self), element);
    }
}

}  // namespace testcamera
