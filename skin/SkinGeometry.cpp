/*
 * Geometry for skinned windows: nine-slice rectangles from margins, the resize zone under a point,
 * and the resize maths. ZoneAt picks an edge and CursorForEdge its cursor. GrabOffsets records the
 * distance from the cursor to the moving edges, and ResizeStep adds that distance to each later
 * cursor position to get the new rectangle, or none when it would be too small. TemplateSize gives
 * a window's starting size and KeepInside moves it back onto the screen.
 */
#include "skin/SkinGeometry.h"

#include <algorithm>

#include "skin/CPNGDialog.h"

namespace skin {

NineSlice NineSliceRects(QSize size, const QMargins& m) {
    const int w = size.width();
    const int h = size.height();
    const int l = m.left(), t = m.top(), r = m.right(), b = m.bottom();
    // Margins larger than the size give negative inner widths or heights. With size 100×50 and all
    // margins 10, innerW is 80, innerH is 30, and topRight starts at x 90.
    const int innerW = w - l - r;
    const int innerH = h - t - b;
    NineSlice s;
    s.topLeft = QRect(0, 0, l, t);
    s.top = QRect(l, 0, innerW, t);
    s.topRight = QRect(w - r, 0, r, t);
    s.right = QRect(w - r, t, r, innerH);
    s.bottomRight = QRect(w - r, h - b, r, b);
    s.bottom = QRect(l, h - b, innerW, b);
    s.bottomLeft = QRect(0, h - b, l, b);
    s.left = QRect(0, t, l, innerH);
    s.centre = QRect(l, t, innerW, innerH);
    return s;
}

int ZoneAt(QPoint p, QSize window) {
    const int x = p.x(), y = p.y();
    const int w = window.width(), h = window.height();
    const int e = kEdgeBand;
    // The comparisons are strict: x equal to the band counts as at the left, not in the middle.
    // Points outside the window still count as at an edge.
    const bool midX = e < x && x < w - e;
    const bool midY = e < y && y < h - e;
    const bool atLeft = x <= e, atRight = x >= w - e;
    const bool atTop = y <= e, atBottom = y >= h - e;
    // Sides need the other axis in the middle, so a corner is returned only when the point is at
    // an edge on both axes.
    if (atRight && midY) return SizeRight;
    if (atLeft && midY) return SizeLeft;
    if (atBottom && midX) return SizeBottom;
    if (atTop && midX) return SizeTop;
    if (atRight && atBottom) return SizeBottomRight;
    if (atRight && atTop) return SizeTopRight;
    if (atLeft && atBottom) return SizeBottomLeft;
    if (atLeft && atTop) return SizeTopLeft;
    return SizeNone;
}

// An axis the edge does not move keeps its value from current. For the right edge of a 200-wide
// window pressed at x 195, fromRight is 5.
QPoint GrabOffsets(int edge, QPoint p, QSize window, QPoint current) {
    const int fromRight = window.width() - p.x();
    const int fromBottom = window.height() - p.y();
    switch (edge) {
    case SizeRight: return {fromRight, current.y()};
    case SizeLeft: return {-p.x(), current.y()};
    case SizeBottom: return {current.x(), fromBottom};
    case SizeTop: return {current.x(), -p.y()};
    case SizeBottomRight: return {fromRight, fromBottom};
    case SizeTopRight: return {fromRight, -p.y()};
    case SizeBottomLeft: return {-p.x(), fromBottom};
    case SizeTopLeft: return {-p.x(), -p.y()};
    default: return current;
    }
}

std::optional<QRect> ResizeStep(int edge, const QRect& r, QPoint cursor, QPoint grab,
                                QSize minimum) {
    // Window rectangle edges as the system gives them: right and bottom are exclusive.
    const int left = r.x(), top = r.y();
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    // The cursor must be in the same coordinates as r. Example: r starts at left 100 with width
    // 200, the press was at local x 195 so grab.x is 5, and the cursor moves to 320. The width
    // becomes 5 + 320 − 100 = 225, keeping the edge 5 pixels beyond the cursor.
    const int growRightW = grab.x() + cursor.x() - left;
    const int growDownH = grab.y() + cursor.y() - top;
    // For left edges grab.x is −p.x. With right at 300, a press at local x 3 and the cursor at 90,
    // the width becomes 300 − 90 + 3 = 213 and newLeft becomes 87.
    const int growLeftW = right - cursor.x() - grab.x();
    const int growUpH = bottom - cursor.y() - grab.y();
    const int newLeft = cursor.x() + grab.x();
    const int newTop = cursor.y() + grab.y();
    // The new size must exceed the minimum; equal is refused. A refused step returns nothing
    // instead of clamping, and a corner is refused when either axis fails.
    const auto wideEnough = [&](int w) { return w > minimum.width(); };
    const auto tallEnough = [&](int h) { return h > minimum.height(); };

    switch (edge) {
    case SizeRight:
        if (!wideEnough(growRightW)) return std::nullopt;
        return QRect(left, top, growRightW, r.height());
    case SizeLeft:
        if (!wideEnough(growLeftW)) return std::nullopt;
        return QRect(newLeft, top, growLeftW, r.height());
    case SizeBottom:
        if (!tallEnough(growDownH)) return std::nullopt;
        return QRect(left, top, r.width(), growDownH);
    case SizeTop:
        if (!tallEnough(growUpH)) return std::nullopt;
        return QRect(left, newTop, r.width(), growUpH);
    case SizeBottomRight:
        if (!wideEnough(growRightW) || !tallEnough(growDownH)) return std::nullopt;
        return QRect(left, top, growRightW, growDownH);
    case SizeTopRight:
        if (!wideEnough(growRightW) || !tallEnough(growUpH)) return std::nullopt;
        return QRect(left, newTop, growRightW, growUpH);
    case SizeBottomLeft:
        if (!wideEnough(growLeftW) || !tallEnough(growDownH)) return std::nullopt;
        return QRect(newLeft, top, growLeftW, growDownH);
    case SizeTopLeft:
        if (!wideEnough(growLeftW) || !tallEnough(growUpH)) return std::nullopt;
        return QRect(newLeft, newTop, growLeftW, growUpH);
    // This covers SizeNone and any unknown value.
    default:
        return std::nullopt;
    }
}

std::optional<Qt::CursorShape> CursorForEdge(int edge) {
    switch (edge) {
    case SizeTopLeft:
    case SizeBottomRight: return Qt::SizeFDiagCursor;
    case SizeTopRight:
    case SizeBottomLeft: return Qt::SizeBDiagCursor;
    case SizeTop:
    case SizeBottom: return Qt::SizeVerCursor;
    case SizeLeft:
    case SizeRight: return Qt::SizeHorCursor;
    default: return std::nullopt;
    }
}

QSize TemplateSize(int templateId) {
    // Dialog units of the templates, at about 1.5 pixels each.
    switch (templateId) {
    case 102: return {480, 300};
    case 130: return {344, 257};
    case 132: return {246, 318};
    // Unknown ids get the same size as 102.
    default: return {480, 300};
    }
}

QPoint KeepInside(const QRect& window, const QRect& available) {
    // An empty area leaves the position as it is.
    if (available.isEmpty())
        return window.topLeft();
    int x = window.x();
    int y = window.y();
    // The window moves left or up only when it overflows on the right or bottom. With an area from
    // 0 to 1920, x 1800 and width 300 give 1620.
    if (x + window.width() > available.x() + available.width())
        x = available.x() + available.width() - window.width();
    if (y + window.height() > available.y() + available.height())
        y = available.y() + available.height() - window.height();
    // Larger than the area: its top-left corner stays on the screen.
    x = std::max(x, available.x());
    y = std::max(y, available.y());
    return QPoint(x, y);
}

}  // namespace skin
