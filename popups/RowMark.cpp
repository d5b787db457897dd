/*
 * Fills a rounded rectangle of radius 4 with an opaque fill, then strokes a one-pixel, partly
 * transparent outline along the same path.
 */
#include "popups/RowMark.h"

#include "skin/DrawingPrimitives.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

void DrawRowMark(QPainter& g, const QRectF& box)
{
    constexpr QRgb kFill = 0xFFE9E9E9;
    constexpr QRgb kOutline = 0xA08A91A3;
    const QPainterPath path = CreateRoundRectPath(box, 4.0f);
    g.fillPath(path, QColor::fromRgba(kFill));
    g.strokePath(path, QPen(QColor::fromRgba(kOutline), 1.0));
}
