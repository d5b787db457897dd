// Shared drawing operations: rounded outlines, haloed labels, fonts with fallbacks, cutting
// cells out of images.
#include "skin/DrawingPrimitives.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

QImage Canvas(int w, int h, QColor background) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    return img;
}

QImage Filled(const QPainterPath& path, int w, int h) {
    QImage img = Canvas(w, h, Qt::transparent);
    QPainter g(&img);
    g.fillPath(path, Qt::black);
    return img;
}

bool Covered(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) == 255; }

TEST(RoundRectPath, StartsOnTheTopEdgeAndRunsClockwise) {
    const QPainterPath path = CreateRoundRectPath(QRectF(10, 20, 100, 60), 8);
    ASSERT_GT(path.elementCount(), 8);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_DOUBLE_EQ(path.elementAt(0).x, 18);
    EXPECT_DOUBLE_EQ(path.elementAt(0).y, 20);
    EXPECT_DOUBLE_EQ(path.elementAt(1).x, 10 + 100 - 16);  // first line stops 2r from the corner
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 100, 60));
    // Clockwise on screen: the path's signed area (shoelace, y down) is positive.
    double area = 0;
    const QPolygonF poly = path.toFillPolygon();
    for (int i = 0; i + 1 < poly.size(); ++i)
        area += poly[i].x() * poly[i + 1].y() - poly[i + 1].x() * poly[i].y();
    EXPECT_GT(area, 0);
}

TEST(RoundRectPath, CornersAreCutByTheRadiusAndZeroGivesARectangle) {
    const struct {
        float radius;
        bool cornerCovered;
    } cases[] = {{0, true}, {10, false}, {25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        const QImage img = Filled(CreateRoundRectPath(QRectF(10, 10, 100, 60), c.radius), 130, 90);
        for (const QPoint corner : {QPoint(10, 10), QPoint(109, 10), QPoint(10, 69), QPoint(109, 69)})
            EXPECT_EQ(Covered(img, corner.x(), corner.y()), c.cornerCovered);
        EXPECT_TRUE(Covered(img, 60, 40));
        EXPECT_TRUE(Covered(img, 60, 11));  // edge middles are inside
        EXPECT_TRUE(Covered(img, 11, 40));
        EXPECT_FALSE(Covered(img, 5, 40));
    }
}

TEST(RoundRectPath, AnOversizedRadiusIsNotClampedAndStaysDrawable) {
    const QPainterPath path = CreateRoundRectPath(QRectF(0, 0, 40, 20), 30);
    EXPECT_GT(path.boundingRect().width(), 40);  // folds past the rectangle
    const QImage img = Filled(path, 120, 120);
    // Drawn, and only where the folded outline lies.
    int covered = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0) {
                ++covered;
                EXPECT_TRUE(path.boundingRect().adjusted(-1, -1, 1, 1).contains(QPointF(x, y)))
                    << x << "," << y;
            }
    EXPECT_GT(covered, 40);
}

// Text pixels are the label's blue; halo pixels are lighter than the dark background.
struct LabelPixels {
    int textLeft = INT_MAX, textRight = -1, textBottom = -1;
    bool rimLeft = false, rimRight = false, rimAbove = false;
};

LabelPixels Analyse(const QImage& img) {
    LabelPixels r;
    const auto isText = [&](int x, int y) {
        const QRgb p = img.pixel(x, y);
        return qBlue(p) > qRed(p) + 40;
    };
    const auto isRim = [&](int x, int y) {
        const QRgb p = img.pixel(x, y);
        return !isText(x, y) && qRed(p) > 20 && std::abs(qRed(p) - qBlue(p)) < 12;
    };
    int topRow = INT_MAX;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (isText(x, y)) {
                r.textLeft = std::min(r.textLeft, x);
                r.textRight = std::max(r.textRight, x);
                r.textBottom = std::max(r.textBottom, y);
                topRow = std::min(topRow, y);
            }
    for (int y = 0; y < img.height(); ++y) {
        if (r.textLeft > 0 && isRim(r.textLeft - 1, y))
            r.rimLeft = true;
        if (r.textRight + 1 < img.width() && isRim(r.textRight + 1, y))
            r.rimRight = true;
    }
    for (int x = 0; x < img.width() && topRow > 0 && topRow != INT_MAX; ++x)
        if (isRim(x, topRow - 1))
            r.rimAbove = true;
    return r;
}

TEST(HaloText, ALabelOnADarkBackgroundKeepsALightRimOnAllSides) {
    QImage img = Canvas(200, 40, Qt::black);
    {
        QPainter g(&img);
        DrawHaloText(g, QStringLiteral("НЕТ КАМЕРЫ"), QRectF(10, 10, 180, 20),
                     CreateSkinFont("Tahoma", 10, FontStyleBold));
    }
    const LabelPixels p = Analyse(img);
    ASSERT_GE(p.textRight, 0) << "no text drawn";
    EXPECT_TRUE(p.rimLeft);
    EXPECT_TRUE(p.rimRight);
    EXPECT_TRUE(p.rimAbove);
    // The strokes' solid cores are the labels' blue itself, not a tint of it.
    int exact = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0x3B83BD)
                ++exact;
    EXPECT_GT(exact, 20);
}

TEST(HaloText, ALongLabelEndsInAnEllipsisOnOneLine) {
    const QFont font = CreateSkinFont("Tahoma", 9, FontStyleRegular);
    const QString label = QStringLiteral("Встроенная камера с очень длинным названием устройства");
    QImage img = Canvas(300, 80, Qt::black);
    {
        QPainter g(&img);
        DrawHaloText(g, label, QRectF(10, 5, 120, 70), font);
    }
    const LabelPixels p = Analyse(img);
    ASSERT_GE(p.textRight, 0);
    EXPECT_LE(p.textRight, 131);  // clipped to the box width, plus the halo
    EXPECT_LT(p.textBottom, 5 + QFontMetrics(font).height() + 2);  // never a second line

    // The same label drawn into a box wide enough shows in full and reaches further.
    QImage wide = Canvas(900, 80, Qt::black);
    {
        QPainter g(&wide);
        DrawHaloText(g, label, QRectF(10, 5, 880, 70), font);
    }
    EXPECT_GT(Analyse(wide).textRight, 200);
}

TEST(SkinFonts, FamiliesThatAreNotInstalledFallBackToOneThatWritesRussian) {
    const char* families[] = {"Tahoma", "Verdana", "Arial", "Verdnaa Misspelt", "MS Shell Dlg",
                              "DejaVu Sans", ""};
    for (const char* family : families) {
        SCOPED_TRACE(family);
        const QFont font = CreateSkinFont(family, 9.0f, FontStyleRegular);
        const QString used = QFontInfo(font).family();
        EXPECT_TRUE(QFontDatabase::hasFamily(used)) << used.toStdString();
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x0416)));  // Ж
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.0);
    }
    if (QFontDatabase::hasFamily("Liberation Sans")) {
        EXPECT_EQ(QFontInfo(CreateSkinFont("Arial", 9, 0)).family(), "Liberation Sans");
    }
}

// How a label in a skin font looks: its ink, row by row, drawn black on white with the baseline
// at row 60.
struct Ink {
    std::vector<int> rows;            // dark pixels in each row
    std::vector<double> rowCentre;    // their mean x in each row (-1: none)
    int total = 0;
    int Between(int from, int to) const
    {
        int sum = 0;
        for (int y = std::max(from, 0); y < std::min(to, int(rows.size())); ++y)
            sum += rows[size_t(y)];
        return sum;
    }
};

constexpr int kBaseline = 60;

Ink InkOf(const QFont& font, const QString& text = QStringLiteral("ЖЖЖ"))
{
    QImage image = Canvas(200, 90, Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(20, kBaseline, text);
    }
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        double xs = 0;
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++count;
                xs += x;
            }
        ink.rows.push_back(count);
        ink.rowCentre.push_back(count ? xs / count : -1);
        ink.total += count;
    }
    return ink;
}

// The style bits show on screen: bold is heavier, underline draws below the baseline, strikeout
// through the letters' middle, italic leans right, and the size is the size.
TEST(SkinFonts, StylesAndSizesShowInWhatIsDrawn) {
    const Ink plain = InkOf(CreateSkinFont("Verdana", 24, FontStyleRegular));
    ASSERT_GT(plain.total, 0);
    EXPECT_GT(InkOf(CreateSkinFont("Verdana", 24, FontStyleBold)).total, plain.total * 11 / 10) << "bold";
    EXPECT_GT(InkOf(CreateSkinFont("Verdana", 24, FontStyleUnderline)).Between(kBaseline, 90),
              plain.Between(kBaseline, 90) + 40) << "underline";
    const int middle = kBaseline - QFontMetrics(CreateSkinFont("Verdana", 24, 0)).xHeight() / 2;
    EXPECT_GT(InkOf(CreateSkinFont("Verdana", 24, FontStyleStrikeout)).Between(middle - 3, middle + 4),
              plain.Between(middle - 3, middle + 4) + 40) << "strikeout";
    // Italic: the top of an upright stroke stands further right of its foot than upright ones do.
    auto lean = [](const Ink& ink) {
        int top = 0, bottom = int(ink.rows.size()) - 1;
        while (top < bottom && ink.rows[size_t(top)] == 0)
            ++top;
        while (bottom > top && ink.rows[size_t(bottom)] == 0)
            --bottom;
        return ink.rowCentre[size_t(top + 2)] - ink.rowCentre[size_t(kBaseline - 2)];
    };
    const QString strokes = QStringLiteral("lll");
    EXPECT_GT(lean(InkOf(CreateSkinFont("Verdana", 24, FontStyleItalic), strokes)),
              lean(InkOf(CreateSkinFont("Verdana", 24, FontStyleRegular), strokes)) + 2) << "italic";
    // Sizes: a smaller size draws less; a size that cannot be drawn falls back to one that can.
    EXPECT_LT(InkOf(CreateSkinFont("Verdana", 7.5f, 0)).total, InkOf(CreateSkinFont("Verdana", 12, 0)).total);
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_GT(InkOf(CreateSkinFont("Verdana", bad, 0)).total, 0) << bad;
}

TEST(CutArea, CopiesAreasInsideTheImageAndRefusesTheRest) {
    QImage sheet(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            sheet.setPixel(x, y, qRgba(x, y, 7, 128 + x));
    const struct {
        QRect area;
        bool expected;
    } cases[] = {
        {{0, 0, 40, 30}, true},   {{10, 5, 8, 4}, true},     {{39, 29, 1, 1}, true},
        {{35, 0, 6, 10}, false},  {{0, 25, 10, 6}, false},   {{-1, 0, 5, 5}, false},
        {{0, -1, 5, 5}, false},   {{5, 5, 0, 4}, false},     {{5, 5, 4, 0}, false},
        {{5, 5, -3, 4}, false},   {{100, 100, 5, 5}, false}, {{0, 0, INT_MAX, 1}, false},
    };
    for (const auto& c : cases) {
        const QRect a = c.area;
        const auto piece = CutBitmapArea(sheet, a.x(), a.y(), a.width(), a.height());
        EXPECT_EQ(piece != nullptr, c.expected) << a.x() << "," << a.y() << " " << a.width()
                                                << "x" << a.height();
        if (piece) {
            EXPECT_EQ(piece->size(), a.size());
            EXPECT_EQ(piece->format(), sheet.format());  // alpha kept
            EXPECT_EQ(piece->pixel(0, 0), sheet.pixel(a.x(), a.y()));
            EXPECT_EQ(piece->pixel(a.width() - 1, a.height() - 1),
                      sheet.pixel(a.right(), a.bottom()));
        }
    }
    EXPECT_EQ(CutBitmapArea(QImage(), 0, 0, 1, 1), nullptr);
}

}  // namespace
