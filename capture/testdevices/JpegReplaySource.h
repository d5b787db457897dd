#pragma once
// The synthetic camera's replay mode for MJPG: a live source that encodes a short loop of
// stamped frames once, at start, and then sends them round and round at the frame rate, as a
// camera that compresses in hardware costs the host next to nothing. The picture's stamp counts
// through the loop; the frame's true number travels in the buffer offset.

#include "capture/core/GstOwned.h"

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS
#define VISTREL_TYPE_JPEG_REPLAY_SOURCE (vistrel_jpeg_replay_source_get_type())
G_DECLARE_FINAL_TYPE(VistrelJpegReplaySource, vistrel_jpeg_replay_source, VISTREL, JPEG_REPLAY_SOURCE, GstPushSrc)
G_END_DECLS

// A new replay source producing `caps` (image/jpeg with width, height and a non-zero rate)
// from a loop of `frames` distinct frames. Streaming thread only once started.
OwnedElement NewJpegReplaySource(const GstCaps* caps, int frames);
