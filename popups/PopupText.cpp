/*
 * Draws and measures single-line text cut to a box's width. TrimToWidth elides on the right;
 * MeasureTrimmedText places the trimmed text by alignment; DrawTrimmedText draws it, then returns
 * that same measurement.
 */
#include "PopupText.h"

#include <QFontMetricsF>
#include <QPainter>

QString TrimToWidth(const QString& text, const QFont& font, qreal width, QPaintDevice* device)
{
    // A zero or negative width yields empty text, which MeasureTrimmedText turns into a zero-size
    // box at the box's top-left.
    if (width <= 0)
        return QString();
    // With a device, metrics follow that device's resolution, so trimming matches what the painter
    // will draw.
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return metrics.elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
}

QRectF MeasureTrimmedText(const QString& text, const QRectF& box, const QFont& font,
                          QPaintDevice* device, Qt::Alignment horizontal)
{
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    const QString shown = TrimToWidth(text, font, box.width(), device);
    if (shown.isEmpty())
        return QRectF(box.topLeft(), QSizeF(0, 0));
    // Clamped so the returned box never exceeds the layout box, even if the trimmed advance rounds
    // past it.
    const qreal width = std::min(metrics.horizontalAdvance(shown), box.width());
    const qreal height = std::min(metrics.height(), box.height());
    qreal left = box.left();
    // Centring example: box left 10, width 100, text 60 wide gives left 10 + (100 − 60) / 2 = 30.
    if (horizontal & Qt::AlignHCenter)
        left = box.left() + (box.width() - width) / 2;
    else if (horizontal & Qt::AlignRight)
        left = box.right() - width;
    return QRectF(left, box.top(), width, height);
}

QRectF DrawTrimmedText(QPainter& g, const QString& text, const QRectF& box, const QFont& font,
                       const QColor& colour, Qt::Alignment horizontal)
{
    const QString shown = TrimToWidth(text, font, box.width(), g.device());
    g.save();
    g.setFont(font);
    g.setPen(colour);
    // Clip so that no glyph overhang leaves the box; the text itself already fits.
    g.setClipRect(box.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
    g.drawText(box, int(horizontal) | Qt::AlignTop | Qt::TextSingleLine, shown);
    g.restore();
    // Measuring the untrimmed text trims it again with the same width and device, so the box
    // matches what was drawn.
    return MeasureTrimmedText(text, box, font, g.device(), horizontal);
}
