/*
 * Stateless drawing helpers: a rounded outline built from straight edges and quarter arcs, text
 * drawn five times for a rim, a font whose family is resolved through installed fallbacks, and a
 * bounds-checked copy of part of an image.
 */
#include "skin/DrawingPrimitives.h"

#include "skin/SkinLog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

QPainterPath CreateRoundRectPath(const QRectF& rect, float r) {
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal d = 2.0 * r;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // Angles as on screen with y downwards turn into Qt's counter-clockwise degrees by sign.
    path.moveTo(x + r, y);
    // arcTo first adds a straight line from the current point to the arc's start, so the edge
    // reaches x + w - r although this stops at x + w - d. With x 0, w 100 and r 5, the line ends
    // at 90 and the arc starts at (95, 0).
    path.lineTo(x + w - d, y);
    path.arcTo(QRectF(x + w - d, y, d, d), 90, -90);
    path.lineTo(x + w, y + h - d);
    path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
    path.lineTo(x + r, y + h);
    path.arcTo(QRectF(x, y + h - d, d, d), -90, -90);
    path.lineTo(x, y + r);
    path.arcTo(QRectF(x, y, d, d), 180, -90);
    path.closeSubpath();
    return path;
}

void DrawHaloText(QPainter& g, const QString& text, const QRectF& layout, const QFont& font) {
    g.save();
    g.setFont(font);
    // The text is cut once, before drawing, so the rim and the text show the same shortened line.
    const QString line =
        QFontMetricsF(font).elidedText(text, Qt::ElideRight, layout.width(), Qt::TextSingleLine);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    g.setPen(QColor::fromRgba(kHaloColor));
    // The four offset copies are drawn first so that the text itself covers their middle, leaving
    // only a one-pixel rim.
    for (const QPointF shift : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        g.drawText(layout.translated(shift), flags, line);
    g.setPen(QColor::fromRgba(kHaloTextColor));
    g.drawText(layout, flags, line);
    // Undoes the font and pen changes, so the caller's painter state is unchanged.
    g.restore();
}

namespace {

bool HasCyrillic(const QString& family) {
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic);
}

QString ResolveFamily(const QString& wanted) {
    if (QFontDatabase::hasFamily(wanted))
        return wanted;
    // Aliases such as Arial are substituted by the font configuration; keep its choice when it
    // can write the interface's Russian texts.
    const QString substituted = QFontInfo(QFont(wanted)).family();
    if (QFontDatabase::hasFamily(substituted) && HasCyrillic(substituted))
        return substituted;
    // The first family in this order that is installed is taken.
    for (const char* fallback : {"DejaVu Sans", "Liberation Sans", "Noto Sans", "FreeSans"}) {
        if (QFontDatabase::hasFamily(fallback))
            return fallback;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QFont CreateSkinFont(const QString& family, float sizePoints, int style) {
    QFont font(ResolveFamily(family));
    font.setStyleHint(QFont::SansSerif);
    // A non-finite or non-positive size leaves QFont's default size.
    if (std::isfinite(sizePoints) && sizePoints > 0)
        font.setPointSizeF(sizePoints);
    // The bits combine: 3 gives bold italic, and 12 gives underlined struck-out text.
    font.setBold((style & FontStyleBold) != 0);
    font.setItalic((style & FontStyleItalic) != 0);
    font.setUnderline((style & FontStyleUnderline) != 0);
    font.setStrikeOut((style & FontStyleStrikeout) != 0);
    return font;
}

std::unique_ptr<QImage> CutBitmapArea(const QImage& source, int x, int y, int width,
                                      int height) {
    // The bounds are compared as x > width − areaWidth rather than summed, so large values cannot
    // overflow. In a 100-wide image, x 60 with width 50 fails because 60 > 50.
    if (source.isNull() || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x > source.width() - width || y > source.height() - height) {
        qCDebug(lcSkin) << "area" << QRect(x, y, width, height) << "is not inside an image of"
                        << source.size();
        return nullptr;
    }
    auto piece = std::make_unique<QImage>(source.copy(x, y, width, height));
    // QImage::copy returns a null image when it cannot allocate.
    if (piece->isNull()) {
        qCWarning(lcSkin) << "no copy of" << QRect(x, y, width, height) << "(out of memory)";
        return nullptr;
    }
    return piece;
}
