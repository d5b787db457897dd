// The shape a skinned window takes where the desktop cannot show per-pixel transparency: the
// region of opaque-enough pixels, and when a window rebuilds it.
#include "skin/CPNGDialog.h"
#include "skin/CompositorWatch.h"
#include "skin/ShapeMask.h"
#include "SkinTestIds.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// An image from rows of characters: '#' opaque, '+' just above the threshold, '-' just at it,
// '.' transparent.
QImage Picture(const std::vector<const char*>& rows, QImage::Format format) {
    const int w = int(strlen(rows.front()));
    QImage image(w, int(rows.size()), format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < w; ++x) {
            int alpha = 0;
            switch (rows[y][x]) {
            case '#': alpha = 255; break;
            case '+': alpha = kShapeAlphaThreshold + 1; break;
            case '-': alpha = kShapeAlphaThreshold; break;
            }
            image.setPixelColor(x, y, QColor(200, 100, 50, alpha));
        }
    return image;
}

QRegion RegionOf(const std::vector<const char*>& rows) {
    QRegion region;
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; rows[y][x]; ++x)
            if (rows[y][x] == '#' || rows[y][x] == '+')
                region += QRect(x, y, 1, 1);
    return region;
}

// Regions cover the same pixels (their rectangles may be cut differently).
testing::AssertionResult SameArea(const QRegion& a, const QRegion& b) {
    const QRegion difference = a.xored(b);
    if (difference.isEmpty())
        return testing::AssertionSuccess();
    const QRect r = difference.boundingRect();
    return testing::AssertionFailure() << "the regions differ within " << r.x() << "," << r.y()
                                       << " " << r.width() << "x" << r.height();
}

TEST(ShapeMask, OpaqueEnoughPixelsMakeTheRegion) {
    const struct {
        const char* what;
        std::vector<const char*> rows;
    } cases[] = {
        {"all opaque", {"####", "####"}},
        {"all transparent", {"....", "...."}},
        {"the threshold itself is outside", {"--++", "-+-+"}},
        {"rounded corners", {".####.", "######", "######", ".####."}},
        {"a hole in the middle", {"#####", "#...#", "#...#", "#####"}},
        {"two runs on a row", {"##..##", "##..##", "......", "..##.."}},
        {"one pixel", {"...", ".#.", "..."}},
        {"single column", {"#", ".", "#"}},
        {"runs touching the right edge", {"..###", ".####", "#####"}},
    };
    for (const auto& c : cases) {
        for (const QImage::Format format :
             {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32,
              QImage::Format_RGBA8888}) {
            SCOPED_TRACE(testing::Message() << c.what << ", format " << int(format));
            const QRegion mask = MaskFromAlpha(Picture(c.rows, format));
            EXPECT_TRUE(SameArea(mask, RegionOf(c.rows)));
        }
    }
}

TEST(ShapeMask, RowsAlikeMergeIntoOneBand) {
    // A panel with rounded corners: a handful of rectangles, not one per row.
    QImage panel(280, 156, QImage::Format_ARGB32_Premultiplied);
    panel.fill(Qt::transparent);
    {
        QPainter g(&panel);
        g.setRenderHint(QPainter::Antialiasing);
        g.setBrush(Qt::white);
        g.setPen(Qt::NoPen);
        g.drawRoundedRect(QRectF(0, 0, 280, 156), 6, 6);
    }
    const QRegion mask = MaskFromAlpha(panel);
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 280, 156));
    EXPECT_TRUE(mask.contains(QPoint(140, 78)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_LT(mask.rectCount(), 20);
}

TEST(ShapeMask, ImagesWithoutAlphaAreWholeAndNullImagesEmpty) {
    QImage rgb(7, 5, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    EXPECT_TRUE(SameArea(MaskFromAlpha(rgb), QRegion(0, 0, 7, 5)));
    EXPECT_TRUE(MaskFromAlpha(QImage()).isEmpty());
}

// A window whose content paints a block that can be made to cover its transparent centre.
class ContentWindow : public CPNGDialog {
public:
    ContentWindow() : CPNGDialog(102, kPatternPng, 15, 15, 15, 15, false) {}
    QRect block;

protected:
    void DrawContent(QPainter& g) override {
        if (!block.isEmpty())
            g.fillRect(block, Qt::darkGreen);
    }
};

// Without a compositing manager (held here, whatever the platform says).
class ShapedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        CompositorWatch::Instance().Force(false);
        w.setGeometry(100, 100, 400, 300);
        w.show();
        w.UpdateLayered();
    }
    void TearDown() override { CompositorWatch::Instance().Force(std::nullopt); }
    ContentWindow w;
};

TEST_F(ShapedWindow, TheShapeIsTheComposedImagesOpaquePixels) {
    ASSERT_TRUE(w.IsShaped());
    // The pattern skin's frame is opaque; its centre is not drawn.
    EXPECT_TRUE(SameArea(w.mask(), QRegion(0, 0, 400, 300) - QRegion(15, 15, 370, 270)));
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
}

TEST_F(ShapedWindow, ANewSizeGivesANewShape) {
    w.resize(500, 350);
    w.UpdateLayered();
    EXPECT_TRUE(SameArea(w.mask(), QRegion(0, 0, 500, 350) - QRegion(15, 15, 470, 320)));
}

TEST_F(ShapedWindow, ContentChangesTheShapeOnlyWhenTheWindowSaysSo) {
    // Content of a new footprint at the same size: every frame keeps the shape it has...
    w.block = QRect(100, 100, 50, 40);
    for (int frame = 0; frame < 3; ++frame)
        w.UpdateLayered();
    EXPECT_FALSE(w.mask().contains(QPoint(120, 120)));
    // ... until the window says its footprint changed.
    w.InvalidateShape();
    w.UpdateLayered();
    EXPECT_TRUE(w.mask().contains(QPoint(120, 120)));
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
}

TEST_F(ShapedWindow, ACompositorTakesTheShapeAwayAndItsEndBringsItBack) {
    CompositorWatch::Instance().Force(true);
    EXPECT_FALSE(w.IsShaped());
    EXPECT_TRUE(w.mask().isEmpty());
    CompositorWatch::Instance().Force(false);
    w.UpdateLayered();
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
}

TEST(ShapedWindowFade, AShapedWindowShowsAtFullOpacityAtOnceOthersFadeIn) {
    // Without a compositor a translucent step would show dark over black: the window is shown
    // whole at once, while its fade level still runs for the program's own bookkeeping.
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing);
        CompositorWatch::Instance().Force(compositing);
        ContentWindow w;
        w.setGeometry(100, 100, 400, 300);
        w.show();
        ASSERT_LT(w.m_nAlpha, 255);
        const QImage shown = w.grab().toImage();
        const QColor corner = QColor::fromRgba(shown.pixel(3, 7));
        if (compositing) {
            EXPECT_LT(corner.alpha(), 255);
        } else {
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_EQ(corner.red(), 3);
            EXPECT_EQ(corner.green(), 7);
        }
    }
    CompositorWatch::Instance().Force(std::nullopt);
}

TEST_F(ShapedWindow, AWindowWithNothingOpaqueKeepsASinglePixel) {
    w.LoadSkin(kMissingPng);
    w.UpdateLayered();
    EXPECT_TRUE(SameArea(w.mask(), QRegion(0, 0, 1, 1)));
}

// A skin whose outer ring is partly transparent, as antialiased rounded corners and soft
// bottom edges are: without a compositor the pixels the shape keeps show their own colour,
// not the colour darkened by their alpha; with one they stay translucent.
TEST(ShapedWindowEdges, KeptEdgePixelsShowTheirOwnColourWithoutACompositor) {
    const QColor light(230, 240, 250);
    QImage skin(60, 60, QImage::Format_ARGB32);
    skin.fill(light);
    for (int i = 0; i < 60; ++i)
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 59), QPoint(0, i), QPoint(59, i)})
            skin.setPixelColor(p, QColor(light.red(), light.green(), light.blue(), 200));
    for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 59), QPoint(59, 59)})
        skin.setPixelColor(corner, QColor(light.red(), light.green(), light.blue(), 60));
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing);
        CompositorWatch::Instance().Force(compositing);
        ContentWindow w;
        w.m_pSkin = std::make_unique<QImage>(skin.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        w.SliceSkin(15, 15, 15, 15);
        w.setGeometry(100, 100, 300, 200);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));  // faded in
        w.UpdateLayered();
        const QImage shown = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (const QPoint edge : {QPoint(0, 100), QPoint(150, 199), QPoint(299, 100), QPoint(150, 0)}) {
            const QColor c = shown.pixelColor(edge);
            if (!compositing) {
                EXPECT_EQ(c.alpha(), 255);
                EXPECT_NEAR(c.red(), light.red(), 1) << edge.x() << "," << edge.y();
                EXPECT_NEAR(c.green(), light.green(), 1) << edge.x() << "," << edge.y();
                EXPECT_NEAR(c.blue(), light.blue(), 1) << edge.x() << "," << edge.y();
                EXPECT_TRUE(w.mask().contains(edge));
            } else {
                EXPECT_NEAR(c.alpha(), 200, 1) << edge.x() << "," << edge.y();
            }
        }
        if (!compositing) {
            EXPECT_FALSE(w.mask().contains(QPoint(0, 0))) << "a nearly transparent corner is cut away";
            EXPECT_TRUE(w.mask().contains(QPoint(1, 1)));
        }
    }
    CompositorWatch::Instance().Force(std::nullopt);
}

}  // namespace
