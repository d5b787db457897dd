#pragma once
// Drawing operations shared by the windows: the rounded-rectangle outline, the haloed label,
// fonts with a fallback family, and cutting a cell out of a sprite sheet.

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

// Font style bits of CreateSkinFont.
enum SkinFontStyle : int {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

// Colours of DrawHaloText.
inline constexpr unsigned kHaloColor = 0x50FFFFFF;
inline constexpr unsigned kHaloTextColor = 0xFF3B83BD;

// Closed rounded-rectangle outline, clockwise from the top edge, with corners of radius r.
// The radius is used as given: a radius larger than half a side folds the outline.
QPainterPath CreateRoundRectPath(const QRectF& rect, float r);

// One line of blue text in the layout rectangle, ended with an ellipsis when it does not fit,
// over a faint white rim one pixel wide on all four sides.
void DrawHaloText(QPainter& g, const QString& text, const QRectF& layout, const QFont& font);

// A font of this family, size in points and style bits; a family that is not installed gives
// the family the font configuration substitutes, or a sans-serif family with Cyrillic.
QFont CreateSkinFont(const QString& family, float sizePoints, int style);

// A copy of an area of the image; null when the area is empty or not wholly inside it.
std::unique_ptr<QImage> CutBitmapArea(const QImage& source, int x, int y, int width, int height);
