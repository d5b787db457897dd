/*
 * Low-level drawing helpers for the art generator: transparent premultiplied canvases, painter
 * render hints, rounded paths, vertical gradients, pixel-sized fonts and faded copies. Soft
 * shadows are made by filling the shape onto a separate full-size canvas, blurring it with three
 * horizontal and three vertical sliding box passes, and drawing it over the target. Because the
 * shadow is composited on top, callers draw the shadow before the shape it belongs to.
 * FlattenStretchBands rewrites pixels in place so nine-slice margins stay uniform along their
 * stretch axis.
 */
#include "ArtKit.h"

#include <QFont>
#include <algorithm>
#include <vector>

namespace art {

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Smooth(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

QPainterPath RoundRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

namespace {

// One box pass along a line of premultiplied pixels; `stride` steps between neighbours.
void BoxLine(const QRgb* src, QRgb* dst, int count, int stride, int radius) {
    // Keeps a running sum per channel over a window of 2·radius+1 pixels. Indices past either end
    // are skipped but the sum is still divided by the full window, so pixels beyond the ends count
    // as transparent and edges fade. Example: radius 1 gives output[0] = (src[0] + src[1]) / 3.
    const int window = 2 * radius + 1;
    long sum[4] = {0, 0, 0, 0};
    auto add = [&](int index, int sign) {
        if (index < 0 || index >= count)
            return;
        const QRgb pixel = src[index * stride];
        sum[0] += sign * qAlpha(pixel);
        sum[1] += sign * qRed(pixel);
        sum[2] += sign * qGreen(pixel);
        sum[3] += sign * qBlue(pixel);
    };
    // Preloads the window up to the pixel before index radius. The loop then adds the leading
    // pixel before each write and drops the trailing one after it.
    for (int i = -radius; i < radius; ++i)
        add(i, 1);
    for (int i = 0; i < count; ++i) {
        // src is read ahead of the output position, so src and dst must be separate buffers. This
        // is why Blur copies each line first.
        add(i + radius, 1);
        dst[i * stride] = qRgba(int(sum[1] / window), int(sum[2] / window), int(sum[3] / window),
                                int(sum[0] / window));
        add(i - radius, -1);
    }
}

}  // namespace

void Blur(QImage& image, int radius) {
    if (radius <= 0)
        return;
    // Averaging premultiplied channels stops colour from transparent pixels bleeding into the
    // result.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    // Half the requested radius is used per box pass, but at least 1. For example, radius 14 gives
    // windows of 15 pixels and radius 2 gives windows of 3; three passes approximate a Gaussian.
    const int boxRadius = std::max(1, radius / 2);
    // One buffer sized for the longer side serves both the row and the column passes.
    std::vector<QRgb> line(std::max(width, height));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            std::copy(row, row + width, line.begin());
            BoxLine(line.data(), row, width, 1, boxRadius);
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                line[y] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            std::vector<QRgb> out(height);
            BoxLine(line.data(), out.data(), height, 1, boxRadius);
            for (int y = 0; y < height; ++y)
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = out[y];
        }
    }
}

void DrawShadow(QImage& target, const QPainterPath& shape, const QColor& color, QPointF offset,
                int radius) {
    // The shadow canvas matches the target, so the blur can spread freely and the result lines up
    // when drawn at (0,0).
    QImage shadow = Canvas(target.width(), target.height());
    {
        QPainter painter(&shadow);
        Smooth(painter);
        painter.translate(offset);
        painter.fillPath(shape, color);
    }
    Blur(shadow, radius);
    QPainter painter(&target);
    painter.drawImage(0, 0, shadow);
}

void FlattenStretchBands(QImage& image, const QMargins& margins, bool fillCentre) {
    const int width = image.width();
    const int height = image.height();
    const int left = margins.left(), top = margins.top();
    // right and bottom are exclusive bounds of the centre. For an 800×600 image with 15-pixel
    // margins the centre spans x 15..784 and y 15..584, with the middle at (400, 300).
    const int right = width - margins.right(), bottom = height - margins.bottom();
    const int midX = (left + right) / 2;
    const int midY = (top + bottom) / 2;
    auto pixel = [&](int x, int y) -> QRgb& {
        return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
    };
    // Top and bottom bands, limited to the centre's columns, so the corners keep their pixels.
    for (int y = 0; y < height; ++y) {
        if (y >= top && y < bottom)
            continue;
        const QRgb reference = pixel(midX, y);
        for (int x = left; x < right; ++x)
            pixel(x, y) = reference;
    }
    // Left and right bands, limited to the centre's rows. Each pixel takes the value its column
    // has on the middle row.
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= left && x < right)
                continue;
            pixel(x, y) = pixel(x, midY);
        }
    }
    // Without fillCentre the centre becomes 0, which is fully transparent.
    const QRgb centre = fillCentre ? pixel(midX, midY) : 0u;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            pixel(x, y) = centre;
}

void FillVertical(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                  const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillPath(shape, gradient);
}

QFont SansFont(qreal pixelSize, int weight, bool condensed) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // The family list gives a fallback when the first family is not installed.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Rounds to whole pixels and keeps at least 1 px, so fractional sizes such as 9.5 are rounded.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    if (condensed)
        font.setStretch(QFont::Condensed);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QImage Faded(const QImage& image, qreal factor) {
    QImage faded = Canvas(image.width(), image.height());
    QPainter painter(&faded);
    // Painter opacity scales every drawn pixel, colour and alpha alike, onto a fresh transparent
    // canvas. The source is left untouched.
    painter.setOpacity(factor);
    painter.drawImage(0, 0, image);
    return faded;
}

}  // namespace art
