#pragma once
// Integer geometry of a skinned window: nine-slice rectangles, the mouse zones of the frame,
// the resize arithmetic and the fade-in levels. Pure functions, so they can be checked on
// their own against tables of cases.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

#include <optional>

namespace skin {

// The nine rectangles of a frame with these margins over an area of this size. The same
// rectangles cut the pieces from the skin image (size = image size) and place them on the
// window (size = window size). Rectangles may come out empty or with negative extents when the
// margins do not fit; such a rectangle cuts nothing.
struct NineSlice {
    QRect topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, centre;
};
NineSlice NineSliceRects(QSize size, const QMargins& margins);

// The frame zone under a point of a window of this size, as the edge a press there would drag;
// SizeNone (0) for the inner area. When the bands overlap on a tiny window the first match in
// the order right, left, bottom, top, bottom-right, top-right, bottom-left, top-left wins.
int ZoneAt(QPoint point, QSize window);

// Grab offsets stored by a press on this edge; offsets the edge does not use stay as given.
QPoint GrabOffsets(int edge, QPoint point, QSize window, QPoint current);

// One resize step: the new window geometry for the cursor at this screen position, or nothing
// when a dimension that would change does not stay strictly above its minimum.
std::optional<QRect> ResizeStep(int edge, const QRect& window, QPoint cursor, QPoint grab,
                                QSize minimum);

// Cursor shown while this edge is dragged or hovered; nothing for SizeNone.
std::optional<Qt::CursorShape> CursorForEdge(int edge);

// The next level of the fade-in: 20 more, capped at 255.
constexpr int NextFadeAlpha(int alpha) { return alpha + 20 > 255 ? 255 : alpha + 20; }

// Initial pixel size of the window made from this dialog template.
QSize TemplateSize(int templateId);

// Where a window of this rectangle goes to lie wholly inside `available` (the screen less its
// panels): moved left or up as far as it sticks out right or below, then right or down as far
// as it sticks out left or above; a window that already fits stays where it is.
QPoint KeepInside(const QRect& window, const QRect& available);

}  // namespace skin
