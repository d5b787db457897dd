#pragma once
// Single-line text in a layout box, as every popup draws its labels: no wrapping, and a text
// that does not fit the box's width ends in an ellipsis character instead of running out of it.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>

class QPainter;
class QPaintDevice;

// The part of text that fits width with this font on this device, ellipsis included when cut.
QString TrimToWidth(const QString& text, const QFont& font, qreal width, QPaintDevice* device);

// Draws text on one line at the top of box, horizontally aligned as asked, trimmed to the box's
// width. Returns the box the drawn text occupies (origin at the box's top-left for near
// alignment), clipped to box.
QRectF DrawTrimmedText(QPainter& g, const QString& text, const QRectF& box, const QFont& font,
                       const QColor& colour, Qt::Alignment horizontal = Qt::AlignLeft);

// The box the trimmed text would occupy in box, without drawing it.
QRectF MeasureTrimmedText(const QString& text, const QRectF& box, const QFont& font,
                          QPaintDevice* device, Qt::Alignment horizontal = Qt::AlignLeft);
