// Small drawing helpers shared by every picture of the generator.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace art {

// A fully transparent canvas in the format every resource is stored in.
QImage Canvas(int width, int height);

// A painter with anti-aliasing for shapes and text.
void Smooth(QPainter& painter);

QPainterPath RoundRect(const QRectF& rect, qreal radius);

// Gaussian-like blur of the whole image (three box passes per axis).
void Blur(QImage& image, int radius);

// Draws a soft shadow of `shape` onto `target`: the shape filled with `color`,
// moved by `offset` and blurred by `radius`.
void DrawShadow(QImage& target, const QPainterPath& shape, const QColor& color, QPointF offset,
                int radius);

// Nine-slice skins are stretched with nearest-neighbour sampling, so every stretched band
// must be the same along its stretch axis. This copies the middle column of the top and
// bottom bands across them, the middle row of the left and right bands down them, and,
// when `fillCentre` is set, the middle pixel over the centre (a transparent centre otherwise).
void FlattenStretchBands(QImage& image, const QMargins& margins, bool fillCentre);

// Fills `shape` with a vertical gradient from `top` to `bottom` over `rect`.
void FillVertical(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                  const QColor& top, const QColor& bottom);

// A font of the installed sans families, in pixels, so sizes do not depend on the screen.
QFont SansFont(qreal pixelSize, int weight = QFont::Normal, bool condensed = false);

// Multiplies the alpha of every pixel by `factor` (the faded look of pressed buttons).
QImage Faded(const QImage& image, qreal factor);

}  // namespace art
