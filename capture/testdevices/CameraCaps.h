#pragma once
// The caps a synthetic camera offers, and the one set of caps it produces once a consumer
// has said what it accepts.

#include "DeviceDescription.h"

#include "capture/core/GstOwned.h"

namespace testdevices {

// One structure per described mode, in description order: video/x-raw with its format, or
// image/jpeg for MJPG; the rates as one fraction, a list, or a range (a rate of 0 is 0/1).
OwnedCaps BuildCameraCaps(const std::vector<VideoMode>& modes);

// Fixed caps to produce, chosen from what both sides accept, in their order of
// preference: sizes of zero are skipped, and a rate of 0 is taken only when a mode offers
// no other. Ranges settle on the rate nearest 30. nullptr when nothing can be produced.
OwnedCaps ChooseOutputCaps(const GstCaps* acceptable);

}  // namespace testdevices
