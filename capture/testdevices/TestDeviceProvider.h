#pragma once
// vistreltestdeviceprovider: lists the synthetic cameras and microphones of the description
// file, in file order, for GstDeviceMonitor.

#include <gst/gst.h>

#define VISTREL_TEST_DEVICE_PROVIDER_NAME "vistreltestdeviceprovider"

G_BEGIN_DECLS
#define VISTREL_TYPE_TEST_DEVICE_PROVIDER (vistrel_test_device_provider_get_type())
G_DECLARE_FINAL_TYPE(VistrelTestDeviceProvider, vistrel_test_device_provider, VISTREL, TEST_DEVICE_PROVIDER,
                     GstDeviceProvider)
#define VISTREL_TYPE_TEST_DEVICE (vistrel_test_device_get_type())
G_DECLARE_FINAL_TYPE(VistrelTestDevice, vistrel_test_device, VISTREL, TEST_DEVICE, GstDevice)
G_END_DECLS
