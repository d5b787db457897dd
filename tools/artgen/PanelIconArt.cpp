// Icons of the picture-settings panel: plain slate glyphs and their blue highlighted twins.
#include "ArtKit.h"
#include "Artwork.h"

#include <QtMath>
#include <cmath>
#include <functional>

namespace art {

namespace {

QPen Line(const QColor& c, qreal width) {
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Lays out eight rays every 45 degrees around a filled disc of radius 5 at the cell centre, each
// ray running from radius 8.5 to 11.5. With y growing downward, i = 2 gives a = π/2 and a ray from
// (16, 24.5) to (16, 27.5).
void Brightness(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(16, 16), 5, 5);
    p.setPen(Line(c, 2.0));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(QPointF(16, 16) + dir * 8.5, QPointF(16, 16) + dir * 11.5);
    }
}

// The arc starts at 90 degrees, which is the point (16, 6) the path moves to. Its sweep of -180
// runs clockwise through 0 degrees down to the bottom, and closing the path runs back up the
// vertical diameter, so only the right half of the ring is filled.
void Contrast(QPainter& p, const QColor& c) {
    p.setPen(Line(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 10, 10);
    QPainterPath half;
    half.moveTo(16, 6);
    half.arcTo(QRectF(6, 6, 20, 20), 90, -180);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(half, c);
}

// The four cubics run from the tip at (16, 5) down the left side to the base at (16, 27), then up
// the right side. They mirror each other about x = 16, so the drop is symmetric.
void Saturation(QPainter& p, const QColor& c) {
    QPainterPath drop;
    drop.moveTo(16, 5);
    drop.cubicTo(16, 5, 7.5, 14.5, 7.5, 19);
    drop.cubicTo(7.5, 23.8, 11.4, 27, 16, 27);
    drop.cubicTo(20.6, 27, 24.5, 23.8, 24.5, 19);
    drop.cubicTo(24.5, 14.5, 16, 5, 16, 5);
    p.setPen(Line(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(drop);
    // The lower part is full of colour.
    p.save();
    // Clipping to y ≥ 17 fills only the lower part of the drop, and fillPath leaves the stroked
    // outline as it is. The save and restore keep the clip from reaching anything drawn later with
    // the same painter.
    p.setClipRect(QRectF(0, 17, 32, 15));
    p.fillPath(drop, c);
    p.restore();
}

// A crisp edge: a wedge that runs from fine to bold.
void Sharpness(QPainter& p, const QColor& c) {
    QPainterPath wedge;
    wedge.moveTo(6, 25);
    wedge.lineTo(16, 6);
    wedge.lineTo(26, 25);
    wedge.closeSubpath();
    p.setPen(Line(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wedge);
    // This is the right half of the outlined triangle, from the apex to the right corner and back
    // along the base to its midpoint at x = 16.
    QPainterPath inner;
    inner.moveTo(16, 6);
    inner.lineTo(26, 25);
    inner.lineTo(16, 25);
    inner.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(inner, c);
}

// A tone curve on its axes.
void Gamma(QPainter& p, const QColor& c) {
    p.setPen(Line(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(7, 6), QPointF(7, 25));
    p.drawLine(QPointF(7, 25), QPointF(26, 25));
    QPainterPath curve;
    curve.moveTo(7, 25);
    curve.cubicTo(10, 12, 16, 8, 25, 7);
    p.setPen(Line(c, 2.4));
    p.drawPath(curve);
    // The faint reference diagonal is a copy of the glyph colour at 45% alpha, drawn dotted so the
    // heavier curve stands out against it.
    QColor faint = c;
    faint.setAlphaF(0.45);
    p.setPen(QPen(faint, 1.2, Qt::DotLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 24), QPointF(25, 7));
}

// A thermometer: the colour temperature of the light.
void WhiteBalance(QPainter& p, const QColor& c) {
    p.setPen(Line(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // The tube's top is a half circle of radius 3 centred at (16, 8), drawn clockwise from 180 to
    // 0 degrees. The bulb arc has radius 5.5 about (16, 21.5) and runs from 62 degrees through
    // -304 degrees to 118 degrees. That leaves a gap at the top where the tube's sides at x = 13
    // and x = 19 join it.
    QPainterPath tube;
    tube.moveTo(13, 18.5);
    tube.lineTo(13, 8);
    tube.arcTo(QRectF(13, 5, 6, 6), 180, -180);
    tube.lineTo(19, 18.5);
    tube.arcTo(QRectF(10.5, 16, 11, 11), 62, -304);
    tube.closeSubpath();
    p.drawPath(tube);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The filled bulb of radius 3.2 shares its centre with the outlined bulb. The 2-pixel column
    // spans x = 15 to 17 and y = 11 to 20, centred on x = 16.
    p.drawEllipse(QPointF(16, 21.5), 3.2, 3.2);
    p.drawRect(QRectF(15, 11, 2, 9));
    p.setPen(Line(c, 1.6));
    p.drawLine(QPointF(22.5, 9), QPointF(25.5, 9));
    p.drawLine(QPointF(22.5, 13), QPointF(25.5, 13));
    p.drawLine(QPointF(22.5, 17), QPointF(25.5, 17));
}

// A circular arrow: back to the camera's defaults.
void Reset(QPainter& p, const QColor& c) {
    p.setPen(Line(c, 2.4));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(7, 7, 18, 18);
    // drawArc takes its angles in sixteenths of a degree. It starts at 100 degrees and sweeps 290
    // degrees counterclockwise to 30 degrees, leaving a 70-degree gap at the upper right.
    p.drawArc(ring, 100 * 16, 290 * 16);
    // Arrow head at the arc's start, pointing along the turn.
    const qreal a = qDegreesToRadians(100.0);
    // This is the point on the radius-9 ring at 100 degrees, with the sine subtracted because y
    // grows downward, giving roughly (14.44, 7.14).
    const QPointF tip(16 + 9 * std::cos(a), 16 - 9 * std::sin(a));
    QPainterPath head;
    // The head's point sits 4.6 pixels to the +x side of the tip, and its 8.8-pixel base sits 1.6
    // pixels behind it, roughly tangent to the ring near the top.
    head.moveTo(tip + QPointF(4.6, 0));
    head.lineTo(tip + QPointF(-1.6, -4.4));
    head.lineTo(tip + QPointF(-1.6, 4.4));
    head.closeSubpath();
    // A thin round-joined pen around the filled head softens its three corners.
    p.setPen(Line(c, 1.0));
    p.setBrush(c);
    p.drawPath(head);
}

}  // namespace

// Column k of the 224 x 64 sheet starts at x = 32k and holds glyph k. The top row is slate and the
// bottom row is blue over a halo, so Gamma, for example, occupies x = 128 in both rows.
QImage SettingsIcons() {
    using Glyph = std::function<void(QPainter&, const QColor&)>;
    const Glyph glyphs[7] = {Brightness, Contrast, Saturation, Sharpness, Gamma, WhiteBalance, Reset};
    const QColor plain(104, 117, 136);
    const QColor lit(41, 122, 196);
    QImage sheet = Canvas(224, 64);
    QPainter sheetPainter(&sheet);
    for (int k = 0; k < 7; ++k) {
        QImage top = Canvas(32, 32);
        {
            QPainter p(&top);
            Smooth(p);
            glyphs[k](p, plain);
        }
        QImage bottom = Canvas(32, 32);
        {
            QPainter p(&bottom);
            Smooth(p);
            // A pale blue halo under the glyph marks the row being adjusted.
            QRadialGradient halo(QPointF(16, 16), 16);
            halo.setColorAt(0, QColor(203, 226, 248, 255));
            halo.setColorAt(0.78, QColor(203, 226, 248, 200));
            halo.setColorAt(1, QColor(203, 226, 248, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(QPointF(16, 16), 16, 16);
            glyphs[k](p, lit);
        }
        sheetPainter.drawImage(32 * k, 0, top);
        sheetPainter.drawImage(32 * k, 32, bottom);
    }
    sheetPainter.end();
    return sheet;
}

}  // namespace art
