/*
 * A bin that plays a sine tone as a live microphone. audiotestsrc feeds a capsfilter that fixes
 * the rate the samples are really made at, then a capssetter that relabels the stream with the
 * rate the microphone claims; that output is ghosted as the bin's src pad. Properties are kept
 * under the object lock and pushed into the children by ApplySettings, and at NULL_TO_READY
 * ApplyDescription may first fill them from the description file. Two buffer probes shape the
 * stream: FailProbe on the tone's output drops the silent start and later plays the unplugged
 * device, and BeepProbe after the capsfilter quietens everything outside the beep. READY_TO_PAUSED
 * resets the failure clock, so each start counts anew.
 */
#include "TestMicrophoneSource.h"

#include "DescriptionProblems.h"
#include "FlashAndBeep.h"
#include "VanishedDevice.h"

#include "capture/core/GstOwned.h"

#include <gst/audio/audio.h>

#include <cstring>
#include <new>

namespace {

// Property ids for the specs installed in class_init; PROP_0 only keeps the real ids above zero,
// as GObject requires.
enum {
    PROP_0,
    PROP_DEVICE_NAME,
    PROP_DEVICE_PATH,
    PROP_FREQ,
    PROP_RATE,
    PROP_CHANNELS,
    PROP_FAIL_AFTER_MS,
    PROP_SILENT_FIRST_MS,
    PROP_BEEP,
    PROP_CLOCK_PPM,
};

// The template admits S16LE interleaved at any rate with one to eight channels, the same range the
// channels property allows.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=S16LE, layout=interleaved, rate=[1,MAX], channels=[1,8]"));

struct MicrophoneState {
    // audiotestsrc ! capsfilter ! capssetter, made in instance_init and never changed; each is
    // held by a reference of its own beside the bin's.
    OwnedElement tone;
    OwnedElement filter;
    OwnedElement clockCaps;  // the rate the microphone claims, whatever its clock really runs at

    // Guarded by the object lock.
    OwnedString deviceName;
    OwnedString devicePath;
    // These defaults match the defaults of the specs in class_init.
    gint frequency = 440;
    gint rate = 48000;
    gint channels = 1;
    // -1: the microphone never fails.
    gint failAfterMs = -1;
    gint silentFirstMs = 0;
    gint beep = -1;                // 1: the tone only in the first 100 ms of every second; -1: as described
    gint clockPpm = 0;             // its clock runs this many millionths fast (negative: slow)
    gboolean configured = FALSE;   // frequency, rate or channels were given: the file is not consulted
    // PTS of the first buffer since the last READY_TO_PAUSED; GST_CLOCK_TIME_NONE until one
    // arrives.
    GstClockTime firstTime = GST_CLOCK_TIME_NONE;
    // Set once the failure time is reached, and passed to VanishAt as alreadyGone on later
    // buffers.
    gboolean disconnected = FALSE;
};

}  // namespace

struct _VistrelTestMicrophoneSource {
    GstBin parent;
    // Constructed in instance_init and destroyed in finalize: GObject only zeroes an instance.
    MicrophoneState state;
};

G_DEFINE_TYPE(VistrelTestMicrophoneSource, vistrel_test_microphone_source, GST_TYPE_BIN)

namespace {

// Pushes frequency, rate, channels and clock error into the three children. The values are copied
// under the lock and the lock is dropped before any g_object_set, so the children's setters never
// run with this element's lock held; callers must not hold it either, since the object lock is a
// plain mutex and does not nest.
void ApplySettings(VistrelTestMicrophoneSource* self)
{
    GST_OBJECT_LOCK(self);
    const gint frequency = self->state.frequency, rate = self->state.rate, channels = self->state.channels;
    const gint64 ppm = self->state.clockPpm;
    GST_OBJECT_UNLOCK(self);
    // A clock that runs fast makes more samples in a second than the rate it claims.
    const gint trueRate = gint(gint64(rate) * (1000000 + ppm) / 1000000);
    g_object_set(self->state.tone.get(), "freq", static_cast<gdouble>(frequency), "samplesperbuffer",
                 MAX(1, rate / 100), nullptr);
    const OwnedCaps caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                             G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, trueRate, "channels",
                                             G_TYPE_INT, channels, nullptr));
    // The capsfilter makes audiotestsrc produce at the true rate.
    g_object_set(self->state.filter.get(), "caps", caps.get(), nullptr);
    const OwnedCaps claimed(gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, rate, nullptr));
    // The capssetter then rewrites the rate field, so downstream sees the claimed rate while
    // format, layout and channels pass through.
    g_object_set(self->state.clockCaps.get(), "caps", claimed.get(), nullptr);
}

// Takes the tone's settings from the description file when only a name or path was given.
void ApplyDescription(VistrelTestMicrophoneSource* self)
{
    GST_OBJECT_LOCK(self);
    // Nothing is looked up once freq, rate or channels were set, nor when neither a name nor a
    // path is known.
    const bool lookUp = !self->state.configured && (self->state.deviceName || self->state.devicePath);
    const std::string name = self->state.deviceName ? self->state.deviceName.get() : "";
    const std::string path = self->state.devicePath ? self->state.devicePath.get() : "";
    GST_OBJECT_UNLOCK(self);
    if (!lookUp)
        return;
    // The description is loaded with the lock released.
    const testdevices::DescriptionSet set = testdevices::LoadDescribedDevices();
    for (const auto& device : set.devices) {
        if (device.kind != testdevices::DeviceDescription::Kind::Microphone)
            continue;
        // A given name and a given path must both match, and an empty one matches any; the first
        // matching microphone wins, and with no match nothing changes.
        if ((!name.empty() && device.microphone.name != name) || (!path.empty() && device.microphone.path != path))
            continue;
        GST_OBJECT_LOCK(self);
        // Frequency, rate, channels and clock error always take the described values, while
        // fail-after, silent-first and beep keep a value set by property (fail-after and beep at 0
        // or above, silent-first above 0). configured stays FALSE, so the next NULL_TO_READY looks
        // the entry up again.
        self->state.frequency = device.microphone.frequency;
        self->state.rate = device.microphone.rate;
        self->state.channels = device.microphone.channels;
        if (self->state.failAfterMs < 0)
            self->state.failAfterMs = device.microphone.failAfterMs;
        if (self->state.silentFirstMs <= 0)
            self->state.silentFirstMs = device.microphone.silentFirstMs;
        if (self->state.beep < 0)
            self->state.beep = device.microphone.beep;
        self->state.clockPpm = device.microphone.clockPpm;
        GST_OBJECT_UNLOCK(self);
        // Called after the unlock, since ApplySettings takes the lock itself.
        ApplySettings(self);
        return;
    }
}

// Plays the unplugged microphone once its time is up: an error and no more data, no EOS.
// Before that, a microphone slow to open delivers nothing for its first moments.
GstPadProbeReturn FailProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = VISTREL_TEST_MICROPHONE_SOURCE(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GST_OBJECT_LOCK(self);
    const gint failAfterMs = self->state.failAfterMs;
    const gint silentFirstMs = self->state.silentFirstMs;
    // The first buffer after a start sets the reference time that fail-after and silent-first
    // count from.
    if (!GST_CLOCK_TIME_IS_VALID(self->state.firstTime))
        self->state.firstTime = GST_BUFFER_PTS(buffer);
    const GstClockTime elapsed = GST_BUFFER_PTS_IS_VALID(buffer) && GST_CLOCK_TIME_IS_VALID(self->state.firstTime)
        ? GST_BUFFER_PTS(buffer) - self->state.firstTime
        : 0;
    // With fail-after-ms 2000, the first buffer whose PTS is 2 s or more after the first one
    // fails, and so does every later one.
    const bool failing = failAfterMs >= 0 && elapsed >= static_cast<GstClockTime>(failAfterMs) * GST_MSECOND;
    const gboolean alreadyGone = self->state.disconnected;
    if (failing)
        self->state.disconnected = TRUE;
    GST_OBJECT_UNLOCK(self);
    // A failure wins over the silent start. With silent-first-ms 300 and 10 ms buffers, the first
    // 30 buffers (elapsed 0 to 290 ms) are dropped.
    if (!failing && elapsed < static_cast<GstClockTime>(silentFirstMs) * GST_MSECOND)
        return GST_PAD_PROBE_DROP;
    if (!failing)
        return GST_PAD_PROBE_OK;
    const OwnedString detail(g_strdup_printf("synthetic microphone stopped after %d ms", failAfterMs));
    // alreadyGone tells VanishAt whether an earlier buffer already reached the limit.
    return testdevices::VanishAt(GST_ELEMENT(self), info, buffer, alreadyGone, detail.get());
}

// The beep pattern: every sample outside the first 100 ms of a second of the clock is made 20
// times quieter (still a steady tone a listener can follow, far below the beep).
GstPadProbeReturn BeepProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* self = VISTREL_TEST_MICROPHONE_SOURCE(data);
    GST_OBJECT_LOCK(self);
    // Only a positive beep attenuates; -1 and 0 leave the buffer as it is.
    const bool beeping = self->state.beep > 0;
    GST_OBJECT_UNLOCK(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!beeping || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    // The current caps of the capsfilter's output give the format and the true rate; without
    // usable caps the buffer passes untouched.
    const OwnedCaps caps(gst_pad_get_current_caps(pad));
    GstAudioInfo audio;
    const bool known = caps && gst_audio_info_from_caps(&audio, caps.get());
    if (!known || GST_AUDIO_INFO_BPF(&audio) <= 0)
        return GST_PAD_PROBE_OK;
    // The writable buffer may be a copy, so it replaces the one in the probe info.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_PAD_PROBE_OK;
    // start is the clock time of the buffer's first frame, and frame i falls i / rate seconds
    // later: frame 480 at 48000 Hz is 10 ms on.
    const GstClockTime start = testdevices::ClockTimeOf(GST_ELEMENT(self), GST_BUFFER_PTS(buffer));
    const gsize frameBytes = gsize(GST_AUDIO_INFO_BPF(&audio));
    auto* samples = reinterpret_cast<gint16*>(map.data);
    const gsize perFrame = frameBytes / sizeof(gint16);
    // Only whole frames are visited. Each sample of a frame outside the beep window is divided by
    // 20, truncating toward zero; perFrame is the channel count, since each sample is two bytes.
    for (gsize i = 0; (i + 1) * frameBytes <= map.size; ++i)
        if (!testdevices::InFlash(start + gst_util_uint64_scale_int(i, GST_SECOND, GST_AUDIO_INFO_RATE(&audio))))
            for (gsize c = 0; c < perFrame; ++c)
                samples[i * perFrame + c] /= 20;
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

}  // namespace

static void vistrel_test_microphone_source_set_property(GObject* object, guint id, const GValue* value,
                                                        GParamSpec* spec)
{
    auto* self = VISTREL_TEST_MICROPHONE_SOURCE(object);
    // Every field is written under the object lock, which the probes and ApplyDescription also
    // take before reading.
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        self->state.deviceName.reset(g_value_dup_string(value));
        break;
    case PROP_DEVICE_PATH:
        self->state.devicePath.reset(g_value_dup_string(value));
        break;
    case PROP_FREQ:
        self->state.frequency = g_value_get_int(value);
        // Setting freq, rate or channels marks the settings as given, which stops ApplyDescription
        // from consulting the file.
        self->state.configured = TRUE;
        break;
    case PROP_RATE:
        self->state.rate = g_value_get_int(value);
        self->state.configured = TRUE;
        break;
    case PROP_CHANNELS:
        self->state.channels = g_value_get_int(value);
        self->state.configured = TRUE;
        break;
    case PROP_FAIL_AFTER_MS:
        self->state.failAfterMs = g_value_get_int(value);
        break;
    case PROP_SILENT_FIRST_MS:
        self->state.silentFirstMs = g_value_get_int(value);
        break;
    case PROP_BEEP:
        self->state.beep = g_value_get_int(value);
        break;
    case PROP_CLOCK_PPM:
        self->state.clockPpm = g_value_get_int(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
    // ApplySettings runs after the unlock because it takes the object lock itself. The other
    // properties are read only where they are used, by the probes or ApplyDescription.
    if (id == PROP_FREQ || id == PROP_RATE || id == PROP_CHANNELS || id == PROP_CLOCK_PPM)
        ApplySettings(self);
}

static void vistrel_test_microphone_source_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = VISTREL_TEST_MICROPHONE_SOURCE(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        g_value_set_string(value, self->state.deviceName.get());
        break;
    case PROP_DEVICE_PATH:
        g_value_set_string(value, self->state.devicePath.get());
        break;
    case PROP_FREQ:
        g_value_set_int(value, self->state.frequency);
        break;
    case PROP_RATE:
        g_value_set_int(value, self->state.rate);
        break;
    case PROP_CHANNELS:
        g_value_set_int(value, self->state.channels);
        break;
    case PROP_FAIL_AFTER_MS:
        g_value_set_int(value, self->state.failAfterMs);
        break;
    case PROP_SILENT_FIRST_MS:
        g_value_set_int(value, self->state.silentFirstMs);
        break;
    case PROP_BEEP:
        g_value_set_int(value, self->state.beep);
        break;
    case PROP_CLOCK_PPM:
        g_value_set_int(value, self->state.clockPpm);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void vistrel_test_microphone_source_finalize(GObject* object)
{
    // The state was built by placement new in instance_init, so its destructor is called by hand;
    // it drops the state's own references to the three children and its strings.
    VISTREL_TEST_MICROPHONE_SOURCE(object)->state.~MicrophoneState();
    G_OBJECT_CLASS(vistrel_test_microphone_source_parent_class)->finalize(object);
}

static GstStateChangeReturn vistrel_test_microphone_source_change_state(GstElement* element,
                                                                        GstStateChange transition)
{
    auto* self = VISTREL_TEST_MICROPHONE_SOURCE(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        // The description is applied before the parent changes the children's states, so
        // audiotestsrc starts with the described settings.
        ApplyDescription(self);
    } else if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        GST_OBJECT_LOCK(self);
        // Clearing firstTime and disconnected makes each start count fail-after and silent-first
        // from its own first buffer, and lets the microphone vanish again.
        self->state.firstTime = GST_CLOCK_TIME_NONE;
        self->state.disconnected = FALSE;
        GST_OBJECT_UNLOCK(self);
    }
    return GST_ELEMENT_CLASS(vistrel_test_microphone_source_parent_class)->change_state(element, transition);
}

static void vistrel_test_microphone_source_init(VistrelTestMicrophoneSource* self)
{
    MicrophoneState& mic = *new (&self->state) MicrophoneState();
    // AdoptFloating gives the state its own reference to each element; the bin takes another when
    // they are added below.
    mic.tone = AdoptFloating(gst_element_factory_make("audiotestsrc", "tone"));
    mic.filter = AdoptFloating(gst_element_factory_make("capsfilter", "tone-caps"));
    mic.clockCaps = AdoptFloating(gst_element_factory_make("capssetter", "claimed-rate"));
    GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src");
    GstPad* ghost = gst_ghost_pad_new_no_target_from_template("src", templ);
    // The pad is added before the check below, so the element has its src pad even when a child is
    // missing.
    gst_element_add_pad(GST_ELEMENT(self), ghost);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
    // Without all three children the bin stays empty and the ghost pad keeps no target.
    if (!mic.tone || !mic.filter || !mic.clockCaps) {
        g_printerr("Vistrel synthetic microphone: audiotestsrc, capsfilter or capssetter is missing\n");
        return;
    }
    g_object_set(mic.tone.get(), "is-live", TRUE, "wave", 0 /* sine */, "volume", 0.5, nullptr);
    gst_bin_add_many(GST_BIN(self), mic.tone.get(), mic.filter.get(), mic.clockCaps.get(), nullptr);
    gst_element_link_many(mic.tone.get(), mic.filter.get(), mic.clockCaps.get(), nullptr);
    // Applied once with the defaults, so the children are configured before any property is set.
    ApplySettings(self);
    const OwnedPad toneOut(gst_element_get_static_pad(mic.tone.get(), "src"));
    // This probe watches the tone's own output, before the rate is relabelled, so the PTS values
    // it sees are the ones audiotestsrc stamped.
    gst_pad_add_probe(toneOut.get(), GST_PAD_PROBE_TYPE_BUFFER, FailProbe, self, nullptr);
    // The beep is placed by the microphone's true rate, before it claims another.
    const OwnedPad made(gst_element_get_static_pad(mic.filter.get(), "src"));
    gst_pad_add_probe(made.get(), GST_PAD_PROBE_TYPE_BUFFER, BeepProbe, self, nullptr);
    const OwnedPad out(gst_element_get_static_pad(mic.clockCaps.get(), "src"));
    // The ghost pad exposes the capssetter's output.
    gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), out.get());
}

static void vistrel_test_microphone_source_class_init(VistrelTestMicrophoneSourceClass* klass)
{
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = vistrel_test_microphone_source_set_property;
    objectClass->get_property = vistrel_test_microphone_source_get_property;
    objectClass->finalize = vistrel_test_microphone_source_finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, PROP_DEVICE_NAME,
        g_param_spec_string("device-name", "Device name", "Name of the microphone in the description file", nullptr,
                            flags));
    g_object_class_install_property(
        objectClass, PROP_DEVICE_PATH,
        g_param_spec_string("device-path", "Device path", "Path of the microphone in the description file", nullptr,
                            flags));
    // The ranges bound the tone to 1 to 20000 Hz, the sample rate to 1000 to 384000 Hz and the
    // channel count to 1 to 8, the last matching the template.
    g_object_class_install_property(objectClass, PROP_FREQ,
                                    g_param_spec_int("freq", "Frequency", "Tone frequency in Hz", 1, 20000, 440, flags));
    g_object_class_install_property(objectClass, PROP_RATE,
                                    g_param_spec_int("rate", "Rate", "Sample rate", 1000, 384000, 48000, flags));
    g_object_class_install_property(objectClass, PROP_CHANNELS,
                                    g_param_spec_int("channels", "Channels", "Channel count", 1, 8, 1, flags));
    g_object_class_install_property(
        objectClass, PROP_FAIL_AFTER_MS,
        g_param_spec_int("fail-after-ms", "Fail after",
                         "Milliseconds after which the microphone behaves as unplugged (-1: never)", -1, G_MAXINT, -1,
                         flags));
    g_object_class_install_property(
        objectClass, PROP_SILENT_FIRST_MS,
        g_param_spec_int("silent-first-ms", "Silent first",
                         "Milliseconds after the start during which the microphone delivers nothing", 0, G_MAXINT, 0,
                         flags));
    // clock-ppm allows an error of up to 10 % either way, that is ±100000 millionths.
    g_object_class_install_property(
        objectClass, PROP_CLOCK_PPM,
        g_param_spec_int("clock-ppm", "Clock error",
                         "Millionths by which the microphone's clock runs fast (negative: slow): it makes that many "
                         "more samples than its rate says",
                         -100000, 100000, 0, flags));
    g_object_class_install_property(
        objectClass, PROP_BEEP,
        g_param_spec_int("beep", "Beep",
                         "1: the tone only for the first 100 ms of every second of the clock (-1: as described, "
                         "0: a steady tone)",
                         -1, 1, -1, flags));

    auto* elementClass = GST_ELEMENT_CLASS(klass);
    elementClass->change_state = vistrel_test_microphone_source_change_state;
    gst_element_class_add_static_pad_template(elementClass, &src_template);
    gst_element_class_set_static_metadata(elementClass, "Vistrel synthetic microphone", "Source/Audio",
                                          "A live microphone that plays a sine tone, described by a text file",
                                          "Vistrel developers");
}
