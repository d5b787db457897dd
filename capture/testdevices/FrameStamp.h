#pragma once
// Reading (and drawing) the frame number that the synthetic camera puts into every frame,
// so tests can tell dropped or repeated frames apart. The layout is in FrameStampPattern.h.

#include "FrameStampPattern.h"

#include <QColor>
#include <QImage>
#include <QPainter>

// The frame number stamped into a picture (0..65535), or -1 when it carries no stamp.
// Works on pictures scaled down (to 320 px wide and less) and after JPEG compression.
inline int DecodeFrameStamp(const QImage& frame)
{
    const int width = frame.width();
    const int height = frame.height();
    const int band = framestamp::BandHeight(height);
    if (frame.isNull() || width < framestamp::kCells * 2 || band < 1)
        return -1;
    // Sample the middle half of every cell, away from edges blurred by scaling or JPEG.
    const int top = band / 4;
    const int bottom = std::max(top + 1, band - band / 4);
    double means[framestamp::kCells];
    for (int cell = 0; cell < framestamp::kCells; ++cell) {
        const int left = framestamp::CellLeft(cell, width);
        const int right = framestamp::CellLeft(cell + 1, width);
        const int cellWidth = right - left;
        const int x0 = left + cellWidth / 4;
        const int x1 = std::max(x0 + 1, right - cellWidth / 4);
        const int xStep = std::max(1, (x1 - x0) / 8);
        const int yStep = std::max(1, (bottom - top) / 8);
        double sum = 0;
        int count = 0;
        for (int y = top; y < bottom; y += yStep) {
            for (int x = x0; x < x1; x += xStep) {
                sum += qGray(frame.pixel(x, y));
                ++count;
            }
        }
        means[cell] = count ? sum / count : 0;
    }
    return framestamp::DecodeCells(means);
}

// Draws the stamp of `number` into the top band of a picture (for fakes and tests that
// need stamped pictures without the synthetic camera).
inline void DrawFrameStamp(QImage& image, int number)
{
    if (image.isNull())
        return;
    const int band = framestamp::BandHeight(image.height());
    QPainter painter(&image);
    for (int cell = 0; cell < framestamp::kCells; ++cell) {
        const int left = framestamp::CellLeft(cell, image.width());
        const int right = framestamp::CellLeft(cell + 1, image.width());
        const bool light = framestamp::CellIsLight(cell, number);
        painter.fillRect(left, 0, right - left, band, light ? QColor(235, 235, 235) : QColor(16, 16, 16));
    }
}
