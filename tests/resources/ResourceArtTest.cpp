// The compiled-in artwork: sizes, pixel format, and that every picture sits where the
// windows cut and stretch it.
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRect>

#include <algorithm>

namespace {

QImage Load(int id) {
    QImage image(resources::PngPath(id));
    return image.convertToFormat(QImage::Format_ARGB32);
}

int Alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Pixels with at least half coverage (by default): a real picture, not a stray shadow.
int SolidPixels(const QImage& image, const QRect& area, int minAlpha = 128) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += Alpha(image, x, y) >= minAlpha ? 1 : 0;
    return count;
}

int MaxAlpha(const QImage& image, const QRect& area) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Alpha(image, x, y));
    return best;
}

bool SamePixels(const QImage& image, const QRect& a, const QRect& b) {
    return image.copy(a) == image.copy(b);
}

// A picture worth the name covers a good part of its 32 x 32 cell.
constexpr int kMinSolidInCell = 150;

struct SizeCase {
    int id;
    QSize size;
};

TEST(ResourceArt, EveryImageLoadsWithItsSizeAndEightBitAlpha) {
    const SizeCase cases[] = {
        {129, {800, 600}}, {131, {416, 96}}, {133, {300, 300}}, {135, {300, 300}},
        {136, {1000, 1000}}, {138, {480, 32}}, {139, {42, 108}}, {140, {420, 320}},
        {143, {224, 64}},
    };
    ASSERT_EQ(std::size(cases), std::size(resources::kPngIds));
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.id);
        QImageReader reader(resources::PngPath(c.id));
        EXPECT_EQ(reader.format(), "png");
        EXPECT_EQ(reader.size(), c.size);
        // Straight RGBA with 8 bits per channel reads as ARGB32 (16-bit PNGs would not).
        EXPECT_EQ(reader.imageFormat(), QImage::Format_ARGB32);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST(ResourceArt, AppIconIsASquareImageWithTransparency) {
    QImageReader reader(resources::AppIconPath());
    const QImage icon = reader.read();
    ASSERT_FALSE(icon.isNull()) << qPrintable(reader.errorString());
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_GE(icon.width(), 128);
    EXPECT_TRUE(icon.hasAlphaChannel());
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(Alpha(argb, 0, 0), 0) << "rounded tile leaves the corners clear";
    EXPECT_EQ(Alpha(argb, icon.width() / 2, icon.height() / 2), 255);
}

TEST(ResourceArt, UnknownIdIsAbsent) {
    EXPECT_FALSE(QFile::exists(resources::PngPath(130)));
    EXPECT_TRUE(QImage(resources::PngPath(999)).isNull());
}

// Every cell of the button sheet that the main window cuts: (x, y) of its top-left corner.
TEST(ButtonSheet, EveryCellTheButtonsUseHoldsAPicture) {
    const QImage sheet = Load(131);
    const QPoint used[] = {
        {0, 0},    {0, 32},   {0, 64},                          // close
        {32, 0},   {32, 32},  {32, 64},                         // settings
        {224, 0},  {224, 32}, {256, 32},                        // photo
        {64, 0},   {64, 32},  {64, 64},                         // camera
        {96, 0},   {96, 32},  {96, 64},                         // sound
        {160, 0},  {160, 32}, {160, 64}, {128, 0},              // no sound, no microphone
        {192, 0},  {192, 32}, {192, 64},                        // resolution
        {288, 0},  {288, 32}, {320, 0},  {352, 32}, {384, 32},  // record and its blink
    };
    for (const QPoint& cell : used) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.x() << "," << cell.y());
        // The pressed row is deliberately faded, so it only needs to be clearly visible.
        const int minAlpha = cell.y() == 64 ? 48 : 128;
        EXPECT_GE(SolidPixels(sheet, QRect(cell, QSize(32, 32)), minAlpha), kMinSolidInCell);
    }
}

TEST(ButtonSheet, HighlightedLooksDifferAndPressedLooksAreFaded) {
    const QImage sheet = Load(131);
    // Columns whose normal and highlighted looks both appear on screen.
    for (int x : {0, 32, 64, 96, 160, 192, 224, 288}) {
        SCOPED_TRACE(x);
        EXPECT_FALSE(SamePixels(sheet, QRect(x, 0, 32, 32), QRect(x, 32, 32, 32)));
    }
    for (int x : {0, 32, 64, 96, 160, 192}) {
        SCOPED_TRACE(x);
        const int normal = MaxAlpha(sheet, QRect(x, 0, 32, 32));
        const int pressed = MaxAlpha(sheet, QRect(x, 64, 32, 32));
        EXPECT_GT(pressed, 40);
        EXPECT_LT(pressed, normal * 3 / 4);
    }
    // The two blinking looks of a recording must be told apart.
    EXPECT_FALSE(SamePixels(sheet, QRect(352, 32, 32, 32), QRect(384, 32, 32, 32)));
    // The greyed looks are not the live ones.
    EXPECT_FALSE(SamePixels(sheet, QRect(224, 0, 32, 32), QRect(256, 32, 32, 32)));
    EXPECT_FALSE(SamePixels(sheet, QRect(288, 0, 32, 32), QRect(320, 0, 32, 32)));
}

TEST(ResolutionBadges, NineBadgesThenAnEmptyCell) {
    const QImage strip = Load(138);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(SolidPixels(strip, QRect(32 * i, 0, 32, 32)), kMinSolidInCell);
    }
    EXPECT_EQ(MaxAlpha(strip, QRect(32 * 9, 0, 32, 32)), 0) << "cell 9 is cut as an empty badge";
    // Badges 0 and 3 both read 4:3 but stand for different sizes; the others all differ.
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j)
            EXPECT_FALSE(SamePixels(strip, QRect(32 * i, 0, 32, 32), QRect(32 * j, 0, 32, 32)))
                << i << " vs " << j;
}

TEST(AboutButton, ThreeDistinctLooks) {
    const QImage sheet = Load(139);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(SolidPixels(sheet, QRect(0, 36 * i, 42, 36)), 300) << i;
    EXPECT_FALSE(SamePixels(sheet, QRect(0, 0, 42, 36), QRect(0, 36, 42, 36)));
    EXPECT_FALSE(SamePixels(sheet, QRect(0, 36, 42, 36), QRect(0, 72, 42, 36)));
}

TEST(SettingsIcons, SevenIconsInBothRowsWithDistinctHighlights) {
    const QImage sheet = Load(143);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const QRect plain(32 * k, 0, 32, 32), lit(32 * k, 32, 32, 32);
        EXPECT_GE(SolidPixels(sheet, plain), 60);
        EXPECT_GE(SolidPixels(sheet, lit), 60);
        EXPECT_FALSE(SamePixels(sheet, plain, lit));
    }
}

// Nearest-neighbour stretching repeats one column of the top and bottom bands and one row
// of the side bands; anything that varies along those axes would show as steps.
void ExpectBandsStretchCleanly(const QImage& skin, int left, int top, int right, int bottom) {
    const int w = skin.width(), h = skin.height();
    for (int y = 0; y < h; ++y) {
        if (y >= top && y < h - bottom)
            continue;
        for (int x = left + 1; x < w - right; ++x)
            ASSERT_EQ(skin.pixel(x, y), skin.pixel(left, y)) << "top/bottom band at " << x << "," << y;
    }
    for (int x = 0; x < w; ++x) {
        if (x >= left && x < w - right)
            continue;
        for (int y = top + 1; y < h - bottom; ++y)
            ASSERT_EQ(skin.pixel(x, y), skin.pixel(x, top)) << "side band at " << x << "," << y;
    }
}

TEST(MainSkin, FrameBandIsOpaqueAndCentreIsClear) {
    const QImage skin = Load(129);
    const int w = skin.width(), h = skin.height();
    // The frame proper, a few pixels into the band, is solid all the way round.
    for (int x = 12; x < w - 12; ++x) {
        ASSERT_EQ(Alpha(skin, x, 8), 255) << x;
        ASSERT_EQ(Alpha(skin, x, h - 9), 255) << x;
    }
    for (int y = 12; y < h - 12; ++y) {
        ASSERT_EQ(Alpha(skin, 8, y), 255) << y;
        ASSERT_EQ(Alpha(skin, w - 9, y), 255) << y;
    }
    // Corners are rounded: the very corner pixel is (nearly) clear, the inside of the corner
    // piece is solid.
    for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_LT(Alpha(skin, corner.x(), corner.y()), 100);
    for (QPoint inner : {QPoint(12, 12), QPoint(w - 13, 12), QPoint(12, h - 13), QPoint(w - 13, h - 13)})
        EXPECT_EQ(Alpha(skin, inner.x(), inner.y()), 255);
    // The camera picture shows through the centre even if the centre were ever drawn.
    EXPECT_EQ(MaxAlpha(skin, QRect(15, 15, w - 30, h - 30)), 0);
    ExpectBandsStretchCleanly(skin, 15, 15, 15, 15);
}

struct PopupSkinCase {
    int id;
    int left, top, right, bottom;
    QPoint pointer;      // a pixel inside the pointer
    QPoint besideTip;    // same height, in the stretched band: must be clear
};

TEST(PopupSkins, PointerStaysInTheCornerAndThePanelStretchesCleanly) {
    const PopupSkinCase cases[] = {
        {133, 50, 20, 15, 15, {33, 6}, {150, 6}},      // settings panel: pointer up
        {135, 50, 15, 15, 32, {35, 286}, {150, 286}},  // menu: notch down
    };
    for (const PopupSkinCase& c : cases) {
        SCOPED_TRACE(c.id);
        const QImage skin = Load(c.id);
        const int w = skin.width(), h = skin.height();
        EXPECT_GE(Alpha(skin, c.pointer.x(), c.pointer.y()), 200);
        EXPECT_LT(Alpha(skin, c.besideTip.x(), c.besideTip.y()), 20);
        // The centre is plain opaque white: rows and texts are drawn straight onto it.
        const QRect centre(c.left, c.top, w - c.left - c.right, h - c.top - c.bottom);
        const QImage middle = skin.copy(centre);
        for (int y = 0; y < middle.height(); ++y)
            for (int x = 0; x < middle.width(); ++x)
                ASSERT_EQ(middle.pixel(x, y), qRgba(255, 255, 255, 255)) << x << "," << y;
        // The white panel reaches into every band, so the frame joins the centre.
        EXPECT_EQ(skin.pixel(c.left - 1, h / 2), qRgba(255, 255, 255, 255));
        EXPECT_EQ(skin.pixel(w - c.right, h / 2), qRgba(255, 255, 255, 255));
        EXPECT_EQ(skin.pixel(w / 2, c.top - 1), qRgba(255, 255, 255, 255));
        EXPECT_EQ(skin.pixel(w / 2, h - c.bottom), qRgba(255, 255, 255, 255));
        // Soft shadows fade out inside the margins.
        for (int x = 0; x < w; ++x) {
            ASSERT_LT(Alpha(skin, x, 0), 64);
            ASSERT_LT(Alpha(skin, x, h - 1), 64);
        }
        ExpectBandsStretchCleanly(skin, c.left, c.top, c.right, c.bottom);
    }
}

TEST(AboutBackground, TextAreasAreLeftClearAndTheSeparatorIsDrawn) {
    const QImage about = Load(140);
    // Where the window writes its texts the picture is one flat colour.
    const QRect textAreas[] = {
        {115, 80, 290, 20},   // description
        {20, 110, 365, 20},   // version
        {15, 220, 385, 20},   // link
        {12, 246, 392, 58},   // "Ok"
    };
    for (const QRect& area : textAreas) {
        SCOPED_TRACE(testing::Message() << area.x() << "," << area.y());
        const QRgb first = about.pixel(area.topLeft());
        EXPECT_EQ(qAlpha(first), 255);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ASSERT_EQ(about.pixel(x, y), first) << x << "," << y;
    }
    // The separator under the link: darker than the panel on both sides of it.
    for (int x : {15, 200, 400}) {
        const int line = qGray(about.pixel(x, 242));
        EXPECT_LT(line, qGray(about.pixel(x, 238)) - 10) << x;
        EXPECT_LT(line, qGray(about.pixel(x, 246)) - 5) << x;
    }
    // The logo at the top left is a picture, not blank panel.
    EXPECT_GE(SolidPixels(about, QRect(20, 15, 85, 85)), 3000);
    int coloured = 0;
    for (int y = 15; y < 100; ++y)
        for (int x = 20; x < 105; ++x)
            coloured += about.pixel(x, y) != qRgba(255, 255, 255, 255) ? 1 : 0;
    EXPECT_GT(coloured, 3000);
}

TEST(Shutter, ApertureIsOpenInTheMiddleAndRoundOutside) {
    const QImage shutter = Load(136);
    EXPECT_EQ(Alpha(shutter, 500, 500), 0) << "the frozen picture shows through the opening";
    EXPECT_EQ(Alpha(shutter, 500, 80), 255) << "blades and barrel are solid";
    EXPECT_EQ(Alpha(shutter, 40, 500), 255);
    for (QPoint corner : {QPoint(0, 0), QPoint(999, 0), QPoint(0, 999), QPoint(999, 999)})
        EXPECT_EQ(Alpha(shutter, corner.x(), corner.y()), 0);
}

}  // namespace
