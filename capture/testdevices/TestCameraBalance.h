#pragma once
// The synthetic camera's brightness, contrast, hue and saturation: GstColorBalance channels in
// units of -1000..1000 (0 is neutral), applied to the running chain's videobalance.

#include "TestCameraState.h"

#include <gst/video/colorbalance.h>

namespace testcamera {

// The channels the camera lists, in kChannelNames order.
OwnedChannelList NewBalanceChannels();

// Sets the channel values on the running chain, if there is one. Any thread; takes the object lock.
void ApplyBalance(VistrelTestCameraSource* self);

// Fills the GstColorBalance interface of the camera.
void InitColorBalance(GstColorBalanceInterface* iface);

}  // namespace testcamera
