// The iris: the shutter picture shown while a photo is taken, and the product's mark.
#include "ArtKit.h"
#include "Artwork.h"

#include <QtMath>
#include <cmath>
#include <vector>

namespace art {

namespace {

// Returns the point `radius` away from `centre` at `angle` radians, measured from the positive x
// axis. Qt's y axis points down, so growing angles turn clockwise on screen.
QPointF Polar(QPointF centre, qreal radius, qreal angle) {
    return centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
}

// Where the ray from `from` along `direction` leaves the circle of `radius` around `centre`.
QPointF ExitPoint(QPointF centre, qreal radius, QPointF from, QPointF direction) {
    // Solves |p + t·direction|² = radius² for t, with `from` taken relative to the centre, and
    // keeps the larger root, which is the crossing ahead of `from`. `direction` need not be unit
    // length because `a` rescales it. Example: centre (0,0), radius 5, from (3,0), direction (0,1)
    // gives a=1, b=0, c=-16 and t=(0+8)/2=4, so the point is (3,4).
    const QPointF p = from - centre;
    const qreal a = QPointF::dotProduct(direction, direction);
    const qreal b = 2 * QPointF::dotProduct(p, direction);
    const qreal c = QPointF::dotProduct(p, p) - radius * radius;
    // If the line misses the circle, the discriminant is clamped to zero, and t becomes the point
    // of the line nearest the centre.
    const qreal t = (-b + std::sqrt(std::max(0.0, b * b - 4 * a * c))) / (2 * a);
    return from + direction * t;
}

}  // namespace

void DrawIris(QPainter& painter, QPointF centre, qreal rimRadius, qreal openRadius, int blades,
              const QColor& light, const QColor& dark, const QColor& edge) {
    // The opening is a regular polygon; each side, carried on to the rim, is the edge of one
    // blade, so the blades tile the ring between the opening and the rim like a pinwheel.
    const qreal step = 2 * M_PI / blades;
    // Angles start at straight up and are turned by a third of a step, so the first corner sits
    // just clockwise of the top. With 7 blades the step is about 0.898 rad, so the turn is about
    // 0.299 rad.
    const qreal start = -M_PI / 2 + step / 3;
    std::vector<QPointF> corner(blades), rimPoint(blades);
    for (int i = 0; i < blades; ++i)
        corner[i] = Polar(centre, openRadius, start + i * step);
    for (int i = 0; i < blades; ++i) {
        const QPointF next = corner[(i + 1) % blades];
        // Each side of the opening, from corner i to corner i+1, is carried past corner i+1 to a
        // circle 2% wider than the rim. Both callers clip to the rim circle, so the blade ends are
        // hidden outside it and no uncovered sliver is left at the edge.
        rimPoint[i] = ExitPoint(centre, rimRadius * 1.02, next, next - corner[i]);
    }
    // The stroke width scales with the rim but never drops below 0.6 px. A rim of 402 gives about
    // 2.51 px; the logo's rim of 0.33·128 ≈ 42 gives 0.26, which is raised to 0.6.
    const qreal lineWidth = std::max(0.6, rimRadius / 160);
    // Blade i runs from corner i+1 out along the extended side to rimPoint[i], then along the rim
    // arc to rimPoint[i+1]. closeSubpath then returns straight to corner i+1. That closing line
    // lies on the next side, so it passes over corner i+2, and neighbouring blades meet along the
    // sides of the opening.
    for (int i = 0; i < blades; ++i) {
        const QPointF base = corner[(i + 1) % blades];
        const QPointF from = rimPoint[i];
        const QPointF to = rimPoint[(i + 1) % blades];
        const qreal a0 = std::atan2(from.y() - centre.y(), from.x() - centre.x());
        qreal a1 = std::atan2(to.y() - centre.y(), to.x() - centre.x());
        // Unwraps the end angle so the arc always runs forward. Without this, a blade that crosses
        // atan2's ±π seam would be filled the long way round the circle.
        while (a1 < a0)
            a1 += 2 * M_PI;
        QPainterPath blade;
        blade.moveTo(base);
        blade.lineTo(from);
        // The arc is approximated by 48 straight segments on the oversized rim.
        const int arcSteps = 48;
        for (int s = 1; s <= arcSteps; ++s)
            blade.lineTo(Polar(centre, rimRadius * 1.02, a0 + (a1 - a0) * s / arcSteps));
        blade.closeSubpath();

        // Each blade is lit along its leading edge and darkens toward the next one.
        const QPointF across = Polar(centre, rimRadius * 0.75, (a0 + a1) / 2 + step * 0.3);
        QLinearGradient shade(base + (from - base) * 0.35, across);
        // Even-numbered blades start from light.lighter(106). Odd ones use lighter(100), which
        // leaves the colour unchanged.
        const qreal tint = (i % 2) ? 0.0 : 0.06;
        shade.setColorAt(0, light.lighter(100 + int(tint * 100)));
        shade.setColorAt(1, dark);
        painter.fillPath(blade, shade);
        painter.setPen(QPen(edge, lineWidth * 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(base, from);
        QColor glint = light;
        glint.setAlpha(90);
        // A unit normal to the leading edge, made by turning its direction a quarter turn and
        // dividing by its length.
        const QPointF normal = QPointF(-(from - base).y(), (from - base).x()) /
                               std::hypot((from - base).x(), (from - base).y());
        painter.setPen(QPen(glint, lineWidth, Qt::SolidLine, Qt::RoundCap));
        // The translucent glint runs parallel to the dark edge, 1.4 line widths away, so each
        // blade gets a thin lit lip.
        painter.drawLine(base + normal * lineWidth * 1.4, from + normal * lineWidth * 1.4);
    }
    // The polygon outline is drawn after all blades, so its stroke covers the seams where the
    // blades meet the opening.
    QPainterPath opening;
    opening.moveTo(corner[0]);
    for (int i = 1; i < blades; ++i)
        opening.lineTo(corner[i]);
    opening.closeSubpath();
    painter.setPen(QPen(edge, lineWidth * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(opening);
}

QImage ShutterAperture() {
    // The barrel's outer radius of 490 leaves a 10-pixel margin on the 1000-pixel canvas for the
    // blurred shadow, which is moved 6 px down.
    const int size = 1000;
    QImage image = Canvas(size, size);
    const QPointF centre(size / 2.0, size / 2.0);
    const qreal outer = 490, inner = 402;
    QPainterPath barrel;
    barrel.addEllipse(centre, outer, outer);
    DrawShadow(image, barrel, QColor(0, 0, 0, 150), QPointF(0, 6), 14);

    QPainter painter(&image);
    Smooth(painter);
    // Clears the barrel area, so only the shadow's blurred fringe outside the rim stays before the
    // metal is painted.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(barrel, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Lens barrel: a dark metal ring, lit from the upper left, with a knurled grip.
    QRadialGradient metal(centre, outer);
    // The stops are fractions of the outer radius: 402/490 ≈ 0.820 and 416/490 ≈ 0.849. Everything
    // inside 0.820 takes the first stop's colour, and the ring brightens just outside the well.
    metal.setColorAt(inner / outer, QColor(12, 13, 16));
    metal.setColorAt((inner + 14) / outer, QColor(44, 48, 56));
    metal.setColorAt(0.93, QColor(30, 33, 39));
    metal.setColorAt(1.0, QColor(16, 17, 20));
    painter.fillPath(barrel, metal);
    QLinearGradient sheen(QPointF(0, 0), QPointF(size, size));
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1, QColor(255, 255, 255, 10));
    painter.fillPath(barrel, sheen);
    // Knurling: 180 ticks 2° apart in the band of radii 454..480. Each dark tick has a faint light
    // tick 0.006 rad further on.
    for (int i = 0; i < 180; ++i) {
        const qreal angle = i * 2 * M_PI / 180;
        painter.setPen(QPen(QColor(0, 0, 0, 120), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(Polar(centre, outer - 36, angle), Polar(centre, outer - 10, angle));
        painter.setPen(QPen(QColor(255, 255, 255, 26), 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(Polar(centre, outer - 36, angle + 0.006),
                         Polar(centre, outer - 10, angle + 0.006));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 2.0));
    painter.drawEllipse(centre, outer - 2, outer - 2);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 2.0));
    painter.drawEllipse(centre, outer - 44, outer - 44);
    painter.setPen(QPen(QColor(0, 0, 0, 200), 3.0));
    painter.drawEllipse(centre, outer - 47, outer - 47);

    // The blades, with the opening left transparent so the frozen picture shows through.
    QPainterPath well;
    // Clears the well under its own clip, so wherever the blades leave a gap (the 150-px opening)
    // the pixels stay fully transparent.
    well.addEllipse(centre, inner, inner);
    painter.save();
    painter.setClipPath(well);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(well, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawIris(painter, centre, inner, 150, 7, QColor(92, 99, 112), QColor(22, 24, 29),
             QColor(6, 7, 9));
    // Shade where the blades slide under the barrel.
    QRadialGradient rimShade(centre, inner);
    rimShade.setColorAt(0.80, QColor(0, 0, 0, 0));
    rimShade.setColorAt(1.0, QColor(0, 0, 0, 170));
    // SourceAtop paints only where pixels are already covered, so the rim shade and the glare
    // darken and light the blades but leave the transparent opening untouched. The shade begins at
    // 0.80 of the well's radius, about 322 px.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillPath(well, rimShade);
    QLinearGradient glare(QPointF(centre.x() - inner, centre.y() - inner), centre);
    glare.setColorAt(0, QColor(255, 255, 255, 40));
    glare.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(well, glare);
    // Restores the clip and the composition mode saved before the well was cleared. This lets the
    // final ring reach outside the well.
    painter.restore();
    // A dark ring along the well's edge hides the join between the blades and the barrel.
    painter.setPen(QPen(QColor(0, 0, 0, 230), 4.0));
    painter.drawEllipse(centre, inner, inner);
    painter.end();
    return image;
}

void DrawLogoMark(QPainter& painter, const QRectF& tile) {
    // Every size in the mark is a fraction of the tile width. For example, s = 256 gives a rim of
    // 84.5 px and an opening of 30.7 px.
    const qreal s = tile.width();
    // The painter belongs to the caller, so its state is saved here and restored at the end.
    painter.save();
    Smooth(painter);
    const QPainterPath shape = RoundRect(tile, s * 0.23);
    QLinearGradient blue(tile.topLeft(), tile.bottomLeft());
    blue.setColorAt(0, QColor(74, 158, 228));
    blue.setColorAt(1, QColor(29, 84, 150));
    painter.fillPath(shape, blue);
    // Gloss over the upper half.
    QLinearGradient gloss(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillPath(shape, gloss);
    painter.setPen(QPen(QColor(14, 48, 92, 120), std::max(1.0, s / 128)));
    painter.setBrush(Qt::NoBrush);
    // Insetting the tile by half a pixel keeps the thin border stroke inside the filled shape.
    painter.drawPath(RoundRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.23));

    const QPointF centre = tile.center() + QPointF(0, s * 0.02);
    const qreal rim = s * 0.33;
    QPainterPath lens;
    lens.addEllipse(centre, rim, rim);
    painter.fillPath(lens, QColor(16, 44, 82));
    // Clips to the lens, so the oversized blade ends drawn by DrawIris do not spill outside the
    // circle.
    painter.setClipPath(lens);
    DrawIris(painter, centre, rim, s * 0.12, 6, QColor(255, 255, 255), QColor(170, 205, 240),
             QColor(28, 78, 140));
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255), std::max(1.2, s * 0.035)));
    painter.drawEllipse(centre, rim + s * 0.02, rim + s * 0.02);
    // The record light.
    const QPointF light = tile.topLeft() + QPointF(s * 0.80, s * 0.19);
    painter.setPen(Qt::NoPen);
    // The gradient's centre is moved up and to the left of the light's centre, which gives the
    // light an off-centre highlight.
    QRadialGradient red(light - QPointF(s * 0.015, s * 0.015), s * 0.07);
    red.setColorAt(0, QColor(255, 120, 120));
    red.setColorAt(1, QColor(224, 40, 48));
    painter.setBrush(red);
    painter.drawEllipse(light, s * 0.062, s * 0.062);
    painter.restore();
}

QImage AppIcon(int size) {
    QImage image = Canvas(size, size);
    // The tile is inset 6% on every side but starts at only 0.8 of that inset from the top, so it
    // sits slightly high. That leaves more room below for the shadow, which is moved down. With
    // size 256: inset 15.36, tile (15.36, 12.29, 225.28, 225.28), shadow radius 6.
    const qreal inset = size * 0.06;
    const QRectF tile(inset, inset * 0.8, size - 2 * inset, size - 2 * inset);
    DrawShadow(image, RoundRect(tile, tile.width() * 0.23), QColor(0, 0, 0, 90),
               QPointF(0, size * 0.015), std::max(2, size / 40));
    QPainter painter(&image);
    DrawLogoMark(painter, tile);
    painter.end();
    return image;
}

}  // namespace art
