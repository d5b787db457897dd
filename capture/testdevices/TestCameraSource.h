#pragma once
// vistreltestcamsrc: a live synthetic camera. A bin that offers exactly the caps of its
// description and produces whichever of them the consumer negotiates: a moving picture
// whose top band carries the frame number, with brightness, contrast, hue and saturation
// through GstColorBalance.

#include <gst/gst.h>

G_BEGIN_DECLS
#define VISTREL_TYPE_TEST_CAMERA_SOURCE (vistrel_test_camera_source_get_type())
G_DECLARE_FINAL_TYPE(VistrelTestCameraSource, vistrel_test_camera_source, VISTREL, TEST_CAMERA_SOURCE, GstBin)
G_END_DECLS
