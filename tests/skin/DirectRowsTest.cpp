// Rows written straight into a painter's image must look exactly as Qt's own Source drawing
// would, touch nothing outside the part being painted, and refuse painters they cannot honour.
#include "skin/DirectRows.h"

#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A source with opaque, half-transparent and transparent pixels in distinct colours, with rows
// long enough for the wide copies and placed at every alignment.
QImage Source(QImage::Format format) {
    // Alpha by position: (x + y) % 3 == 0 gives 0, otherwise odd x gives 128 and even x 255. On
    // row 0 that makes x = 0, 1, 2 transparent, half and opaque, and each row starts at a
    // different phase.
    QImage img(37, 5, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor(7 * x, 40 * y, 200, (x + y) % 3 == 0 ? 0 : (x % 2 ? 128 : 255)));
    return img.convertToFormat(format);
}

// A uniform opaque green, so pixels that were written stand out from untouched ones. At 60 x 12 it
// holds the ring, the placed source and the clear with room around them.
QImage Target(QImage::Format format) {
    QImage img(60, 12, format);
    img.fill(QColor(10, 220, 90));
    return img;
}

// One painter setup: the target format, the source format, and a translation applied to both
// painters alike.
struct PainterCase {
    const char* name;
    QImage::Format target;
    QImage::Format source;
    QPoint translation;
};

class DirectRowsMatchQt : public ::testing::TestWithParam<PainterCase> {};

TEST_P(DirectRowsMatchQt, ACopyAndAClearGiveQtsOwnPixelsInsideTheRegionOnly) {
    const PainterCase& c = GetParam();
    const QImage source = Source(c.source);
    // Rows 1 to 8 and columns 2 to 51, less the 2 x 2 hole at (4, 3). Some rows are one span and
    // some are split in two.
    const QRegion within = QRegion(2, 1, 50, 8).subtracted(QRegion(4, 3, 2, 2));  // a ring

    QImage direct = Target(c.target);
    QImage expected = Target(c.target);
    {
        QPainter g(&direct);
        g.translate(c.translation);
        // The translation is set before the calls, so CopyRows must place both the image and the
        // region through it. With {6, -2} the ring's first row lands above the image and must be
        // left out.
        ASSERT_TRUE(skin::CopyRows(g, QPoint(3, 2), source, within));
        // Region (0, 9, 3, 2) lies wholly below the ring, so the clear is checked on its own.
        ASSERT_TRUE(skin::ClearRows(g, QRegion(0, 9, 3, 2)));
    }
    {
        QPainter g(&expected);
        g.translate(c.translation);
        // Qt's reference uses the same region as a clip and Source mode, so each pixel inside is
        // replaced by the source's, alpha included, rather than blended.
        g.setClipRegion(within);
        g.setCompositionMode(QPainter::CompositionMode_Source);
        g.drawImage(QPoint(3, 2), source);
        // Clipping is dropped because the clear's rectangle lies outside the ring. Source mode
        // still holds, so filling with transparent replaces the pixels instead of leaving them.
        g.setClipping(false);
        g.fillRect(QRect(0, 9, 3, 2), Qt::transparent);
    }
    // Raw words: pixel() would hide the unused byte of an opaque image, which must stay 0xff.
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            ASSERT_EQ(reinterpret_cast<const quint32*>(direct.constScanLine(y))[x],
                      reinterpret_cast<const quint32*>(expected.constScanLine(y))[x])
                << "at " << x << "," << y;
}

// Each case is named by its name field, which becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Painters, DirectRowsMatchQt,
    ::testing::Values(
        PainterCase{"translucentWindowSkin", QImage::Format_ARGB32_Premultiplied,
                    QImage::Format_ARGB32_Premultiplied, {}},
        PainterCase{"opaqueWindowSkin", QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, {}},
        PainterCase{"frameOnTranslucent", QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32, {}},
        PainterCase{"frameOnOpaque", QImage::Format_RGB32, QImage::Format_RGB32, {}},
        PainterCase{"translatedAndCutAtTheEdge", QImage::Format_ARGB32_Premultiplied,
                    QImage::Format_ARGB32_Premultiplied, {6, -2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DirectRows, APaintOfPartOfTheWindowWritesOnlyThatPart) {
    QImage target = Target(QImage::Format_ARGB32_Premultiplied);
    const QImage before = target;
    QPainter g(&target);
    // The system clip stands for a paint of only the top 4 rows. Both calls cover the whole image,
    // so they must cut their work to that clip themselves.
    g.paintEngine()->setSystemClip(QRegion(0, 0, 60, 4));
    // Copy and then clear: at column 1 the top rows end transparent, changed from the green, while
    // rows 4 and below must keep it.
    ASSERT_TRUE(skin::CopyRows(g, QPoint(0, 0), Source(QImage::Format_RGB32), QRegion(0, 0, 60, 12)));
    ASSERT_TRUE(skin::ClearRows(g, QRegion(0, 0, 60, 12)));
    // The painter is ended before comparing, so everything it wrote is in the image.
    g.end();
    for (int y = 0; y < target.height(); ++y)
        EXPECT_EQ(target.pixel(1, y) == before.pixel(1, y), y >= 4) << "row " << y;
}

// Each case sets one painter state that direct rows cannot reproduce. Both calls must report false
// and leave the image equal to its copy.
TEST(DirectRows, PaintersThatCannotBeHonouredAreRefusedWithNothingWritten) {
    const struct {
        const char* name;
        void (*setUp)(QPainter&);
        QImage::Format target;
    } cases[] = {
        {"clipped", [](QPainter& g) { g.setClipRect(0, 0, 4, 4); }, QImage::Format_ARGB32_Premultiplied},
        {"translucent", [](QPainter& g) { g.setOpacity(0.5); }, QImage::Format_ARGB32_Premultiplied},
        {"scaled", [](QPainter& g) { g.scale(2, 2); }, QImage::Format_ARGB32_Premultiplied},
        {"rotated", [](QPainter& g) { g.rotate(90); }, QImage::Format_ARGB32_Premultiplied},
        {"otherTargetFormat", [](QPainter&) {}, QImage::Format_RGB888},
    };
    for (const auto& c : cases) {
        QImage target = Target(c.target);
        const QImage before = target;
        QPainter g(&target);
        c.setUp(g);
        EXPECT_FALSE(skin::CopyRows(g, QPoint(0, 0), Source(QImage::Format_RGB32), QRegion(0, 0, 60, 12)))
            << c.name;
        EXPECT_FALSE(skin::ClearRows(g, QRegion(0, 0, 60, 12))) << c.name;
        g.end();
        EXPECT_EQ(target, before) << c.name;
    }
    // A source in a format with other bytes per pixel is refused as well.
    QImage target = Target(QImage::Format_ARGB32_Premultiplied);
    QPainter g(&target);
    // RGB888 packs 3 bytes per pixel against the target's 4.
    EXPECT_FALSE(skin::CopyRows(g, QPoint(0, 0), Source(QImage::Format_RGB888), QRegion(0, 0, 60, 12)));
}

}  // namespace
