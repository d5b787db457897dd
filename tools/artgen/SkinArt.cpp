// Window skins: the main window's frame, the two popup panels and the About background.
#include "ArtKit.h"
#include "Artwork.h"

#include <algorithm>

namespace art {

namespace {

// Shadow and outline shared by the white popup panels.
const QColor kPanelShadow(14, 26, 46, 78);
const QColor kPanelOutline(126, 138, 156, 110);

// Paints a white panel of `shape` with its soft shadow and a hairline outline.
void PaintWhitePanel(QImage& image, const QPainterPath& shape, int shadowRadius,
                     qreal shadowDrop) {
    DrawShadow(image, shape, kPanelShadow, QPointF(0, shadowDrop), shadowRadius);
    QPainter painter(&image);
    Smooth(painter);
    // Clear the shadow under the panel, so a translucent outline does not pick it up.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(kPanelOutline, 1.0));
    painter.drawPath(shape);
}

// A pointer triangle with a slightly rounded tip, `tip` pointing away from the base line.
QPainterPath Pointer(QPointF baseLeft, QPointF baseRight, QPointF tip) {
    const qreal round = 0.22;
    const QPointF beforeTip = tip + (baseLeft - tip) * round;
    const QPointF afterTip = tip + (baseRight - tip) * round;
    QPainterPath path;
    path.moveTo(baseLeft);
    path.lineTo(beforeTip);
    path.quadTo(tip, afterTip);
    path.lineTo(baseRight);
    path.closeSubpath();
    return path;
}

QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

QImage MainFrameSkin() {
    const int width = 800, height = 600, band = 15;
    QImage image = Canvas(width, height);
    const QRectF outer(1, 1, width - 2, height - 2);
    const qreal radius = 11;
    QPainterPath frame = RoundRect(outer, radius);
    QPainterPath hole;
    hole.addRect(QRectF(band, band, width - 2 * band, height - 2 * band));

    DrawShadow(image, frame, QColor(0, 0, 0, 110), QPointF(0, 0.4), 2);
    {
        QPainter painter(&image);
        Smooth(painter);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(frame, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipPath(frame.subtracted(hole));
        // The shading depends only on the distance from the outer edge, so the corners
        // match the stretched edges exactly: a bevel from a lit rim to a dark inner lip.
        const QColor rim(70, 79, 92), body(38, 43, 51), lip(22, 25, 30);
        for (int d = 0; d < band; ++d) {
            const qreal t = qreal(d) / (band - 1);
            const QColor shade = t < 0.35 ? Mix(rim, body, t / 0.35) : Mix(body, lip, (t - 0.35) / 0.65);
            painter.fillPath(RoundRect(outer.adjusted(d, d, -d, -d), std::max(0.0, radius - d)),
                             shade);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
        painter.drawPath(RoundRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5));
        painter.setPen(QPen(QColor(0, 0, 0, 160), 1.0));
        painter.drawPath(RoundRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
        // A thin lit edge just outside the picture gives the opening some depth.
        painter.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
        painter.drawRect(QRectF(band - 1.5, band - 1.5, width - 2 * band + 3, height - 2 * band + 3));
        painter.setPen(QPen(QColor(0, 0, 0, 200), 1.0));
        painter.drawRect(QRectF(band - 0.5, band - 0.5, width - 2 * band + 1, height - 2 * band + 1));
    }
    FlattenStretchBands(image, QMargins(band, band, band, band), false);
    return image;
}

QImage SettingsPanelSkin() {
    QImage image = Canvas(300, 300);
    // Body below the 13-pixel pointer strip; the pointer's tip sits 33 pixels from the left,
    // well inside the unscaled 50 x 20 corner piece.
    QPainterPath shape = RoundRect(QRectF(5, 13, 290, 282), 9);
    shape = shape.united(Pointer(QPointF(21, 14), QPointF(45, 14), QPointF(33, 2)));
    PaintWhitePanel(image, shape, 5, 1.5);
    FlattenStretchBands(image, QMargins(50, 20, 15, 15), true);
    return image;
}

QImage BottomMenuSkin() {
    QImage image = Canvas(300, 300);
    // Body ends 20 pixels above the bottom; the notch below it points down at the button,
    // its tip 35 pixels from the left, inside the unscaled 50 x 32 corner piece.
    QPainterPath shape = RoundRect(QRectF(5, 4, 290, 276), 9);
    shape = shape.united(Pointer(QPointF(23, 279), QPointF(47, 279), QPointF(35, 291)));
    PaintWhitePanel(image, shape, 5, 1.5);
    FlattenStretchBands(image, QMargins(50, 15, 15, 32), true);
    return image;
}

QImage AboutBackground() {
    QImage image = Canvas(420, 320);
    const QRectF panel(7, 5, 400, 306);
    const QPainterPath shape = RoundRect(panel, 12);
    PaintWhitePanel(image, shape, 6, 2.0);

    QPainter painter(&image);
    Smooth(painter);
    // A quiet footer under the separator: the "Ok" highlight reads as a light band on it.
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(panel.left(), 242, panel.width(), panel.bottom() - 242),
                     QColor(244, 246, 249));
    painter.restore();
    painter.setPen(QPen(kPanelOutline, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    painter.setPen(QPen(QColor(214, 219, 226), 1.0));
    painter.drawLine(QPointF(15, 242.5), QPointF(401, 242.5));

    DrawLogoMark(painter, QRectF(22, 16, 80, 80));

    // The word mark fills the space right of the logo, above the description line at y = 80.
    painter.setFont(SansFont(44, QFont::Bold));
    painter.setPen(QColor(34, 48, 70));
    painter.drawText(QRectF(113, 14, 290, 60), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Vistrel"));
    painter.setPen(QPen(QColor(59, 131, 189), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(117, 72), QPointF(150, 72));
    painter.end();
    return image;
}

}  // namespace art
