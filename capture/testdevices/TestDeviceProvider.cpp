/*
 * A GstDevice subclass carries a copy of one entry of the description file, and a device provider
 * turns the file's entries into such devices when probed. Each device's create_element makes the
 * camera or microphone element and passes the whole entry on as properties, so the element takes
 * its settings from those values. The provider's instance init also hides every other installed
 * device provider from the monitors, unless the description variable is set and describes no
 * devices.
 */
#include "TestDeviceProvider.h"

#include "CameraCaps.h"
#include "DescriptionProblems.h"

#include "capture/core/GstOwned.h"

#include <new>
#include <string>

// ---- the device ----

struct _VistrelTestDevice {
    GstDevice parent;
    // Constructed in instance_init and destroyed in finalize: GObject only zeroes an instance.
    testdevices::DeviceDescription description;
};

G_DEFINE_TYPE(VistrelTestDevice, vistrel_test_device, GST_TYPE_DEVICE)

static GstElement* vistrel_test_device_create_element(GstDevice* device, const gchar* name)
{
    const testdevices::DeviceDescription& d = VISTREL_TEST_DEVICE(device)->description;
    if (d.kind == testdevices::DeviceDescription::Kind::Camera) {
        // The modes go over as formats text, which the camera element uses in place of the
        // description file.
        const std::string formats = testdevices::FormatsText(d.camera.modes);
        return gst_element_factory_make_full("vistreltestcamsrc", "name", name, "device-name", d.camera.name.c_str(),
                                             "device-path", d.camera.path.c_str(), "formats", formats.c_str(),
                                             "fail-after", d.camera.failAfterFrames, "start-delay-ms",
                                             d.camera.startDelayMs, "mjpg-replay", d.camera.mjpgReplayFrames, "flash",
                                             d.camera.flash, nullptr);
    }
    const auto& mic = d.microphone;
    // Setting freq, rate and channels marks the microphone as configured, so its NULL_TO_READY
    // step does not consult the file again.
    return gst_element_factory_make_full("vistreltestmicsrc", "name", name, "device-name", mic.name.c_str(),
                                         "device-path", mic.path.c_str(), "freq", mic.frequency, "rate", mic.rate,
                                         "channels", mic.channels, "fail-after-ms", mic.failAfterMs, "silent-first-ms", mic.silentFirstMs,
                                         "beep", mic.beep, "clock-ppm", mic.clockPpm, nullptr);
}

static void vistrel_test_device_finalize(GObject* object)
{
    // The description was built by placement new in instance_init, so its destructor is called by
    // hand before the parent frees the memory.
    VISTREL_TEST_DEVICE(object)->description.~DeviceDescription();
    G_OBJECT_CLASS(vistrel_test_device_parent_class)->finalize(object);
}

static void vistrel_test_device_init(VistrelTestDevice* self)
{
    new (&self->description) testdevices::DeviceDescription();
}

static void vistrel_test_device_class_init(VistrelTestDeviceClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = vistrel_test_device_finalize;
    GST_DEVICE_CLASS(klass)->create_element = vistrel_test_device_create_element;
}

static OwnedDevice NewDevice(const testdevices::DeviceDescription& description)
{
    const bool camera = description.kind == testdevices::DeviceDescription::Kind::Camera;
    OwnedCaps caps;
    if (camera) {
        // Camera caps come from the described modes; a microphone offers a single S16LE
        // interleaved format at its described rate and channel count.
        caps = testdevices::BuildCameraCaps(description.camera.modes);
    } else {
        const auto& mic = description.microphone;
        caps.reset(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                       "interleaved", "rate", G_TYPE_INT, mic.rate, "channels", G_TYPE_INT,
                                       mic.channels, nullptr));
    }
    const OwnedStructure properties(
        gst_structure_new("vistrel-synthetic-device", "device.path", G_TYPE_STRING, description.Path().c_str(),
                          "api.vistrel.synthetic", G_TYPE_BOOLEAN, TRUE, "device.api", G_TYPE_STRING,
                          "vistrel-synthetic", nullptr));
    // g_object_new returns a floating reference for a GstObject subclass; ref_sink turns it into
    // the one reference that OwnedDevice holds.
    OwnedDevice device(GST_DEVICE(gst_object_ref_sink(
        g_object_new(VISTREL_TYPE_TEST_DEVICE, "display-name", description.Name().c_str(), "caps", caps.get(),
                     "device-class", camera ? "Video/Source" : "Audio/Source", "properties", properties.get(),
                     nullptr))));
    // instance_init built only an empty description, so the entry is copied in after construction;
    // create_element reads this copy.
    VISTREL_TEST_DEVICE(device.get())->description = description;
    return device;
}

// ---- the provider ----

struct _VistrelTestDeviceProvider {
    GstDeviceProvider parent;
};

G_DEFINE_TYPE(VistrelTestDeviceProvider, vistrel_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

static GList* vistrel_test_device_provider_probe(GstDeviceProvider*)
{
    // LoadDescribedDevices is called on each probe, so the list is built afresh every time it is
    // asked for.
    const testdevices::DescriptionSet set = testdevices::LoadDescribedDevices();
    // The list and the references in it go to the caller.
    GList* devices = nullptr;
    for (const auto& description : set.devices)
        devices = g_list_append(devices, NewDevice(description).release());
    return devices;
}

// Described synthetic devices stand in for the machine's: every other provider (V4L2, the sound
// server's, PipeWire's, Vulkan's, whatever the machine has) is hidden from the device monitors,
// so the lists hold exactly the described devices on any machine. The plugin is only found where
// GST_PLUGIN_PATH points at it.
static void vistrel_test_device_provider_init(VistrelTestDeviceProvider* self)
{
    // A description that names no devices (the tests of PipeWire's devices give one) leaves
    // the other providers' devices on show.
    const char* described = g_getenv(testdevices::kDescriptionVariable);
    // With the variable unset or empty, or with a description that lists devices, every other
    // provider is hidden; only a set variable whose description yields no devices leaves them
    // visible.
    if (described && *described && testdevices::LoadDescribedDevices().devices.empty())
        return;
    // GST_RANK_NONE as the minimum rank lists every provider factory, whatever its rank.
    GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
    for (GList* item = factories; item; item = item->next) {
        const char* name = GST_OBJECT_NAME(item->data);
        // Devices of each named provider are kept out of any device monitor that uses this
        // provider; this provider's own name is skipped.
        if (g_strcmp0(name, VISTREL_TEST_DEVICE_PROVIDER_NAME) != 0)
            gst_device_provider_hide_provider(GST_DEVICE_PROVIDER(self), name);
    }
    // The factory list holds a reference to each factory, released here with the list.
    gst_plugin_feature_list_free(factories);
}

static void vistrel_test_device_provider_class_init(VistrelTestDeviceProviderClass* klass)
{
    auto* providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    providerClass->probe = vistrel_test_device_provider_probe;
    gst_device_provider_class_set_static_metadata(providerClass, "Vistrel synthetic device provider",
                                                  "Source/Video/Audio",
                                                  "Lists the synthetic cameras and microphones of a description file",
                                                  "Vistrel developers");
}
