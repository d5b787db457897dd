// The plugin of the synthetic camera and microphone, used by tests and on machines
// without a camera. GStreamer loads it only when GST_PLUGIN_PATH points at it.

#include "TestCameraSource.h"
#include "TestDeviceProvider.h"
#include "TestMicrophoneSource.h"

#define PACKAGE "vistrel"

static gboolean plugin_init(GstPlugin* plugin)
{
    return gst_element_register(plugin, "vistreltestcamsrc", GST_RANK_NONE, VISTREL_TYPE_TEST_CAMERA_SOURCE)
        && gst_element_register(plugin, "vistreltestmicsrc", GST_RANK_NONE, VISTREL_TYPE_TEST_MICROPHONE_SOURCE)
        && gst_device_provider_register(plugin, VISTREL_TEST_DEVICE_PROVIDER_NAME, GST_RANK_PRIMARY,
                                        VISTREL_TYPE_TEST_DEVICE_PROVIDER);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vistreltestdevices,
                  "Synthetic camera and microphone for testing Vistrel", plugin_init, "3.0.0", "Proprietary",
                  PACKAGE, "https://vistrel.org/")
