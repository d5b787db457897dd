#pragma once
// What the synthetic camera does to every frame on its way out: holds it back while the camera
// is still starting, numbers it, paints the flash pattern, and plays the unplugged camera once
// the frame budget is spent.

#include "TestCameraState.h"

namespace testcamera {

// A buffer probe on the pad after the picture adjustments (so they never blur the stamp);
// `data` is the camera. Streaming thread.
GstPadProbeReturn StampProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);

}  // namespace testcamera
