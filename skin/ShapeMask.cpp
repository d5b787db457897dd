#include "skin/ShapeMask.h"

#include <QRect>

#include <vector>

namespace {

// Left and right (exclusive) ends of the runs of one row whose alpha exceeds threshold.
void RowRuns(const QRgb* row, int width, int threshold, std::vector<int>& runs) {
    runs.clear();
    int x = 0;
    while (x < width) {
        while (x < width && qAlpha(row[x]) <= threshold)
            ++x;
        if (x == width)
            break;
        const int start = x;
        while (x < width && qAlpha(row[x]) > threshold)
            ++x;
        runs.push_back(start);
        runs.push_back(x);
    }
}

}  // namespace

QRegion MaskFromAlpha(const QImage& source, int threshold) {
    if (source.isNull())
        return QRegion();
    if (!source.hasAlphaChannel())
        return QRegion(source.rect());
    // Both 32-bit alpha formats keep alpha in the top byte; others are converted once.
    const QImage image = source.format() == QImage::Format_ARGB32 ||
                                 source.format() == QImage::Format_ARGB32_Premultiplied
                             ? source
                             : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    std::vector<QRect> rects;
    std::vector<int> band, row;
    int bandTop = 0;
    const auto closeBand = [&](int bottomExclusive) {
        for (size_t i = 0; i < band.size(); i += 2)
            rects.emplace_back(QPoint(band[i], bandTop),
                               QPoint(band[i + 1] - 1, bottomExclusive - 1));
    };
    for (int y = 0; y < image.height(); ++y) {
        RowRuns(reinterpret_cast<const QRgb*>(image.constScanLine(y)), width, threshold, row);
        if (y > 0 && row == band)
            continue;
        closeBand(y);
        band.swap(row);
        bandTop = y;
    }
    closeBand(image.height());
    // Bands are sorted top to bottom and runs left to right, never touching within a band:
    // the form QRegion takes as it is.
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

void MakeKeptPixelsOpaque(QImage& image, int threshold) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha > threshold && alpha < 255) {
                const QRgb plain = qUnpremultiply(row[x]);
                row[x] = qRgb(qRed(plain), qGreen(plain), qBlue(plain));
            }
        }
    }
}
