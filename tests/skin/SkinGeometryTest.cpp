// Frame zones, grab offsets, resize steps and nine-slice rectangles as tables of cases. (The
// fade-in levels are checked on a real window, in CPNGDialogTest.)
#include "skin/CPNGDialog.h"
#include "skin/SkinGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace skin;

namespace {

// One probe: a point in window coordinates and the zone ZoneAt must give for it.
struct ZoneCase {
    QPoint point;
    int zone;
};

// Left and top bands cover coordinates 0 to 15. Right and bottom cover the last 15, that is 655 to
// 669 across and 495 to 509 down. Each neighbouring pair checks both sides of a border, and where
// two bands meet the zone is the corner.
TEST(SkinZones, BandsAreSixteenPixelsOnTopLeftAndFifteenOnBottomRight) {
    const QSize window(670, 510);
    const ZoneCase cases[] = {
        {{15, 200}, SizeLeft},         {{16, 200}, SizeNone},
        {{670 - 16, 200}, SizeNone},   {{670 - 15, 200}, SizeRight},
        {{300, 15}, SizeTop},          {{300, 16}, SizeNone},
        {{300, 510 - 16}, SizeNone},   {{300, 510 - 15}, SizeBottom},
        {{0, 0}, SizeTopLeft},         {{15, 15}, SizeTopLeft},
        {{669, 0}, SizeTopRight},      {{655, 15}, SizeTopRight},
        {{669, 509}, SizeBottomRight}, {{655, 495}, SizeBottomRight},
        {{0, 509}, SizeBottomLeft},    {{15, 495}, SizeBottomLeft},
        {{16, 16}, SizeNone},          {{654, 494}, SizeNone},
        {{16, 15}, SizeTop},           {{15, 16}, SizeLeft},
    };
    // The point is printed on failure, since the cases share one loop.
    for (const auto& c : cases)
        EXPECT_EQ(ZoneAt(c.point, window), c.zone) << c.point.x() << "," << c.point.y();
}

TEST(SkinZones, EveryPointOfATinyWindowBelongsToABandInPressOrder) {
    // 20 x 20: all bands overlap; the right band is tested before the others.
    const QSize tiny(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_NE(ZoneAt({x, y}, tiny), SizeNone) << x << "," << y;
    // (10, 10) lies in the left band (x <= 15) and also in the right band (x >= 5), and likewise
    // in top and bottom. The result is bottom-right, so the right and bottom bands win where they
    // overlap.
    EXPECT_EQ(ZoneAt({10, 10}, tiny), SizeBottomRight);
    // (2, 2) lies only in the left and top bands, since the right and bottom bands start at 5.
    EXPECT_EQ(ZoneAt({2, 2}, tiny), SizeTopLeft);
}

// Along a dragged right or bottom edge the offset is the distance to that edge (500 - 495 = 5, 400
// - 390 = 10). Along a left or top edge it is minus the point (-3, -4). An axis that is not
// dragged keeps the kept value, and SizeNone keeps both.
TEST(SkinResize, GrabOffsetsKeepTheGrabbedEdgeUnderTheCursor) {
    const QSize window(500, 400);
    const QPoint kept(7, 9);
    struct Case {
        int edge;
        QPoint point;
        QPoint expected;
    } cases[] = {
        {SizeRight, {495, 200}, {5, 9}},      {SizeLeft, {3, 200}, {-3, 9}},
        {SizeBottom, {250, 390}, {7, 10}},    {SizeTop, {250, 4}, {7, -4}},
        {SizeBottomRight, {490, 395}, {10, 5}}, {SizeTopRight, {490, 2}, {10, -2}},
        {SizeBottomLeft, {1, 395}, {-1, 5}},  {SizeTopLeft, {1, 2}, {-1, -2}},
        {SizeNone, {250, 200}, {7, 9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrabOffsets(c.edge, c.point, window, kept), c.expected) << c.edge;

    // Without cursor movement a step reproduces the window exactly, for every edge.
    const QRect rect(100, 50, 500, 400);
    // Feeding the offsets back: cursor x 595 plus the right offset 5 gives edge 600, the
    // rectangle's own right edge, so the width stays 500.
    for (const auto& c : cases) {
        if (c.edge == SizeNone)
            continue;
        const QPoint grab = GrabOffsets(c.edge, c.point, window, kept);
        const auto step = ResizeStep(c.edge, rect, rect.topLeft() + c.point, grab, {300, 200});
        ASSERT_TRUE(step.has_value()) << c.edge;
        EXPECT_EQ(*step, rect) << c.edge;
    }
}

// On each dragged axis the new edge is cursor plus grab and the far edge stays fixed. For the
// right edge, 700 + 5 - 100 gives width 605; for the left, 50 - 3 = 47 gives width 600 - 47 = 553.
// A size equal to the minimum is refused and one pixel more is taken, so only sizes strictly above
// pass.
TEST(SkinResize, StepsFollowTheCursorAndStopAboveTheMinimum) {
    const QRect r(100, 50, 500, 400);  // right edge 600, bottom 450
    const QSize minimum(300, 200);
    struct Case {
        const char* what;
        int edge;
        QPoint cursor;
        QPoint grab;
        // nullopt where the step must be refused. A corner step is all or nothing: it is refused
        // when either axis fails, even if the other would pass.
        std::optional<QRect> expected;
    } cases[] = {
        {"right grows", SizeRight, {700, 0}, {5, 0}, QRect(100, 50, 605, 400)},
        {"right at minimum is refused", SizeRight, {395, 0}, {5, 0}, std::nullopt},
        {"right one above minimum", SizeRight, {396, 0}, {5, 0}, QRect(100, 50, 301, 400)},
        {"left moves the left edge", SizeLeft, {50, 0}, {-3, 0}, QRect(47, 50, 553, 400)},
        {"left at minimum is refused", SizeLeft, {303, 0}, {-3, 0}, std::nullopt},
        {"bottom grows", SizeBottom, {0, 500}, {0, 10}, QRect(100, 50, 500, 460)},
        {"bottom at minimum is refused", SizeBottom, {0, 240}, {0, 10}, std::nullopt},
        {"top moves the top edge", SizeTop, {0, 20}, {0, -4}, QRect(100, 16, 500, 434)},
        {"top at minimum is refused", SizeTop, {0, 254}, {0, -4}, std::nullopt},
        {"corner grows both", SizeBottomRight, {650, 480}, {10, 5}, QRect(100, 50, 560, 435)},
        {"corner stops when only the width fails", SizeBottomRight, {390, 480}, {10, 5},
         std::nullopt},
        {"corner stops when only the height fails", SizeBottomRight, {650, 245}, {10, 5},
         std::nullopt},
        {"top-left moves both edges", SizeTopLeft, {90, 40}, {-1, -2},
         QRect(89, 38, 511, 412)},
        {"top-right", SizeTopRight, {640, 40}, {10, -2}, QRect(100, 38, 550, 412)},
        {"bottom-left", SizeBottomLeft, {90, 470}, {-1, 5}, QRect(89, 50, 511, 425)},
        {"no edge never resizes", SizeNone, {700, 700}, {0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResizeStep(c.edge, r, c.cursor, c.grab, minimum), c.expected) << c.what;
}

// Only the dragged axis is held to the minimum. The 150-pixel height is under 200, yet a
// right-edge step to 320 keeps it. Width 280 is refused even though it grows.
TEST(SkinResize, ANarrowWindowCanOnlyGrowPastTheMinimum) {
    const QRect narrow(0, 0, 200, 150);
    // Growing, but not yet past the minimum: refused; past it: taken.
    EXPECT_FALSE(ResizeStep(SizeRight, narrow, {280, 0}, {0, 0}, {300, 200}));
    EXPECT_EQ(ResizeStep(SizeRight, narrow, {320, 0}, {0, 0}, {300, 200}),
              QRect(0, 0, 320, 150));
    // The corner also checks the height, and 180 is under 200, so the whole step is refused.
    EXPECT_FALSE(ResizeStep(SizeBottomRight, narrow, {320, 180}, {0, 0}, {300, 200}));
}

// The cursor over an edge points the ways that edge resizes the window when dragged: sideways
// or up and down along one side, and along the diagonal its corner moves on at a corner.
TEST(SkinResize, EachEdgeShowsACursorAlongTheWayItResizes) {
    // Covers each edge value from SizeTopLeft to SizeLeft. The expected cursor is derived from how
    // ResizeStep actually moves the edges, so the cursor and the resize cannot disagree.
    const QRect window(100, 50, 500, 400);
    // The cursor goes 20 pixels beyond the window on the dragged sides. The 100 x 100 minimum is
    // far below, so every step is taken.
    const QPoint outward(window.left() - 20, window.top() - 20);
    const QPoint outwardOpposite(window.right() + 20, window.bottom() + 20);
    for (int edge = SizeTopLeft; edge <= SizeLeft; ++edge) {
        SCOPED_TRACE(edge);
        // Each corner and side dragged 20 pixels out.
        const bool left = edge == SizeTopLeft || edge == SizeBottomLeft || edge == SizeLeft;
        const bool top = edge == SizeTopLeft || edge == SizeTopRight || edge == SizeTop;
        const QPoint cursor(left ? outward.x() : outwardOpposite.x(), top ? outward.y() : outwardOpposite.y());
        const std::optional<QRect> resized = ResizeStep(edge, window, cursor, {0, 0}, {100, 100});
        ASSERT_TRUE(resized);
        const bool sideways = resized->left() != window.left() || resized->right() != window.right();
        const bool upDown = resized->top() != window.top() || resized->bottom() != window.bottom();
        ASSERT_TRUE(sideways || upDown);
        // The top-left and bottom-right corners move along the falling diagonal.
        const bool falling = (resized->left() != window.left()) == (resized->top() != window.top());
        const Qt::CursorShape expected = sideways && upDown ? (falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor)
                                         : sideways         ? Qt::SizeHorCursor
                                                            : Qt::SizeVerCursor;
        EXPECT_EQ(CursorForEdge(edge), expected);
    }
    // No edge gives no cursor.
    EXPECT_FALSE(CursorForEdge(SizeNone));
}

// Margins are left, top, right, bottom. For 300 x 300 with 50, 20, 15, 15 the top strip is 300 -
// 50 - 15 = 235 wide and the right strip 300 - 20 - 15 = 265 tall.
TEST(SkinSlices, NineRectanglesTileTheAreaWithoutGapsOrOverlaps) {
    // The artwork's skins and windows: corners keep the margins, edges stretch along one axis.
    const struct {
        QSize size;
        QMargins margins;
        QRect topLeft, top, right, bottomRight, centre;
    } cases[] = {
        {{800, 600}, {15, 15, 15, 15}, {0, 0, 15, 15}, {15, 0, 770, 15}, {785, 15, 15, 570},
         {785, 585, 15, 15}, {15, 15, 770, 570}},
        {{300, 300}, {50, 20, 15, 15}, {0, 0, 50, 20}, {50, 0, 235, 20}, {285, 20, 15, 265},
         {285, 285, 15, 15}, {50, 20, 235, 265}},
        {{280, 156}, {50, 15, 15, 32}, {0, 0, 50, 15}, {50, 0, 215, 15}, {265, 15, 15, 109},
         {265, 124, 15, 32}, {50, 15, 215, 109}},
        {{670, 510}, {15, 15, 15, 15}, {0, 0, 15, 15}, {15, 0, 640, 15}, {655, 15, 15, 480},
         {655, 495, 15, 15}, {15, 15, 640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        // Only five of the nine rectangles are compared directly; the coverage count below checks
        // the other four.
        const NineSlice s = NineSliceRects(c.size, c.margins);
        EXPECT_EQ(s.topLeft, c.topLeft);
        EXPECT_EQ(s.top, c.top);
        EXPECT_EQ(s.right, c.right);
        EXPECT_EQ(s.bottomRight, c.bottomRight);
        EXPECT_EQ(s.centre, c.centre);
        // Each pixel counts how many of the nine rectangles hold it, and all counts must be
        // exactly one: no gap and no overlap.
        std::vector<int> cover(c.size.width() * c.size.height(), 0);
        for (const QRect& r : {s.topLeft, s.top, s.topRight, s.right, s.bottomRight, s.bottom,
                               s.bottomLeft, s.left, s.centre})
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ++cover[y * c.size.width() + x];
        EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int n) { return n == 1; }));
    }
}

// A popup opened beside a button near a screen edge is moved back inside the screen's
// available area, by as little as it sticks out; one that fits stays at its usual place.
TEST(SkinPlacement, PopupsAreKeptInsideTheAvailableArea) {
    // KeepInside returns the new top-left. 1750 + 280 = 2030 sticks out 110 past 1920, so x
    // becomes 1640. 900 + 314 = 1214 lies 174 below the panel at 1040, giving y 726. A popup wider
    // than the area gets its left edge on the area's left, and an empty area leaves the popup
    // where it is.
    const QRect screen(0, 0, 1920, 1080);
    const QRect withPanel(0, 0, 1920, 1040);      // a panel along the bottom
    // Coordinates are absolute. The second screen starts at x 1920, so its right edge is 3200, and
    // a popup at 3100 that is 280 wide moves back to 2920.
    const QRect secondScreen(1920, 0, 1280, 1024);
    struct Case {
        const char* name;
        QRect popup;
        QRect available;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits: stays", {544, 408, 280, 156}, screen, {544, 408}},
        {"touches the right edge: stays", {1640, 408, 280, 156}, screen, {1640, 408}},
        {"out on the right: moved left", {1750, 408, 280, 156}, screen, {1640, 408}},
        {"out below: moved up", {100, 900, 280, 314}, screen, {100, 766}},
        {"out below the panel: moved above it", {100, 900, 280, 314}, withPanel, {100, 726}},
        {"out right and below: both", {1800, 1000, 280, 194}, withPanel, {1640, 846}},
        {"out left and above: moved right and down", {-40, -12, 280, 156}, screen, {0, 0}},
        {"second screen, out on its right", {3100, 100, 280, 156}, secondScreen, {2920, 100}},
        {"second screen, fits", {2000, 100, 280, 156}, secondScreen, {2000, 100}},
        {"wider than the area: its left edge on the screen", {30, 10, 2000, 200}, screen, {0, 10}},
        {"no area known: stays", {1800, 1000, 280, 156}, QRect(), {1800, 1000}},
    };
    // Only the top-left is compared; the popup's size is given as input alone.
    for (const Case& c : cases)
        EXPECT_EQ(KeepInside(c.popup, c.available), c.expected) << c.name;
}

}  // namespace
