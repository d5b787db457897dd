#pragma once
// vistrelpreviewconvert: converts a camera's raw YUV frames (YUY2, NV12, I420) for the preview only,
// straight to BGRx at the size downstream asks for, with libyuv's SIMD rows: about a third of
// what the generic converter costs for the same picture. The frame's own colour matrix and
// range are kept (BT.601, BT.709, BT.2020; limited or full). A picture of another size than the
// frame is scaled bilinearly after the conversion. Recordings and photos never pass through it.
//
// Thread contract: streaming is the pipeline's thread; registration from any thread.

#include <gst/gst.h>

// Registers the element for pipeline descriptions (once; any thread).
void RegisterPreviewConverter();

// Whether the element takes frames of these caps (its sink pad's own caps decide). Any thread.
bool PreviewConverterTakes(const GstCaps* frames);
