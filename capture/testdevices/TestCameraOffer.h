#pragma once
// The caps the synthetic camera offers: from its formats property, or from the description
// file by its name or path, and how its pad answers the questions about them.

#include "TestCameraState.h"

#include <string>

namespace testcamera {

// The described caps, or nullptr with the reason in `problem`. Any thread; takes the object lock.
OwnedCaps OfferedCaps(VistrelTestCameraSource* self, std::string* problem = nullptr);

// Forgets the resolved caps so that changed properties take effect. Called with the object lock held.
void ForgetOfferedLocked(VistrelTestCameraSource* self);

// The src pad's query function: caps and accept-caps answered from the described caps. Any thread.
gboolean GhostQuery(GstPad* pad, GstObject* parent, GstQuery* query);

}  // namespace testcamera
