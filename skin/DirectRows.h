#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>

class QPainter;

namespace skin {

// Writes rows straight into the image a painter draws on (a window's backing store or a back
// buffer). Qt's raster engine hands every copy or fill taller than about a hundred rows to its
// thread pool in parts; for the few plain copies a window makes per camera frame, waking those
// threads costs more CPU than the copy itself. These copy on the calling thread instead, when
// the painter draws unscaled (translation only), unclipped and at full opacity on a 32-bit
// image. False when it does not: nothing was written and the caller paints as usual.
//
// Both replace the pixels they cover with exactly the words Qt's own Source composition writes,
// limited to `within` (painter coordinates) and to the paint's system clip, so a paint of part
// of a window touches only that part.

// Copies `source` placed at `at`.
bool CopyRows(QPainter& g, QPoint at, const QImage& source, const QRegion& within);
// Makes `region` transparent (black on an opaque target).
bool ClearRows(QPainter& g, const QRegion& region);

}  // namespace skin
