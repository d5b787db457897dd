#include "TestCameraSource.h"

#include "CameraCaps.h"
#include "DeviceDescription.h"
#include "DescriptionProblems.h"
#include "FlashAndBeep.h"
#include "FrameStampPattern.h"
#include "JpegReplaySource.h"

#include <gst/video/colorbalance.h>
#include <gst/video/video.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

GST_DEBUG_CATEGORY_STATIC(vistrel_test_camera_debug);
#define GST_CAT_DEFAULT vistrel_test_camera_debug

namespace {

// What a camera produces when it is started with neither a description nor a name.
constexpr const char* kDefaultFormats = "YUY2:640x480@30/15,MJPG:640x480@30";
// Frames per second behind a negotiated rate of 0/1 (a variable rate).
constexpr int kVariableRateFps = 30;

constexpr std::array<const char*, 4> kChannelNames = {"BRIGHTNESS", "CONTRAST", "HUE", "SATURATION"};
constexpr int kChannelMin = -1000;
constexpr int kChannelMax = 1000;

enum {
    PROP_0,
    PROP_DEVICE_NAME,
    PROP_DEVICE_PATH,
    PROP_FORMATS,
    PROP_FAIL_AFTER,
    PROP_START_DELAY_MS,
    PROP_MJPG_REPLAY,
    PROP_FLASH,
};

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; image/jpeg"));

}  // namespace

struct _VistrelTestCameraSource {
    GstBin parent;

    GstPad* ghost;
    // Guarded by the object lock.
    gchar* deviceName;
    gchar* devicePath;
    gchar* formats;
    gint failAfter;
    gint startDelayMs;      // -1: as described (0 when not)
    gint mjpgReplay;        // MJPG frames encoded once and replayed; -1: as described, 0: none
    gint flash;             // 1: dark, white for the first 100 ms of every second; -1: as described
    gint64 firstFrameAt;    // monotonic us: frames before it are held back, as a camera warming up
    GstCaps* offered;       // the described caps; nullptr until resolved or when unusable
    gchar* offeredProblem;  // why nothing is offered
    std::array<int, kChannelNames.size()> balance;
    GList* channels;

    // The running chain, built when the consumer's caps are known.
    GstElement* source;
    GstElement* rawFilter;
    GstElement* balancer;
    GstElement* converter;  // videoconvert, or jpegenc for MJPG
    GstElement* outFilter;
    GstElement* rateSetter;  // for a variable rate: the caps say 0/1 whatever runs inside
    GstVideoInfo stampInfo;
    gboolean variableRate;
    gboolean replaying;     // the frames come from the replay loop: no raw picture to stamp
    guint64 frameNumber;
    gboolean disconnected;
};

static void vistrel_test_camera_source_color_balance_init(GstColorBalanceInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VistrelTestCameraSource, vistrel_test_camera_source, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_COLOR_BALANCE, vistrel_test_camera_source_color_balance_init))

namespace {

// Fills `offered` from the formats property, or from the description file by name or path.
// Called with the object lock held.
void ResolveOfferedLocked(VistrelTestCameraSource* self)
{
    if (self->offered || self->offeredProblem)
        return;
    std::string formats = self->formats ? self->formats : "";
    std::string reason;
    if (formats.empty() && !self->deviceName && !self->devicePath) {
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
                const bool nameMatches = !self->deviceName || device.camera.name == self->deviceName;
                const bool pathMatches = !self->devicePath || device.camera.path == self->devicePath;
                if (nameMatches && pathMatches) {
                    for (const auto& mode : device.camera.modes) {
                        if (!formats.empty())
                            formats += ',';
                        formats += mode.format + ':' + std::to_string(mode.width) + 'x' + std::to_string(mode.height) + '@';
                        if (mode.rateRange) {
                            formats += std::to_string(mode.minRate) + '-' + std::to_string(mode.maxRate);
                        } else {
                            for (size_t i = 0; i < mode.rates.size(); ++i)
                                formats += (i ? "/" : "") + std::to_string(mode.rates[i]);
                        }
                    }
                    if (self->failAfter < 0)
                        self->failAfter = device.camera.failAfterFrames;
                    if (self->startDelayMs < 0)
                        self->startDelayMs = device.camera.startDelayMs;
                    if (self->mjpgReplay < 0)
                        self->mjpgReplay = device.camera.mjpgReplayFrames;
                    if (self->flash < 0)
                        self->flash = device.camera.flash;
                    break;
                }
            }
            if (formats.empty())
                reason = std::string("no synthetic camera \"") + (self->deviceName ? self->deviceName : "")
                    + "\" " + (self->devicePath ? self->devicePath : "") + " in " + fileName;
        }
    }
    if (!formats.empty()) {
        if (auto modes = testdevices::ParseFormats(formats, &reason)) {
            self->offered = testdevices::BuildCameraCaps(*modes);
            return;
        }
        reason = "bad formats \"" + formats + "\": " + reason;
    }
    self->offeredProblem = g_strdup(reason.c_str());
}

// The described caps (a new reference), or nullptr with the reason in `problem`.
GstCaps* OfferedCaps(VistrelTestCameraSource* self, std::string* problem = nullptr)
{
    GST_OBJECT_LOCK(self);
    ResolveOfferedLocked(self);
    GstCaps* caps = self->offered ? gst_caps_ref(self->offered) : nullptr;
    if (!caps && problem)
        *problem = self->offeredProblem ? self->offeredProblem : "";
    GST_OBJECT_UNLOCK(self);
    return caps;
}

// Forgets the resolved caps so that changed properties take effect.
void ForgetOfferedLocked(VistrelTestCameraSource* self)
{
    gst_clear_caps(&self->offered);
    g_clear_pointer(&self->offeredProblem, g_free);
}

gboolean GhostQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* offered = OfferedCaps(self);
        GstCaps* result = offered ? gst_caps_ref(offered) : gst_caps_new_empty();
        if (offered && filter) {
            gst_caps_unref(result);
            result = gst_caps_intersect_full(filter, offered, GST_CAPS_INTERSECT_FIRST);
        }
        gst_query_set_caps_result(query, result);
        gst_caps_unref(result);
        if (offered)
            gst_caps_unref(offered);
        return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        GstCaps* offered = OfferedCaps(self);
        gst_query_set_accept_caps_result(query, offered && caps && gst_caps_is_subset(caps, offered));
        if (offered)
            gst_caps_unref(offered);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

void ApplyBalance(VistrelTestCameraSource* self)
{
    GST_OBJECT_LOCK(self);
    const auto values = self->balance;
    GstElement* balancer = self->balancer ? GST_ELEMENT(gst_object_ref(self->balancer)) : nullptr;
    GST_OBJECT_UNLOCK(self);
    if (!balancer)
        return;
    // Channel units -1000..1000 map onto videobalance's ranges with 0 as the neutral value.
    g_object_set(balancer, "brightness", values[0] / 1000.0, "contrast", 1.0 + values[1] / 1000.0, "hue",
                 values[2] / 1000.0, "saturation", 1.0 + values[3] / 1000.0, nullptr);
    gst_object_unref(balancer);
}

// The flash pattern's picture: white or dark, every plane filled (the stamp goes over it).
void PaintFlash(GstVideoFrame& frame, bool white)
{
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        const guint8 value = plane == 0 ? (white ? 235 : 16) : 128;
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int row = 0; row < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++row)
            memset(data + row * stride, value, size_t(GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane)));
    }
}

// Stamps the frame number into every frame after the picture adjustments (so they never
// blur the stamp), and plays the unplugged camera once the frame budget is spent.
GstPadProbeReturn StampProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GST_OBJECT_LOCK(self);
    if (g_get_monotonic_time() < self->firstFrameAt) {
        GST_OBJECT_UNLOCK(self);
        return GST_PAD_PROBE_DROP;   // still starting: the first frame is not out yet
    }
    const guint64 number = self->frameNumber++;
    const gint failAfter = self->failAfter;
    const bool flashing = self->flash > 0;
    const gboolean alreadyGone = self->disconnected;
    if (failAfter >= 0 && number >= static_cast<guint64>(failAfter))
        self->disconnected = TRUE;
    GST_OBJECT_UNLOCK(self);

    if (failAfter >= 0 && number >= static_cast<guint64>(failAfter)) {
        if (!alreadyGone)
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Device has been disconnected"),
                              ("synthetic camera stopped after %d frames", failAfter));
        // Stop streaming the way a vanished device does: no more data and no EOS.
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_FLUSHING;
        return GST_PAD_PROBE_HANDLED;
    }

    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (self->replaying) {
        // Encoded once: the number travels beside the data.
        GST_BUFFER_OFFSET(buffer) = number;
        GST_BUFFER_OFFSET_END(buffer) = number + 1;
        return GST_PAD_PROBE_OK;
    }
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &self->stampInfo, buffer, GST_MAP_WRITE)) {
        if (flashing)
            PaintFlash(frame, testdevices::InFlash(testdevices::ClockTimeOf(GST_ELEMENT(self), GST_BUFFER_PTS(buffer))));
        const int n = static_cast<int>(number & 0xFFFF);
        framestamp::DrawPlane(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_COMP_WIDTH(&frame, 0),
                              GST_VIDEO_FRAME_COMP_HEIGHT(&frame, 0), n, 16, 235);
        for (int plane = 1; plane < 3; ++plane)
            framestamp::DrawPlane(static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)),
                                  GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane),
                                  GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane),
                                  GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane), n, 128, 128);
        gst_video_frame_unmap(&frame);
    }
    return GST_PAD_PROBE_OK;
}

void TearDownChain(VistrelTestCameraSource* self)
{
    gst_ghost_pad_set_target(GST_GHOST_PAD(self->ghost), nullptr);
    GstElement* elements[] = {self->source, self->rawFilter, self->balancer, self->converter, self->outFilter,
                              self->rateSetter};
    for (GstElement* element : elements) {
        if (!element)
            continue;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(self), element);
    }
    GST_OBJECT_LOCK(self);
    self->source = self->rawFilter = self->balancer = self->converter = self->outFilter = self->rateSetter = nullptr;
    GST_OBJECT_UNLOCK(self);
}

// A new stream: numbering from 0, connected, the first frame held back by the start delay.
// Called with the object lock held.
void BeginStreamLocked(VistrelTestCameraSource* self, gboolean variableRate, gboolean replaying)
{
    self->variableRate = variableRate;
    self->replaying = replaying;
    self->frameNumber = 0;
    self->disconnected = FALSE;
    self->firstFrameAt = g_get_monotonic_time() + gint64(std::max(0, self->startDelayMs)) * 1000;
}

// Links the built elements in order, stamps after `stamped` and shows the last one through
// the ghost pad. FALSE (with an error on the bus) when they do not link.
gboolean FinishChain(VistrelTestCameraSource* self, std::initializer_list<GstElement*> chain, GstElement* stamped)
{
    for (GstElement* element : chain)
        if (element)
            gst_bin_add(GST_BIN(self), element);
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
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
    GstPad* stampPad = gst_element_get_static_pad(stamped, "src");
    gst_pad_add_probe(stampPad, GST_PAD_PROBE_TYPE_BUFFER, StampProbe, self, nullptr);
    gst_object_unref(stampPad);
    GstPad* out = gst_element_get_static_pad(previous, "src");
    gst_ghost_pad_set_target(GST_GHOST_PAD(self->ghost), out);
    gst_object_unref(out);
    return TRUE;
}

// The capssetter that keeps a variable rate's 0/1 in the caps, or nullptr for a fixed rate.
GstElement* NewRateSetter(gboolean variableRate, const GstStructure* structure)
{
    if (!variableRate)
        return nullptr;
    GstElement* rateSetter = gst_element_factory_make("capssetter", "variable-rate");
    if (!rateSetter)
        return nullptr;
    GstCaps* variable = gst_caps_new_simple(gst_structure_get_name(structure), "framerate", GST_TYPE_FRACTION, 0, 1,
                                            nullptr);
    g_object_set(rateSetter, "caps", variable, nullptr);
    gst_caps_unref(variable);
    return rateSetter;
}

// The MJPG replay chain: the loop of frames encoded once ! caps, stamped by number only.
gboolean BuildReplayChain(VistrelTestCameraSource* self, GstCaps* chosen, gboolean variableRate, int frames)
{
    GstElement* source = NewJpegReplaySource(chosen, frames);
    GstElement* outFilter = gst_element_factory_make("capsfilter", "output-caps");
    GstElement* rateSetter = NewRateSetter(variableRate, gst_caps_get_structure(chosen, 0));
    if (!outFilter || (variableRate && !rateSetter)) {
        for (GstElement* element : {source, outFilter, rateSetter})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("A GStreamer element the synthetic camera needs is missing"),
                          ("needs capsfilter and capssetter"));
        return FALSE;
    }
    g_object_set(outFilter, "caps", chosen, nullptr);
    GST_OBJECT_LOCK(self);
    BeginStreamLocked(self, variableRate, TRUE);
    self->source = source;
    self->outFilter = outFilter;
    self->rateSetter = rateSetter;
    GST_OBJECT_UNLOCK(self);
    return FinishChain(self, {source, outFilter, rateSetter}, source);
}

// The described caps the consumer takes, fixed (a new reference); nullptr, with an error on
// the bus, when there is none.
GstCaps* ChooseCaps(VistrelTestCameraSource* self)
{
    std::string problem;
    GstCaps* offered = OfferedCaps(self, &problem);
    if (!offered) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Synthetic camera is not described"), ("%s", problem.c_str()));
        return nullptr;
    }
    GstCaps* wanted = gst_pad_peer_query_caps(self->ghost, offered);
    GstCaps* acceptable = gst_caps_intersect_full(wanted, offered, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(wanted);
    gst_caps_unref(offered);
    GstCaps* chosen = testdevices::ChooseOutputCaps(acceptable);
    if (!chosen) {
        gchar* text = gst_caps_to_string(acceptable);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Camera cannot produce any of the requested formats"),
                          ("acceptable caps: %s", text));
        g_free(text);
        gst_caps_unref(acceptable);
        return nullptr;
    }
    gst_caps_unref(acceptable);
    GST_INFO_OBJECT(self, "producing %" GST_PTR_FORMAT, chosen);
    return chosen;
}

// Builds videotestsrc ! I420 ! videobalance ! (stamp) ! videoconvert|jpegenc ! caps for the
// caps the consumer accepts. FALSE (with an error on the bus) when nothing fits.
gboolean BuildChain(VistrelTestCameraSource* self)
{
    GstCaps* chosen = ChooseCaps(self);
    if (!chosen)
        return FALSE;

    GstStructure* structure = gst_caps_get_structure(chosen, 0);
    int width = 0, height = 0, rateN = 0, rateD = 1;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    gst_structure_get_fraction(structure, "framerate", &rateN, &rateD);
    const gboolean variableRate = rateN == 0;
    if (variableRate) {
        rateN = kVariableRateFps;
        rateD = 1;
        gst_caps_set_simple(chosen, "framerate", GST_TYPE_FRACTION, rateN, rateD, nullptr);
    }
    const gboolean jpeg = gst_structure_has_name(structure, "image/jpeg");
    GST_OBJECT_LOCK(self);
    const int replay = jpeg ? std::max(0, self->mjpgReplay) : 0;
    GST_OBJECT_UNLOCK(self);
    if (replay > 0) {
        const gboolean built = BuildReplayChain(self, chosen, variableRate, replay);
        gst_caps_unref(chosen);
        return built;
    }

    GstElement* source = gst_element_factory_make("videotestsrc", "picture");
    GstElement* rawFilter = gst_element_factory_make("capsfilter", "picture-caps");
    GstElement* balancer = gst_element_factory_make("videobalance", "balance");
    GstElement* converter = gst_element_factory_make(jpeg ? "jpegenc" : "videoconvert", "convert");
    GstElement* outFilter = gst_element_factory_make("capsfilter", "output-caps");
    // A rate of 0/1 means "variable": frames come at kVariableRateFps, the caps say 0/1 (in
    // queries too, so a consumer that asks for 0/1 gets it).
    GstElement* rateSetter = NewRateSetter(variableRate, structure);
    if (!source || !rawFilter || !balancer || !converter || !outFilter || (variableRate && !rateSetter)) {
        for (GstElement* element : {source, rawFilter, balancer, converter, outFilter, rateSetter})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        gst_caps_unref(chosen);
        GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN, ("A GStreamer element the synthetic camera needs is missing"),
                          ("needs videotestsrc, videobalance, videoconvert and jpegenc"));
        return FALSE;
    }
    // Moving colour bars: motion for the eye, colours for hue and saturation.
    g_object_set(source, "is-live", TRUE, "pattern", 0 /* smpte */, "horizontal-speed", 4, nullptr);
    GstCaps* raw = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                                       "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, rateN, rateD,
                                       "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(rawFilter, "caps", raw, nullptr);
    g_object_set(outFilter, "caps", chosen, nullptr);
    if (jpeg)
        g_object_set(converter, "quality", 85, nullptr);

    GST_OBJECT_LOCK(self);
    gst_video_info_from_caps(&self->stampInfo, raw);
    BeginStreamLocked(self, variableRate, FALSE);
    self->source = source;
    self->rawFilter = rawFilter;
    self->balancer = balancer;
    self->converter = converter;
    self->outFilter = outFilter;
    self->rateSetter = rateSetter;
    GST_OBJECT_UNLOCK(self);
    gst_caps_unref(raw);
    gst_caps_unref(chosen);

    if (!FinishChain(self, {source, rawFilter, balancer, converter, outFilter, rateSetter}, balancer))
        return FALSE;
    ApplyBalance(self);
    return TRUE;
}

// ---- GstColorBalance ----

int ChannelIndex(GstColorBalanceChannel* channel)
{
    for (size_t i = 0; i < kChannelNames.size(); ++i)
        if (channel && channel->label && g_str_equal(channel->label, kChannelNames[i]))
            return static_cast<int>(i);
    return -1;
}

const GList* ListChannels(GstColorBalance* balance)
{
    return VISTREL_TEST_CAMERA_SOURCE(balance)->channels;
}

void SetChannelValue(GstColorBalance* balance, GstColorBalanceChannel* channel, gint value)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(balance);
    const int index = ChannelIndex(channel);
    if (index < 0)
        return;
    value = CLAMP(value, kChannelMin, kChannelMax);
    GST_OBJECT_LOCK(self);
    const bool changed = self->balance[index] != value;
    self->balance[index] = value;
    GST_OBJECT_UNLOCK(self);
    ApplyBalance(self);
    if (changed)
        gst_color_balance_value_changed(balance, channel, value);
}

gint GetChannelValue(GstColorBalance* balance, GstColorBalanceChannel* channel)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(balance);
    const int index = ChannelIndex(channel);
    if (index < 0)
        return 0;
    GST_OBJECT_LOCK(self);
    const int value = self->balance[index];
    GST_OBJECT_UNLOCK(self);
    return value;
}

GstColorBalanceType GetBalanceType(GstColorBalance*)
{
    return GST_COLOR_BALANCE_SOFTWARE;
}

}  // namespace

static void vistrel_test_camera_source_color_balance_init(GstColorBalanceInterface* iface)
{
    iface->list_channels = ListChannels;
    iface->set_value = SetChannelValue;
    iface->get_value = GetChannelValue;
    iface->get_balance_type = GetBalanceType;
}

// ---- GObject and GstElement ----

static void vistrel_test_camera_source_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        g_free(self->deviceName);
        self->deviceName = g_value_dup_string(value);
        ForgetOfferedLocked(self);
        break;
    case PROP_DEVICE_PATH:
        g_free(self->devicePath);
        self->devicePath = g_value_dup_string(value);
        ForgetOfferedLocked(self);
        break;
    case PROP_FORMATS:
        g_free(self->formats);
        self->formats = g_value_dup_string(value);
        ForgetOfferedLocked(self);
        break;
    case PROP_FAIL_AFTER:
        self->failAfter = g_value_get_int(value);
        break;
    case PROP_START_DELAY_MS:
        self->startDelayMs = g_value_get_int(value);
        break;
    case PROP_MJPG_REPLAY:
        self->mjpgReplay = g_value_get_int(value);
        break;
    case PROP_FLASH:
        self->flash = g_value_get_int(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void vistrel_test_camera_source_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        g_value_set_string(value, self->deviceName);
        break;
    case PROP_DEVICE_PATH:
        g_value_set_string(value, self->devicePath);
        break;
    case PROP_FORMATS:
        g_value_set_string(value, self->formats);
        break;
    case PROP_FAIL_AFTER:
        g_value_set_int(value, self->failAfter);
        break;
    case PROP_START_DELAY_MS:
        g_value_set_int(value, self->startDelayMs);
        break;
    case PROP_MJPG_REPLAY:
        g_value_set_int(value, self->mjpgReplay);
        break;
    case PROP_FLASH:
        g_value_set_int(value, self->flash);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void vistrel_test_camera_source_finalize(GObject* object)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(object);
    g_free(self->deviceName);
    g_free(self->devicePath);
    g_free(self->formats);
    ForgetOfferedLocked(self);
    g_list_free_full(self->channels, g_object_unref);
    G_OBJECT_CLASS(vistrel_test_camera_source_parent_class)->finalize(object);
}

static GstStateChangeReturn vistrel_test_camera_source_change_state(GstElement* element, GstStateChange transition)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        std::string problem;
        GstCaps* offered = OfferedCaps(self, &problem);
        if (!offered) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Synthetic camera is not described"), ("%s", problem.c_str()));
            return GST_STATE_CHANGE_FAILURE;
        }
        gst_caps_unref(offered);
    } else if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        if (!BuildChain(self))
            return GST_STATE_CHANGE_FAILURE;
    }
    GstStateChangeReturn result =
        GST_ELEMENT_CLASS(vistrel_test_camera_source_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY
        || (transition == GST_STATE_CHANGE_READY_TO_PAUSED && result == GST_STATE_CHANGE_FAILURE))
        TearDownChain(self);
    return result;
}

static void vistrel_test_camera_source_init(VistrelTestCameraSource* self)
{
    self->failAfter = -1;
    self->startDelayMs = -1;
    self->mjpgReplay = -1;
    self->flash = -1;
    self->balance.fill(0);
    for (const char* name : kChannelNames) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(g_object_new(GST_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
        channel->label = g_strdup(name);
        channel->min_value = kChannelMin;
        channel->max_value = kChannelMax;
        self->channels = g_list_append(self->channels, channel);
    }
    GstPadTemplate* templ = gst_static_pad_template_get(&src_template);
    self->ghost = gst_ghost_pad_new_no_target_from_template("src", templ);
    gst_object_unref(templ);
    gst_pad_set_query_function(self->ghost, GhostQuery);
    gst_element_add_pad(GST_ELEMENT(self), self->ghost);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
}

static void vistrel_test_camera_source_class_init(VistrelTestCameraSourceClass* klass)
{
    GST_DEBUG_CATEGORY_INIT(vistrel_test_camera_debug, "vistreltestcamsrc", 0, "Synthetic camera");
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = vistrel_test_camera_source_set_property;
    objectClass->get_property = vistrel_test_camera_source_get_property;
    objectClass->finalize = vistrel_test_camera_source_finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, PROP_DEVICE_NAME,
        g_param_spec_string("device-name", "Device name", "Name of the camera in the description file", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_DEVICE_PATH,
        g_param_spec_string("device-path", "Device path", "Path of the camera in the description file", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_FORMATS,
        g_param_spec_string("formats", "Formats",
                            "FORMAT:WIDTHxHEIGHT@RATES,... (overrides the description file)", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_FAIL_AFTER,
        g_param_spec_int("fail-after", "Fail after",
                         "Frames after which the camera behaves as unplugged (-1: never)", -1, G_MAXINT, -1, flags));
    g_object_class_install_property(
        objectClass, PROP_START_DELAY_MS,
        g_param_spec_int("start-delay-ms", "Start delay",
                         "How long after each start the first frame comes, in ms (-1: as described)", -1,
                         G_MAXINT, -1, flags));
    g_object_class_install_property(
        objectClass, PROP_MJPG_REPLAY,
        g_param_spec_int("mjpg-replay", "MJPG replay",
                         "MJPG: frames encoded once and replayed in a loop (-1: as described, 0: none)", -1, 300,
                         -1, flags));
    g_object_class_install_property(
        objectClass, PROP_FLASH,
        g_param_spec_int("flash", "Flash",
                         "1: a dark picture, white for the first 100 ms of every second of the clock (-1: as "
                         "described, 0: moving bars)",
                         -1, 1, -1, flags));

    auto* elementClass = GST_ELEMENT_CLASS(klass);
    elementClass->change_state = vistrel_test_camera_source_change_state;
    gst_element_class_add_static_pad_template(elementClass, &src_template);
    gst_element_class_set_static_metadata(elementClass, "Vistrel synthetic camera", "Source/Video",
                                          "A live camera that numbers its frames, described by a text file",
                                          "Vistrel developers");
}
