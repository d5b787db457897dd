#pragma once
// The window shape used where the desktop cannot show per-pixel transparency (an X server
// without a compositing manager): the area of an image whose pixels are opaque enough.

#include <QImage>
#include <QRegion>

// Pixels with an alpha above this belong to the shape: at least half opaque.
inline constexpr int kShapeAlphaThreshold = 127;

// The region of the image's pixels whose alpha exceeds threshold, in image coordinates; rows
// with the same runs are merged into one band, so a skin with rounded corners gives few
// rectangles. An image without alpha is wholly inside; a null image gives an empty region.
QRegion MaskFromAlpha(const QImage& image, int threshold = kShapeAlphaThreshold);

// Gives the pixels a shape keeps (alpha above threshold) their own colour at full opacity. A
// shaped window cannot blend: a half-transparent edge pixel would show its premultiplied,
// darkened colour as a dark rim. Works on 32-bit premultiplied images; others are left alone.
void MakeKeptPixelsOpaque(QImage& image, int threshold = kShapeAlphaThreshold);
