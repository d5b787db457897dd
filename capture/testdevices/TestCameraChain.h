#pragma once
// The synthetic camera's inner chain for the format the consumer negotiates:
// videotestsrc ! I420 ! videobalance ! (stamp) ! videoconvert|jpegenc ! caps, or for MJPG replay
// the loop of frames encoded once ! caps; a capssetter keeps a variable rate's 0/1 in the caps.

#include "TestCameraState.h"

namespace testcamera {

// Builds the chain for the described caps the consumer accepts and shows it through the src pad.
// FALSE (with an error on the bus) when nothing fits or an element is missing. The thread that
// changes the element's state, on READY to PAUSED.
gboolean BuildChain(VistrelTestCameraSource* self);

// Stops and removes the chain; the src pad shows nothing. Same thread as BuildChain.
void TearDownChain(VistrelTestCameraSource* self);

}  // namespace testcamera
