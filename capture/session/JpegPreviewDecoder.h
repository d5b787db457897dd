#pragma once
// vistreljpegpreview: decodes a camera's MJPEG frames for the preview only, straight to BGRx
// and, by the decoder's own DCT scaling, at a half, a quarter or an eighth of the frame size
// whenever that still covers the picture (a 4K camera in the default window decodes a quarter
// of the pixels). Other scales are left out: their transforms have no SIMD and cost more than
// decoding the whole frame. Corrupt
// frames are dropped: the preview keeps the last good one. Recordings and photos never pass
// through it; they keep the camera's full frames.
//
// Thread contract: the target size may be set from any thread; the element takes it at its
// next negotiation (a reconfigure is sent when it changes). Streaming is the pipeline's thread.

#include <gst/gst.h>

#include <QSize>

// Registers the element for pipeline descriptions (once; any thread).
void RegisterJpegPreviewDecoder();

// Tells a decoder the picture size it decodes for (empty: the full frame). Any thread.
void SetJpegPreviewTarget(GstElement* decoder, QSize picture);

// The decoder's output size for a frame of `frame` decoded for `picture`: the smallest
// ceil(frame * M / 8), M = 1, 2, 4 or 8, that covers the picture in both directions.
QSize JpegPreviewScaledSize(QSize frame, QSize picture);
