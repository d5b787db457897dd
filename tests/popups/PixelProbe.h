#pragma once
// Small checks on composed window images and screenshots: how many pixels of an area look like
// a given colour, or like text of the program's blue or grey.

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>
#include <functional>

namespace probe {

// Colour of a pixel with the alpha undone, so premultiplied images compare like screenshots.
inline QColor At(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

inline int Count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (match(At(image, x, y)))
                ++n;
    return n;
}

inline bool Near(QColor c, QRgb want, int tolerance = 6)
{
    const QColor w = QColor::fromRgb(want);
    return std::abs(c.red() - w.red()) <= tolerance && std::abs(c.green() - w.green()) <= tolerance &&
           std::abs(c.blue() - w.blue()) <= tolerance;
}

// Opaque enough pixel clearly tinted towards blue (the labels' FF3B83BD and its anti-aliasing).
inline bool Bluish(QColor c)
{
    return c.alpha() > 100 && c.blue() - c.red() > 40 && c.blue() > 120;
}

// Darker neutral grey, such as the description's FF787878 on white.
inline bool Greyish(QColor c)
{
    return c.alpha() > 100 && c.red() < 200 && std::abs(c.red() - c.blue()) < 16 &&
           std::abs(c.red() - c.green()) < 16;
}

inline int CountNear(const QImage& image, const QRect& area, QRgb want, int tolerance = 6)
{
    return Count(image, area, [&](QColor c) { return c.alpha() > 200 && Near(c, want, tolerance); });
}

}  // namespace probe
