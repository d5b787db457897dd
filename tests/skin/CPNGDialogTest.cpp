// The skinned window: loading, slicing and composing the skin, the fade-in, the modal loop and
// the mouse interaction, on the offscreen platform.
#include "skin/CPNGDialog.h"
#include "skin/SkinGeometry.h"
#include "SkinTestIds.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// A window that records every composition of its content.
class ProbeWindow : public CPNGDialog {
public:
    using CPNGDialog::CPNGDialog;
    // Counts DrawContent calls; several tests zero it once the fade has finished, so that only the
    // compositions they trigger themselves are counted.
    int contentCalls = 0;
    // Incremented on each OnInitDialog; the modal and popup tests expect exactly one per DoModal
    // or Create.
    int initCalls = 0;
    // Records m_nAlpha at each composition, in order. DistinctInOrder then reduces it to the fade
    // levels that were actually drawn.
    std::vector<int> alphas;
    // Every id passed to OnTimer, recorded before the base class handles it, so the test can check
    // which timers fired and when they stopped.
    std::vector<int> timerIds;
    // Optional hook that runs inside DrawContent with the composing painter. Tests use it to paint
    // marker pixels, to count draws, or to request a composition while one is already running.
    std::function<void(ProbeWindow&, QPainter&)> onDraw;
    // Optional hook that runs after the base OnInitDialog, so it sees an initialised window; one
    // test uses it to end the modal loop during initialisation.
    std::function<void(ProbeWindow&)> onInit;
    // When set, hideEvent rearms the fade before the base class handles the hide, so the next show
    // fades in again.
    bool resetFadeWhenHidden = false;

    // Calls the base class first and the hook after it, and returns true whatever the base
    // returned.
    bool OnInitDialog() override {
        ++initCalls;
        CPNGDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return true;
    }
    // Records the id and then forwards it, so the sizing timer and program timers still reach the
    // base logic.
    void OnTimer(int id) override {
        timerIds.push_back(id);
        CPNGDialog::OnTimer(id);
    }

protected:
    // Replaces the base content drawing and does not call it. The alpha is read here, during
    // composition, which is what lets alphas trace the fade.
    void DrawContent(QPainter& g) override {
        ++contentCalls;
        alphas.push_back(m_nAlpha);
        if (onDraw)
            onDraw(*this, g);
    }
    // Zeroing the alpha and clearing m_bFadeStarted before the base hide makes the next show start
    // a full fade from the first level.
    void hideEvent(QHideEvent* e) override {
        if (resetFadeWhenHidden) {  // as the popups do, to fade in on every show
            m_nAlpha = 0;
            m_bFadeStarted = false;
        }
        CPNGDialog::hideEvent(e);
    }
};

// Where in the pattern image a back-buffer pixel came from; nothing for a pixel the skin
// did not cover.
std::optional<QPoint> SourceOf(QRgb p) {
    // Only fully opaque pixels whose blue channel has the pattern's marker value count as skin. A
    // transparent pixel or a content fill such as pure red or green returns nothing. Red and green
    // hold 8-bit coordinates, so the pattern cannot exceed 256 pixels in either direction.
    if (qAlpha(p) != 255 || qBlue(p) != 0x40)
        return std::nullopt;
    return QPoint(qRed(p), qGreen(p));
}

// Drops zeros and consecutive repeats. For example, {0, 20, 20, 40, 255, 255} becomes {20, 40,
// 255}, so several compositions at the same level count once. A value that comes back after a
// different one would appear again.
std::vector<int> DistinctInOrder(const std::vector<int>& values) {
    std::vector<int> out;
    for (int v : values)
        if (v != 0 && (out.empty() || out.back() != v))
            out.push_back(v);
    return out;
}

// The expected distinct alphas of one full fade: twelve steps of 20 from 20 to 240, then 255.
const std::vector<int> kFadeLevels{20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 255};

// ---- Loading ----

TEST(SkinLoading, MissingOrBrokenImagesGiveNoImageAndTheWindowStillComposes) {
    // The three unusable resources: absent, corrupt, and empty. Each must yield no image, yet the
    // window must still build and compose.
    for (int id : {kMissingPng, kBrokenPng, kEmptyPng}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadPngResource(id), nullptr);
        // After the leading id come the skin resource, the left, top, right and bottom margins,
        // and the draw-centre flag, in the same order the frame table passes them.
        ProbeWindow w(102, id, 15, 15, 15, 15, false);
        EXPECT_EQ(w.m_pSkin, nullptr);
        EXPECT_EQ(w.m_pTopLeft, nullptr);
        // Reloading the same bad id must not report a whole skin.
        EXPECT_NE(w.LoadSkin(id), CPNGDialog::SkinOutcome::Whole);
        // A single red pixel drawn as content proves that DrawContent still runs and lands in the
        // back buffer when there is no skin.
        w.onDraw = [](ProbeWindow&, QPainter& g) { g.fillRect(100, 100, 1, 1, Qt::red); };
        w.resize(300, 200);
        w.UpdateLayered();
        ASSERT_EQ(w.contentCalls, 1);
        const QImage& img = w.BackBuffer();
        EXPECT_EQ(img.pixel(100, 100), qRgba(255, 0, 0, 255));
        // With no frame pieces, both the corner and a point in the top band stay fully
        // transparent.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(150, 5)), 0);
    }
}

TEST(SkinLoading, AWindowWithoutItsSkinKnowsWhy) {
    // Each unusable resource maps to its own reason. An empty resource counts as unreadable, not
    // missing.
    const struct {
        int id;
        CPNGDialog::SkinOutcome outcome;
    } cases[] = {
        {kMissingPng, CPNGDialog::SkinOutcome::ImageMissing},
        {kBrokenPng, CPNGDialog::SkinOutcome::ImageUnreadable},
        {kEmptyPng, CPNGDialog::SkinOutcome::ImageUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ProbeWindow w(102, c.id, 15, 15, 15, 15, false);
        EXPECT_EQ(w.Skin(), c.outcome);
        EXPECT_EQ(w.m_pSkin, nullptr);
    }
    // Margins wider than the image leave out the pieces that do not fit; a skin that fits is
    // whole and drawn.
    {
        // Left and right margins of 60 each add up to 120, which is wider than the pattern's 100
        // columns (the sliced sizes below show 100 by 80). Re-slicing with 15-pixel margins then
        // makes the skin whole.
        ProbeWindow w(102, kPatternPng, 60, 15, 60, 15, false);
        EXPECT_EQ(w.Skin(), CPNGDialog::SkinOutcome::MarginsDoNotFit);
        EXPECT_EQ(w.SliceSkin(15, 15, 15, 15), CPNGDialog::SkinOutcome::Whole);
        EXPECT_EQ(w.Skin(), CPNGDialog::SkinOutcome::Whole);
    }
    {
        ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
        EXPECT_EQ(w.Skin(), CPNGDialog::SkinOutcome::Whole);
        w.resize(300, 200);
        w.UpdateLayered();
        // The unscaled top-left corner of the pattern skin: red = x, green = y of the source.
        const QRgb corner = w.BackBuffer().pixel(3, 7);
        EXPECT_EQ(qRed(corner), 3);
        EXPECT_EQ(qGreen(corner), 7);
        EXPECT_EQ(w.Skin(), CPNGDialog::SkinOutcome::Whole);
    }
}

// A failed load must leave no stale pieces or margins from the skin that was there before.
TEST(SkinLoading, LoadSkinReplacesTheOldSkinAndDropsItsPieces) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    ASSERT_NE(w.m_pTopLeft, nullptr);
    // The broken image clears the whole image, every piece and the stored margins, so nothing from
    // the old skin can be drawn.
    EXPECT_EQ(w.LoadSkin(kBrokenPng), CPNGDialog::SkinOutcome::ImageUnreadable);
    EXPECT_EQ(w.m_pSkin, nullptr);
    EXPECT_EQ(w.m_pTopLeft, nullptr);
    EXPECT_EQ(w.m_nMarginLeft, 0);
    // LoadSkin alone does not slice: after a good reload, m_pSkin is the full pattern and there
    // are no pieces until SliceSkin runs.
    ASSERT_EQ(w.LoadSkin(kPatternPng), CPNGDialog::SkinOutcome::Whole);
    EXPECT_EQ(w.m_pSkin->size(), QSize(kPatternWidth, kPatternHeight));
    EXPECT_EQ(w.m_pTopLeft, nullptr);
}

// ---- Slicing and composition ----

struct FrameCase {
    // Left, top, right and bottom margins used both to slice the pattern and to check the result.
    QMargins margins;
    // Whether the centre piece is drawn, or left transparent for DrawContent.
    bool drawCenter;
    // The window size to compose and check.
    QSize window;
};

// Checks every pixel of the back buffer against the nine-slice rules.
void ExpectNineSliceFrame(const QImage& img, const FrameCase& c) {
    // Window size and margins in the short names used by the zone tests below.
    const int W = c.window.width(), H = c.window.height();
    const int L = c.margins.left(), T = c.margins.top(), R = c.margins.right(),
              B = c.margins.bottom();
    // With 15-pixel margins on the 100 by 80 pattern and a 670 by 510 window, the source inner
    // area is 70 by 50 and the destination inner area is 640 by 480.
    const int srcInnerW = kPatternWidth - L - R, srcInnerH = kPatternHeight - T - B;
    const int dstInnerW = W - L - R, dstInnerH = H - T - B;
    ASSERT_EQ(img.size(), c.window);

    // Nearest source column or row of a stretched piece, with one pixel of slack for rounding.
    const auto stretchedOk = [](int src, int srcStart, int srcLen, int dst, int dstStart,
                                int dstLen) {
        // Maps the centre of a destination pixel back into the source span. For example, with
        // source start 15, length 70 and destination length 640, pixel 15 gives an ideal of about
        // 15.05; source column 15, whose centre is at 15.5, is 0.45 away and passes. The source
        // value must also lie inside the span.
        const double ideal = srcStart + (dst - dstStart + 0.5) * srcLen / dstLen;
        return src >= srcStart && src < srcStart + srcLen && std::abs(src + 0.5 - ideal) <= 1.0;
    };

    // Stops after five bad pixels so that a wrong frame reports a few samples, not thousands.
    int failures = 0;
    for (int y = 0; y < H && failures < 5; ++y) {
        for (int x = 0; x < W && failures < 5; ++x) {
            const auto src = SourceOf(img.pixel(x, y));
            // The right band starts at W - R and the bottom band at H - B. A pixel in two bands is
            // a corner.
            const bool left = x < L, right = x >= W - R, top = y < T, bottom = y >= H - B;
            bool ok = false;
            if ((left || right) && (top || bottom)) {
                // Corners are copied unscaled.
                const int sx = left ? x : kPatternWidth - (W - x);
                const int sy = top ? y : kPatternHeight - (H - y);
                ok = src && *src == QPoint(sx, sy);
            } else if (top || bottom) {
                // Top and bottom edges stretch horizontally only.
                const int sy = top ? y : kPatternHeight - (H - y);
                ok = src && src->y() == sy &&
                     stretchedOk(src->x(), L, srcInnerW, x, L, dstInnerW);
            } else if (left || right) {
                // Left and right edges stretch vertically only.
                const int sx = left ? x : kPatternWidth - (W - x);
                ok = src && src->x() == sx &&
                     stretchedOk(src->y(), T, srcInnerH, y, T, dstInnerH);
            } else if (c.drawCenter) {
                ok = src && stretchedOk(src->x(), L, srcInnerW, x, L, dstInnerW) &&
                     stretchedOk(src->y(), T, srcInnerH, y, T, dstInnerH);
            } else {
                // Without the centre flag, the inner area must stay fully transparent, whatever
                // the skin holds there.
                ok = qAlpha(img.pixel(x, y)) == 0;  // the centre stays for DrawContent
            }
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex
                              << img.pixel(x, y);
            }
        }
    }
}

TEST(SkinComposition, NineSliceFrameForATableOfSizesAndMargins) {
    // Three margin sets, two of them uneven, so left and right (or top and bottom) cannot be
    // swapped unnoticed.
    const QMargins mainWindow(15, 15, 15, 15), settings(50, 20, 15, 15), menu(50, 15, 15, 32);
    // The sizes include odd ones (301 by 201), ones far larger than the pattern (1950 by 1110),
    // and 60 by 45, whose 30 by 15 inner area shrinks the pattern's inner span instead of
    // stretching it.
    const FrameCase cases[] = {
        {mainWindow, false, {670, 510}},  {mainWindow, false, {301, 201}},
        {mainWindow, false, {1950, 1110}}, {mainWindow, false, {60, 45}},
        {settings, true, {246, 318}},     {settings, true, {400, 120}},
        {menu, true, {246, 318}},         {menu, true, {70, 50}},
        {mainWindow, true, {100, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height()
                                        << " margins " << c.margins.left() << ","
                                        << c.margins.top() << "," << c.margins.right() << ","
                                        << c.margins.bottom() << " centre " << c.drawCenter);
        ProbeWindow w(102, kPatternPng, c.margins.left(), c.margins.top(), c.margins.right(),
                      c.margins.bottom(), c.drawCenter);
        w.resize(c.window);
        w.UpdateLayered();
        // Composing a window that is not shown calls DrawContent exactly once.
        EXPECT_EQ(w.contentCalls, 1);
        ExpectNineSliceFrame(w.BackBuffer(), c);
    }
}

// One window is shrunk, grown back and widened. Each size must be recomposed from the current
// pieces, with nothing kept from an earlier size.
TEST(SkinComposition, ResizingAndReskinningRecomposeFromTheCurrentPieces) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    const QMargins mainWindow(15, 15, 15, 15), settings(50, 20, 15, 15);
    for (const QSize size : {QSize(670, 510), QSize(301, 201), QSize(670, 510), QSize(900, 510)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        w.resize(size);
        w.UpdateLayered();
        ExpectNineSliceFrame(w.BackBuffer(), {mainWindow, false, size});
    }
    // The reload drops the old pieces first, so the following slice starts from the full image.
    ASSERT_EQ(w.LoadSkin(kPatternPng), CPNGDialog::SkinOutcome::Whole);
    // The flag is set before SliceSkin, because the expected frame for the new margins includes a
    // drawn centre.
    w.m_bDrawCenter = true;
    w.SliceSkin(50, 20, 15, 15);
    w.UpdateLayered();
    ExpectNineSliceFrame(w.BackBuffer(), {settings, true, QSize(900, 510)});
}

// With the centre flag, slicing replaces m_pSkin with the centre piece. On the 100 by 80 pattern
// with margins 50, 20, 15, 15, that piece is 35 by 45 and starts at source (50,20).
TEST(SkinComposition, SlicedPiecesHaveTheirAreasAndTheCentreReplacesTheSkin) {
    ProbeWindow withCentre(132, kPatternPng, 50, 20, 15, 15, true);
    ASSERT_NE(withCentre.m_pSkin, nullptr);
    EXPECT_EQ(withCentre.m_pSkin->size(), QSize(35, 45));
    EXPECT_EQ(SourceOf(withCentre.m_pSkin->pixel(0, 0)), QPoint(50, 20));
    EXPECT_EQ(withCentre.m_pTopLeft->size(), QSize(50, 20));
    // The bottom piece spans the inner width (35) and the bottom margin (15), and starts at source
    // row 80 - 15 = 65.
    EXPECT_EQ(withCentre.m_pBottom->size(), QSize(35, 15));
    EXPECT_EQ(SourceOf(withCentre.m_pBottom->pixel(0, 0)), QPoint(50, 65));
    EXPECT_EQ(withCentre.m_pLeft->size(), QSize(50, 45));

    // Without the centre flag, m_pSkin stays the full, uncut image.
    ProbeWindow noCentre(102, kPatternPng, 15, 15, 15, 15, false);
    EXPECT_EQ(noCentre.m_pSkin->size(), QSize(kPatternWidth, kPatternHeight));
}

// A skin drawn whole: every corner of the window shows the image's corner, the middle its
// middle (within a pixel where the image is shrunk).
void ExpectWholeImageStretched(const QImage& img) {
    // Probes the four extreme corners and the middle. The tolerance of one pixel covers rounding
    // when the window is smaller than the image, as 50 by 40 is here.
    const int W = img.width(), H = img.height();
    const struct {
        QPoint at;
        QPoint source;
    } probes[] = {
        {{0, 0}, {0, 0}},
        {{W - 1, 0}, {kPatternWidth - 1, 0}},
        {{0, H - 1}, {0, kPatternHeight - 1}},
        {{W - 1, H - 1}, {kPatternWidth - 1, kPatternHeight - 1}},
        {{W / 2, H / 2}, {kPatternWidth / 2, kPatternHeight / 2}},
    };
    for (const auto& p : probes) {
        const auto src = SourceOf(img.pixel(p.at));
        ASSERT_TRUE(src) << p.at.x() << "," << p.at.y();
        EXPECT_NEAR(src->x(), p.source.x(), 1) << p.at.x() << "," << p.at.y();
        EXPECT_NEAR(src->y(), p.source.y(), 1) << p.at.x() << "," << p.at.y();
    }
}

TEST(SkinComposition, AnUnslicedSkinIsStretchedOverTheWholeWindow) {
    for (const QSize size : {QSize(420, 320), QSize(344, 257), QSize(50, 40)}) {
        // Starts with a missing skin and zero margins, then loads the pattern without slicing, so
        // the whole image is the only thing to draw.
        ProbeWindow w(130, kMissingPng, 0, 0, 0, 0, true);
        ASSERT_EQ(w.LoadSkin(kPatternPng), CPNGDialog::SkinOutcome::Whole);
        w.resize(size);
        w.UpdateLayered();
        ExpectWholeImageStretched(w.BackBuffer());
    }
}

// Declared here because the About test uses it; it is defined with the interaction helpers further
// down.
void SendMouse(QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons);

// The About window's base: its whole image stretched over the window whatever its size; its
// border does not resize it, and a press inside drags it.
TEST(SkinComposition, TheDefaultWindowStretchesItsWholeImageAndIsDraggedNotResized) {
    // Built with the default constructor, so the test can check the defaults' own sizing and
    // dragging behaviour.
    ProbeWindow about;
    // The test has no About artwork of its own.
    ASSERT_EQ(about.LoadSkin(kPatternPng), CPNGDialog::SkinOutcome::Whole);
    for (const QSize size : {QSize(420, 320), QSize(300, 200)}) {
        about.resize(size);
        about.UpdateLayered();
        ExpectWholeImageStretched(about.BackBuffer());
    }
    about.setGeometry(100, 100, 420, 320);
    about.show();
    // The fade finishes before any mouse input is sent, so fade compositions cannot interleave
    // with the interaction.
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.m_nAlpha == 255; }, 3000));
    const QPoint border(415, 160);  // inside the 15-pixel band on the right
    SendMouse(about, QEvent::MouseButtonPress, border, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(about.m_nSizingEdge, SizeNone);
    // Runs one step of the sizing timer by hand. If the band press had started a resize, this step
    // would change the geometry.
    about.OnTimer(kSizingTimerId);
    SendMouse(about, QEvent::MouseButtonRelease, border, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(about.geometry(), QRect(100, 100, 420, 320)) << "the border resized the window";
    const QPoint inside(200, 150);
    SendMouse(about, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    // Dragging by (40,10) from (100,100) must move the window to (140,110) with its size
    // unchanged.
    SendMouse(about, QEvent::MouseMove, inside + QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
    SendMouse(about, QEvent::MouseButtonRelease, inside + QPoint(40, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(about.geometry(), QRect(140, 110, 420, 320)) << "the window was not dragged";
}

TEST(SkinComposition, TheMainWindowArtworkKeepsItsCornersAndATransparentCentre) {
    // The artwork is checked only if it is linked into the test. Its corners are 15 pixels, so the
    // bottom-right corner comes from source (785..799, 585..599).
    const auto source = LoadPngResource(129);
    if (!source)
        GTEST_SKIP() << "artwork not linked";
    ASSERT_EQ(source->size(), QSize(800, 600));
    for (const QSize size : {QSize(670, 510), QSize(1950, 1110), QSize(301, 201)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ProbeWindow w(102, 129, 15, 15, 15, 15, false);
        w.resize(size);
        w.UpdateLayered();
        const QImage& img = w.BackBuffer();
        const int W = size.width(), H = size.height();
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 15; ++x) {
                ASSERT_EQ(img.pixel(x, y), source->pixel(x, y));
                ASSERT_EQ(img.pixel(W - 15 + x, H - 15 + y), source->pixel(785 + x, 585 + y));
            }
        // Each column of the top and bottom bands is one column of the artwork's band, whole:
        // the bands stretch along x only.
        const auto columnOfBand = [&](int x, int top, int sourceTop) {
            for (int sx = 15; sx < 785; ++sx) {
                bool same = true;
                for (int y = 0; y < 15 && same; ++y)
                    same = img.pixel(x, top + y) == source->pixel(sx, sourceTop + y);
                if (same)
                    return true;
            }
            return false;
        };
        for (int x : {15, W / 3, W / 2, W - 16}) {
            EXPECT_TRUE(columnOfBand(x, 0, 0)) << "top, x " << x;
            EXPECT_TRUE(columnOfBand(x, H - 15, 585)) << "bottom, x " << x;
        }
        // Samples every seventh pixel of the inner area, all of which must stay transparent
        // because the centre is not drawn.
        for (int y = 15; y < H - 15; y += 7)
            for (int x = 15; x < W - 15; x += 7)
                ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
    }
}

TEST(SkinComposition, MarginsThatDoNotFitTheImageStillShowTheSkin) {
    // No corner can be cut: the whole image is stretched instead of an empty window.
    for (bool centre : {false, true}) {
        // A 120-pixel left margin leaves no room for any corner, so no pieces are cut and the full
        // image is kept and drawn stretched, with or without the centre flag.
        ProbeWindow w(132, kPatternPng, 120, 10, 10, 10, centre);
        EXPECT_EQ(w.m_pTopLeft, nullptr);
        ASSERT_NE(w.m_pSkin, nullptr);
        w.resize(300, 200);
        w.UpdateLayered();
        ExpectWholeImageStretched(w.BackBuffer());
    }
    // Corners fit but no centre is left: the frame is drawn, the centre stays empty.
    ProbeWindow w(132, kPatternPng, 50, 10, 50, 10, true);
    ASSERT_NE(w.m_pTopLeft, nullptr);
    EXPECT_EQ(w.m_pTop, nullptr);
    EXPECT_EQ(w.m_pSkin, nullptr);
    w.resize(300, 200);
    w.UpdateLayered();
    const QImage& img = w.BackBuffer();
    EXPECT_EQ(SourceOf(img.pixel(0, 0)), QPoint(0, 0));
    // The bottom-right window pixel (299,199) comes from the corner's last source pixel (99,79).
    EXPECT_EQ(SourceOf(img.pixel(299, 199)), QPoint(99, 79));
    EXPECT_EQ(qAlpha(img.pixel(150, 100)), 0);
}

TEST(SkinComposition, AZeroSizedWindowComposesNothing) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    // Sizes with a zero dimension. The test skips if the platform refuses them.
    for (const QSize size : {QSize(0, 0), QSize(0, 50), QSize(50, 0)}) {
        w.resize(size);
        if (w.size() != size)
            GTEST_SKIP() << "window system keeps a minimum size";
        w.UpdateLayered();
        // No DrawContent call is made, and the composing guard must not be left set after bailing
        // out early.
        EXPECT_EQ(w.contentCalls, 0);
        EXPECT_FALSE(w.m_bComposing);
    }
}

TEST(SkinComposition, AMaximisedWindowDrawsNoFrameUntilRestored) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(400, 300);
    // Maximising is expected to set m_bMaximized. The window is then sized back to 400 by 300, so
    // the frame test does not depend on the screen size the platform maximised to.
    w.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(w.m_bMaximized);
    w.resize(400, 300);
    w.UpdateLayered();
    // A maximised window gets its content but no frame, so the corner stays transparent.
    EXPECT_EQ(qAlpha(w.BackBuffer().pixel(0, 0)), 0);
    EXPECT_EQ(w.contentCalls, 1);
    w.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(w.m_bMaximized);
    w.UpdateLayered();
    EXPECT_EQ(SourceOf(w.BackBuffer().pixel(0, 0)), QPoint(0, 0));
}

// Two compositions on one window: the first paints everything green, and the second must show the
// frame and a transparent centre again, proving that the buffer is cleared each time.
TEST(SkinComposition, ContentIsDrawnOverTheFrameOnAFreshBufferEachTime) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(300, 200);
    int frame = 0;
    w.onDraw = [&frame](ProbeWindow&, QPainter& g) {
        // Nearest-neighbour stretching is the painter's mode on entry.
        EXPECT_FALSE(g.testRenderHint(QPainter::SmoothPixmapTransform));
        if (frame++ == 0)
            g.fillRect(0, 0, 300, 200, Qt::green);  // covers the frame too
        else
            g.fillRect(150, 100, 1, 1, Qt::blue);
    };
    w.UpdateLayered();
    EXPECT_EQ(w.BackBuffer().pixel(0, 0), qRgba(0, 255, 0, 255));
    w.UpdateLayered();
    const QImage& img = w.BackBuffer();
    EXPECT_EQ(SourceOf(img.pixel(0, 0)), QPoint(0, 0));  // nothing of the earlier frame kept
    EXPECT_EQ(qAlpha(img.pixel(100, 100)), 0);
    EXPECT_EQ(img.pixel(150, 100), qRgba(0, 0, 255, 255));
}

// The hook asks for a composition and a repaint while one is running. Both must be dropped while
// m_bComposing is set, and the flag must be cleared afterwards.
TEST(SkinComposition, ACompositionRequestedDuringOneIsIgnored) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(300, 200);
    w.show();
    // Waiting for the fade to end keeps fade-step compositions out of the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
    w.contentCalls = 0;
    bool sawGuard = false;
    w.onDraw = [&sawGuard](ProbeWindow& self, QPainter&) {
        sawGuard = self.m_bComposing;
        self.UpdateLayered();
        self.repaint();
    };
    w.UpdateLayered();
    EXPECT_TRUE(sawGuard);
    EXPECT_EQ(w.contentCalls, 1);
    EXPECT_FALSE(w.m_bComposing);
}

TEST(SkinComposition, EveryRepaintRecomposesTheWholeWindowOnce) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(300, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
    // Flushes any pending paints from the show before the count is zeroed, so only the repaint
    // below is counted.
    QApplication::processEvents();
    w.contentCalls = 0;
    // Even a 5 by 5 repaint gives exactly one full composition.
    w.repaint(QRect(20, 20, 5, 5));
    EXPECT_EQ(w.contentCalls, 1);
    w.UpdateLayered();
    EXPECT_EQ(w.contentCalls, 2);
}

// ---- Fade-in ----

TEST(SkinFadeIn, FirstShowFadesInThirteenSteps) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(300, 200);
    EXPECT_EQ(w.m_nAlpha, 0);
    w.show();
    // The fade is flagged as started as soon as the window is shown.
    EXPECT_TRUE(w.m_bFadeStarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
    EXPECT_EQ(DistinctInOrder(w.alphas), kFadeLevels);
    // At least one composition per level. More are allowed, because other paints may compose at
    // the same level.
    EXPECT_GE(w.contentCalls, 13);
}

TEST(SkinFadeIn, PopupsThatResetTheFadeFadeInOnEveryShowOthersOnlyOnce) {
    // A popup that rearms its fade when hidden fades in on every show. A window that does not
    // rearm stays at full opacity after the first show.
    for (bool popup : {true, false}) {
        SCOPED_TRACE(popup ? "popup" : "main window");
        ProbeWindow w(132, kPatternPng, 50, 20, 15, 15, true);
        w.resetFadeWhenHidden = popup;
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
        w.hide();
        w.alphas.clear();
        w.show();
        if (popup) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
            EXPECT_EQ(DistinctInOrder(w.alphas), kFadeLevels);
        } else {
            // Sixty milliseconds is long enough for fade steps to appear if any were wrongly
            // scheduled.
            QTest::qWait(60);  // fade steps, which must not come, would show here
            EXPECT_EQ(w.m_nAlpha, 255);
            // Every composition after the second show must already be at full opacity.
            for (int a : w.alphas)
                EXPECT_EQ(a, 255);
        }
    }
}

TEST(SkinFadeIn, AFadeInterruptedByHidingFinishesOnTheNextShow) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.show();
    w.hide();
    // Hiding straight after the show interrupts the fade part-way; the level reached is kept.
    const int reached = w.m_nAlpha;
    EXPECT_LT(reached, 255);
    QTest::qWait(50);  // fade steps, which must not come, would show here
    EXPECT_EQ(w.m_nAlpha, reached);  // no compositions for a hidden window's fade
    w.show();
    // Showing again must resume the fade and take it to full opacity.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
}

TEST(SkinFadeIn, AWindowDestroyedMidFadeLeavesNothingRunning) {
    // Declared outside the block so the counter outlives the window; the hook captures it by
    // reference.
    int drawn = 0;
    {
        auto* w = new ProbeWindow(102, kPatternPng, 15, 15, 15, 15, false);
        w->onDraw = [&drawn](ProbeWindow&, QPainter&) { ++drawn; };
        w->show();
        // Mid-fade: a step of the fade's timer has drawn after the show's own composition.
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawn >= 2; }, 3000)) << "the fade did not start";
        delete w;
    }
    // Any draw after deletion would raise the count above this value.
    const int atDestruction = drawn;
    QTest::qWait(80);  // draws of a fade that outlived its window would show here
    EXPECT_EQ(drawn, atDestruction);
}

// ---- Modal loop and popups ----

TEST(SkinModal, KeysAndHandlersEndTheModalLoopWithTheirResult) {
    // Each way to end the modal loop, paired with the result DoModal must return.
    struct Case {
        const char* what;
        std::function<void(ProbeWindow&)> end;
        int result;
    } cases[] = {
        {"Escape", [](ProbeWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, IDCANCEL},
        {"Return", [](ProbeWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, IDOK},
        {"keypad Enter",
         [](ProbeWindow& w) { QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier); }, IDOK},
        {"OnOK", [](ProbeWindow& w) { w.OnOK(); }, IDOK},
        {"OnCancel", [](ProbeWindow& w) { w.OnCancel(); }, IDCANCEL},
        {"close", [](ProbeWindow& w) { w.close(); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
        bool wasVisible = false;
        // Fires 30 ms into DoModal's loop. Passing &w as the context object drops the call if the
        // window is destroyed first.
        QTimer::singleShot(30, &w, [&] {
            wasVisible = w.isVisible();
            c.end(w);
        });
        // DoModal blocks until the scheduled action ends the loop, so the result and visibility
        // can be checked on return.
        EXPECT_EQ(w.DoModal(), c.result);
        EXPECT_TRUE(wasVisible);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.initCalls, 1);
    }
}

// A popup's way of closing: it hides, keeps its state and counts its closings.
class PanelWindow : public ProbeWindow {
public:
    // Hiding on close makes a close request hide the panel and keep the object for reuse.
    PanelWindow() : ProbeWindow(132, kPatternPng, 50, 15, 15, 32, true) { SetHidesOnClose(true); }
    int closings = 0;
    bool fadeAgain = true;
    // Every close path is expected to come through here. fadeAgain decides whether HideWindow
    // rearms the fade for the next opening.
    void ClosePanel() override {
        ++closings;
        HideWindow(fadeAgain);
    }
};

TEST(SkinPopupLifecycle, EnterEscapeAndClosingHideThroughClosePanelAndEndNoLoop) {
    const std::pair<const char*, std::function<void(PanelWindow&)>> ways[] = {
        {"Escape", [](PanelWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Return", [](PanelWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }},
        {"OnOK", [](PanelWindow& w) { w.OnOK(); }},
        {"OnCancel", [](PanelWindow& w) { w.OnCancel(); }},
        {"close", [](PanelWindow& w) { w.close(); }},
    };
    // One owner and one panel, created once and reused across every closing way, so each way must
    // leave the panel able to open again.
    ProbeWindow owner(102, kPatternPng, 15, 15, 15, 15, false);
    PanelWindow w;
    w.Create(132, &owner);
    for (const auto& [what, close] : ways) {
        SCOPED_TRACE(what);
        w.closings = 0;
        w.OpenAt(QRect(40, 50, 280, 156));
        ASSERT_TRUE(w.isVisible());
        // Each way must call ClosePanel exactly once, leaving the panel hidden and not ending any
        // loop.
        close(w);
        EXPECT_EQ(w.closings, 1);
        EXPECT_FALSE(w.isVisible());
    }
    // Still a live window: it opens again where it is asked to.
    w.OpenAt(QRect(60, 70, 280, 196));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry(), QRect(60, 70, 280, 196));
}

TEST(SkinPopupLifecycle, HidingReArmsTheFadeOnlyWhenAsked) {
    for (const bool again : {true, false}) {
        SCOPED_TRACE(again);
        PanelWindow w;
        w.fadeAgain = again;
        w.OpenAt(QRect(40, 50, 280, 156));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
        // With fadeAgain set, cancelling zeroes the alpha and clears m_bFadeStarted. Without it,
        // the panel keeps 255 and stays marked as faded.
        w.OnCancel();
        EXPECT_EQ(w.m_nAlpha, again ? 0 : 255);
        EXPECT_EQ(w.m_bFadeStarted, !again);
        w.alphas.clear();
        w.OpenAt(QRect(40, 50, 280, 156));
        if (again) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
            EXPECT_EQ(DistinctInOrder(w.alphas), kFadeLevels);
        } else {
            EXPECT_EQ(w.m_nAlpha, 255);  // at full opacity at once
        }
    }
}

TEST(SkinPopupLifecycle, OpeningAnOpenWindowOpensItAfreshAtTheNewPlace) {
    PanelWindow w;
    int shows = 0;
    // Counts Show events and returns false, so every event still reaches the window.
    struct ShowCounter : QObject {
        int* shows;
        explicit ShowCounter(int* n) : shows(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show)
                ++*shows;
            return false;
        }
    } counter(&shows);
    w.installEventFilter(&counter);
    w.OpenAt(QRect(40, 50, 280, 156));
    w.OpenAt(QRect(400, 300, 280, 116));
    // Two Show events mean the second OpenAt hid the open panel and showed it again, not just
    // moved it.
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(w.geometry(), QRect(400, 300, 280, 116));
    EXPECT_TRUE(w.isVisible());
}

TEST(SkinModal, EndingDuringInitialisationReturnsWithoutBlocking) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    // Ending the dialog inside OnInitDialog must make DoModal return IDOK at once, never entering
    // a blocking loop.
    w.onInit = [](ProbeWindow& self) { self.OnOK(); };
    EXPECT_EQ(w.DoModal(), IDOK);
    EXPECT_FALSE(w.isVisible());
}

// What the desktop is told about a popup is checked on a real X server (SkinWindowGuiTest);
// here, that it is made once, at its template's size, and shown only when asked.
TEST(SkinModal, CreateMakesAPopupThatWaitsHiddenUntilShown) {
    ProbeWindow owner(102, kPatternPng, 15, 15, 15, 15, false);
    ProbeWindow popup(132, kPatternPng, 50, 15, 15, 32, true);
    // Create runs OnInitDialog once and sizes the popup to skin::TemplateSize for its template id.
    ASSERT_TRUE(popup.Create(132, &owner));
    EXPECT_EQ(popup.initCalls, 1);
    EXPECT_EQ(popup.size(), skin::TemplateSize(132));
    owner.show();
    // Showing the owner must not show the popup along with it.
    EXPECT_FALSE(popup.isVisible()) << "shown with its owner";
    popup.show();
    EXPECT_TRUE(popup.isVisible());
}

TEST(SkinModal, ProgramTimersArriveUnderTheirOwnIds) {
    ProbeWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    // Starts a program timer with id 125 and waits for at least two ticks of it.
    w.SetTimer(125, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.timerIds.size() >= 2; }, 3000));
    w.KillTimer(125);
    // Delivers any ticks already queued before the kill, so the count taken next is final.
    QApplication::processEvents();
    const size_t seen = w.timerIds.size();
    QTest::qWait(30);  // ticks of the killed timer, which must not come, would show here
    EXPECT_EQ(w.timerIds.size(), seen);
    // Every recorded tick carries the program's own id, with no internal timer ids mixed in.
    for (int id : w.timerIds)
        EXPECT_EQ(id, 125);
}

// ---- Interaction ----

void SendMouse(QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The global position is derived with mapToGlobal from the window's current place, so handlers
    // that work in screen coordinates see a point consistent with the local one. sendEvent
    // delivers synchronously, so the effects are visible when this returns.
    QMouseEvent e(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Before each test, the window is placed at (100,100), sized 500 by 400, shown, and its fade
// finished, so the interaction tests start from a stable state.
class SkinInteraction : public ::testing::Test {
protected:
    void SetUp() override {
        w.setGeometry(100, 100, 500, 400);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
    }
    // Press and Release use the left button. DragTo moves with the left button held, and Hover
    // moves with no buttons.
    void Press(QPoint p) { SendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void DragTo(QPoint p) { SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Hover(QPoint p) { SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void Release(QPoint p) { SendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    // With 15-pixel margins on this 500 by 400 window, the right band starts at x 485 and the
    // bottom band at y 385.
    ProbeWindow w{102, kPatternPng, 15, 15, 15, 15, false};
};

TEST_F(SkinInteraction, APressInTheInnerAreaDragsAMovableWindow) {
    // The press starts a drag, not a resize: no sizing edge and a hand cursor.
    Press({200, 150});
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    // Global (300,250) to (330,270) moves the window by (30,20), to (130,120).
    DragTo({230, 170});
    EXPECT_EQ(w.pos(), QPoint(130, 120));
    // Local (200,150) in the moved window is again global (330,270), so the position does not
    // change.
    DragTo({200, 150});  // relative to the moved window
    EXPECT_EQ(w.pos(), QPoint(130, 120));
    Release({200, 150});
    // After the release, a move with the button still reported as held does not drag, so the drag
    // ends on the release itself.
    DragTo({250, 250});
    EXPECT_EQ(w.pos(), QPoint(130, 120));
}

TEST(SkinDoubleClick, ADoubleClickIsOnePressNotTwo) {
    // What the window system delivers for a double click: the second press comes as a
    // double-click event.
    int presses = 0;
    // Counts each OnLButtonDown before passing it on, so a double-click event that reached the
    // press handler would show up as a second press.
    struct PressCounter : ProbeWindow {
        using ProbeWindow::ProbeWindow;
        int* presses = nullptr;
        void OnLButtonDown(QPoint p) override {
            ++*presses;
            ProbeWindow::OnLButtonDown(p);
        }
    } counted(102, kPatternPng, 15, 15, 15, 15, false);
    counted.presses = &presses;
    // Turned off so the presses neither move the window nor depend on drag state.
    counted.m_bMovable = false;
    counted.setGeometry(100, 100, 500, 400);
    counted.show();
    const QPoint at(200, 150);
    SendMouse(counted, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(counted, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SendMouse(counted, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    SendMouse(counted, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(presses, 1);
    // A double click in a band starts no second resize either.
    counted.hide();
    presses = 0;
    counted.show();
    // x 495 is in the right band. After its release, the double-click event must neither press
    // again nor restart a resize.
    SendMouse(counted, QEvent::MouseButtonPress, {495, 200}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(counted, QEvent::MouseButtonRelease, {495, 200}, Qt::LeftButton, Qt::NoButton);
    SendMouse(counted, QEvent::MouseButtonDblClick, {495, 200}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(counted.m_nSizingEdge, SizeNone);
}

TEST_F(SkinInteraction, AFixedWindowIsNeitherDraggedNorResized) {
    // With both flags off, a press and drag inside, a band press, and a sizing step must all leave
    // the geometry untouched.
    w.m_bMovable = false;
    w.m_bResizable = false;
    Press({200, 150});
    DragTo({260, 190});
    Release({260, 190});
    Press({495, 200});
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    w.OnTimer(kSizingTimerId);
    EXPECT_EQ(w.geometry(), QRect(100, 100, 500, 400));
}

TEST_F(SkinInteraction, ABandPressResizesWithTheTimerWhileTheButtonIsHeld) {
    // A press 5 pixels inside the right edge (500 - 495) selects the right edge, stores a grab
    // offset of 5, and starts the sizing timer.
    Press({495, 200});
    EXPECT_EQ(w.m_nSizingEdge, SizeRight);
    EXPECT_EQ(w.m_nGrabOffsetX, 5);
    EXPECT_NE(w.m_nSizingTimer, 0);
    // The new right edge is the cursor x plus the grab offset: 700 + 5 = 705, so the width is 705
    // - 100 = 605.
    QCursor::setPos(700, 300);
    // The offscreen platform may not be able to move the cursor, in which case the test skips.
    if (QCursor::pos() != QPoint(700, 300))
        GTEST_SKIP() << "platform cannot place the cursor";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.width() == 605; }, 1000));
    EXPECT_EQ(w.pos(), QPoint(100, 100));
    EXPECT_EQ(w.height(), 400);
    EXPECT_EQ(w.cursor().shape(), Qt::SizeHorCursor);
    // Towards the minimum: the step that would reach it is skipped.
    QCursor::setPos(395, 300);
    w.OnTimer(kSizingTimerId);
    EXPECT_EQ(w.width(), 605);
    Release({300, 200});
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    QCursor::setPos(900, 300);
    // After the release, moving the cursor must not resize; 120 ms would show any stray steps.
    QTest::qWait(120);  // sizing steps after the release, which must not come, would show here
    EXPECT_EQ(w.width(), 605);
}

TEST_F(SkinInteraction, TheTopLeftCornerMovesAndResizes) {
    // The press at (3,4) is in both the left and top bands, so the top-left corner is selected.
    Press({3, 4});
    ASSERT_EQ(w.m_nSizingEdge, SizeTopLeft);
    QCursor::setPos(53, 84);
    if (QCursor::pos() != QPoint(53, 84))
        GTEST_SKIP() << "platform cannot place the cursor";
    w.OnTimer(kSizingTimerId);
    // The left edge moves to 53 - 3 = 50 and the top to 84 - 4 = 80, while the right and bottom
    // stay at 600 and 500, giving a size of 550 by 420.
    EXPECT_EQ(w.geometry(), QRect(50, 80, 550, 420));
    Release({3, 4});
}

TEST_F(SkinInteraction, AMoveWithTheButtonUpEndsAResizeWhoseReleaseWasMissed) {
    // y 395 is in the bottom band.
    Press({200, 395});
    ASSERT_EQ(w.m_nSizingEdge, SizeBottom);
    // A move with no button held means the release was missed, so the resize and its timer must
    // both end.
    Hover({200, 200});
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    EXPECT_EQ(w.m_nSizingTimer, 0);
}

TEST_F(SkinInteraction, HoverCursorsFollowTheZones) {
    // Each band or corner maps to its own cursor. The top-left and bottom-right corners share one
    // diagonal, and the top-right and bottom-left the other. The inner area gets the arrow.
    const std::pair<QPoint, Qt::CursorShape> cases[] = {
        {{5, 200}, Qt::SizeHorCursor},     {{494, 200}, Qt::SizeHorCursor},
        {{250, 3}, Qt::SizeVerCursor},     {{250, 390}, Qt::SizeVerCursor},
        {{2, 2}, Qt::SizeFDiagCursor},     {{497, 397}, Qt::SizeFDiagCursor},
        {{497, 2}, Qt::SizeBDiagCursor},   {{2, 397}, Qt::SizeBDiagCursor},
        {{250, 200}, Qt::ArrowCursor},
    };
    for (const auto& [point, shape] : cases) {
        Hover(point);
        EXPECT_EQ(w.cursor().shape(), shape) << point.x() << "," << point.y();
    }
    // A maximised window shows no hover cursors, but a band press still starts a resize.
    w.m_bMaximized = true;
    Hover({5, 200});
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    Press({5, 200});
    EXPECT_EQ(w.m_nSizingEdge, SizeLeft);
    Release({5, 200});
}

// A subclass shows the hand over its own button; the base keeps it there.
class ButtonWindow : public ProbeWindow {
public:
    using ProbeWindow::ProbeWindow;
    // The local rectangle over which this subclass shows the hand cursor.
    QRect button{100, 100, 50, 30};
    // Sets the hand cursor before the base handler runs, so the test shows whether the base keeps
    // a cursor a subclass chose.
    void OnMouseMove(Qt::MouseButtons buttons, QPoint point) override {
        if (button.contains(point))
            setCursor(m_hCursorMove);
        CPNGDialog::OnMouseMove(buttons, point);
    }
};

TEST(SkinCursors, ACursorSetBySubclassLastsUntilAMoveSetsNone) {
    ButtonWindow w(102, kPatternPng, 15, 15, 15, 15, false);
    w.resize(500, 400);
    w.show();
    // (120,110) lies inside the button rectangle.
    SendMouse(w, QEvent::MouseMove, {120, 110}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    // A second move inside the button must leave the hand cursor in place.
    SendMouse(w, QEvent::MouseMove, {121, 111}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    // (300,300) is in the inner area, outside the button. The subclass sets nothing there, so the
    // base shows the arrow.
    SendMouse(w, QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
