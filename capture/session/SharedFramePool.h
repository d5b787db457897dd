#pragma once
// Preview frames in memory the X server can read directly.
// The preview's converter writes each frame into a memfd-backed buffer from a pool the
// preview's appsink offers; the main window hands that memory to the X server (MIT-SHM), so
// a frame reaches the screen without being copied into the window first.

#include "PreviewHost.h"

#include <gst/gst.h>
#include <gst/video/video.h>

// Makes `sink` answer its allocation query with a pool of memfd-backed buffers. Upstream
// elements that take the offer write their output straight into shareable memory.
void OfferSharedFramePool(GstElement* sink);

// Where the first plane of a mapped frame lies in shareable memory; fd -1 when the buffer is
// not one of ours (a passthrough buffer, or an upstream that ignored the offer). The fd stays
// open while the buffer lives.
FrameMemory SharedMemoryOf(GstBuffer* buffer, const GstVideoFrame& frame);
