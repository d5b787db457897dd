#pragma once
// Picture properties of a V4L2 camera through its node's control ioctls (they work while
// the camera streams).

#include "capture/core/CaptureTypes.h"

#include <QString>

#include <memory>

// Controls on the V4L2 node `path`, or nullptr when the path is not a V4L2 capture node.
std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path);
