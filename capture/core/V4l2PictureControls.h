#pragma once
// Picture properties of a V4L2 camera through its node's control ioctls (they work while
// the camera streams).

#include "capture/core/CaptureTypes.h"

#include <QString>

#include <functional>
#include <memory>

// The driver call the controls make: ioctl(2) on the node. Like ioctl it returns -1 and sets
// errno on failure. Tests put a scripted camera in its place.
using V4l2IoctlFunction = std::function<int(int fd, unsigned long request, void* argument)>;

// Controls on the V4L2 node `path`, or nullptr when the path is not a V4L2 capture node.
std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path);
// The same, with the driver reached through `ioctlFunction` (the node is still opened and
// closed for real).
std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path, V4l2IoctlFunction ioctlFunction);
