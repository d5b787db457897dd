/*
 * Computes, from nothing but a window or screen size, the rectangles and lines the main window
 * paints and the places its buttons go. Most positions are fixed offsets from the window's left,
 * right or bottom edge, so the bottom row follows the window as it is resized. LayOutButtons
 * writes into the shared SkinButtons through ButtonRect. The screen-placement functions chain:
 * InitialWindowRectOn falls back to FitResolution and then clamps the result with FitOnScreen.
 */
#include "mainwindow/ControlBandLayout.h"

#include "skin/SkinGeometry.h"

#include <algorithm>

namespace mainwindow {

namespace {
// SkinRect holds right and bottom edges, not a width and height, so Square(22, 10) is {22, 10, 54,
// 42}.
SkinRect Square(int left, int top)
{
    return SkinRect{left, top, left + kButtonSize, top + kButtonSize};
}
}  // namespace

QRect PictureArea(QSize window)
{
    return QRect(kBorder, kBorder, window.width() - 2 * kBorder, window.height() - 2 * kBorder);
}

SkinRect ButtonRect(ButtonIndex button, QSize window, bool resolutionShown)
{
    const int w = window.width();
    const int h = window.height();
    switch (button) {
    case aboutButton: return Square(22, h - 58);
    case closeButton: return Square(w - 53, 23);
    case settingsButton: return Square(29, 23);
    case photoButton: return Square(w - 142, h - 56);
    case recordButton: return Square(w - 90, h - 56);
    // With the resolution button shown, the camera button moves 40 pixels further left, to w -
    // 290, and the resolution button takes w - 250. With it hidden, the camera button sits at w -
    // 250 itself: 380 or 420 on a 670-wide window.
    case cameraButton: return resolutionShown ? Square(w - 290, h - 54) : Square(w - 250, h - 54);
    case resolutionButton: return Square(w - 250, h - 54);
    case soundButton: return Square(w - 210, h - 54);
    // Not a button: falls through to an empty rectangle.
    case kButtonCount: break;
    }
    return {};
}

void LayOutButtons(SkinButtons& buttons, QSize window, bool controlsHidden)
{
    // A negative state marks the resolution button as hidden. It is read before any rect is
    // written, since ButtonRect needs it for the camera button.
    const bool resolutionShown = buttons[resolutionButton].state >= 0;
    const auto place = [&](ButtonIndex b) { buttons[b].rect = ButtonRect(b, window, resolutionShown); };
    for (ButtonIndex b : {photoButton, recordButton, aboutButton})
        place(b);
    // Returning here leaves the top, camera, sound and resolution buttons at their previous rects.
    if (controlsHidden)
        return;
    for (ButtonIndex b : {closeButton, settingsButton, cameraButton, soundButton})
        place(b);
    if (resolutionShown)
        place(resolutionButton);
}

QRect BottomStripRect(QSize window)
{
    return QRect(14, window.height() - 64, window.width() - 29, 49);
}

QLine BandUpperLine(QSize window)
{
    return QLine(15, window.height() - 65, window.width() - 16, window.height() - 65);
}

QLine BandLowerLine(QSize window)
{
    return QLine(15, window.height() - 16, window.width() - 16, window.height() - 16);
}

QRect CapsuleRect(QSize window)
{
    return QRect(window.width() - 160, window.height() - 60, 120, 40);
}

QRectF ClockTextRect(QSize window, QSizeF text)
{
    // Centred vertically in the 50-pixel band that starts at h - 64: a 20-high text on a 510-high
    // window gets y = 446 + 15 = 461.
    return QRectF(window.width() - 280, (window.height() - 64) + (50 - text.height()) / 2.0,
                  text.width(), text.height());
}

SkinRect ClockRefreshRect(const QRectF& textRect)
{
    // Truncates the text's corner to whole pixels; the area's size is fixed and not taken from the
    // text.
    const int x = int(textRect.x());
    const int y = int(textRect.y());
    return SkinRect{x, y, x + 160, y + 50};
}

std::vector<Bar> TestPatternBars(QSize window)
{
    // w and h are the window less 29, so every bar runs from x = 14 to width - 15, one pixel left
    // of the picture area's edge.
    const double w = window.width() - 29.0;
    const double h = window.height() - 29.0;
    std::vector<Bar> bars;
    static constexpr QRgb kTop[7] = {0xC8FFFFFF, 0xC8FFFF00, 0xC82BD4FF, 0xC800FF00,
                                     0xC8FF00CD, 0xC8FF0000, 0xC80000FF};
    static constexpr QRgb kMiddle[7] = {0xC80000FF, 0xC8000000, 0xC8FF00CD, 0xC8000000,
                                        0xC8ABFFEF, 0xC8000000, 0xC8B4B4B4};
    static constexpr QRgb kBottom[6] = {0xC8000080, 0xC8FFFFFF, 0xC8000080,
                                        0xC8000000, 0xC8000000, 0xC8000000};
    static constexpr QRgb kSteps[4] = {0xC8000000, 0xC82C2C2C, 0xC8565656, 0xC8808080};
    // The top row is two thirds of h, the middle row a twelfth, and the bottom row the rest down
    // to height - 16. For 670 x 510: h = 481, y2 ≈ 334.67, y3 = 374.75, bottomHeight = 119.25.
    const double y2 = 14 + 2 * h / 3;
    const double y3 = y2 + h / 12;
    const double bottomHeight = (window.height() - 16) - y3;
    for (int i = 0; i < 7; ++i)
        bars.push_back({QRectF(14 + i * w / 7, 14, w / 7, 2 * h / 3), kTop[i]});
    for (int i = 0; i < 7; ++i)
        bars.push_back({QRectF(14 + i * w / 7, y2, w / 7, h / 12), kMiddle[i]});
    for (int i = 0; i < 6; ++i)
        bars.push_back({QRectF(14 + i * w / 6, y3, w / 6, bottomHeight), kBottom[i]});
    // Four steps of w/24 each span exactly 4w/6 to 5w/6, the fifth bottom bar. They are pushed
    // after it, so they are drawn over it.
    for (int i = 0; i < 4; ++i)
        bars.push_back({QRectF(14 + 4 * w / 6 + i * w / 24, y3, w / 24, bottomHeight), kSteps[i]});
    return bars;
}

QRectF CaptionBox(QSize window, QSizeF text)
{
    const double w = window.width() - 29.0;
    const double h = window.height() - 29.0;
    // Centred in w rather than in the window, a quarter of h down, with 20 pixels of padding
    // around the text. On 670 wide with 200-wide text: x = (641 - 240) / 2 = 200.5.
    return QRectF((w - text.width() - 40) / 2, h / 4, text.width() + 40, text.height() + 40);
}

QRectF CaptionTextBox(QSize window, QSizeF text)
{
    const QRectF box = CaptionBox(window, text);
    // Same size as the box, its top moved down by the 20-pixel padding.
    return box.translated(0, 20);
}

QRect ShutterRect(QSize window)
{
    // The largest square leaving 30 pixels on each side along the smaller dimension, centred: 670
    // x 510 gives a 450 square at (110, 30).
    const int s = std::min(window.width() - 60, window.height() - 60);
    return QRect((window.width() - s) / 2, (window.height() - s) / 2, s, s);
}

QRect InitialWindowRect(QSize screen)
{
    // Centres a 610 x 450 box but gives the rect the 670 x 510 size from that corner. On 1920 x
    // 1080 the result is (655, 315, 670, 510).
    return QRect(QPoint((screen.width() - 610) / 2, (screen.height() - 450) / 2), kInitialWindowSize);
}

Fit FitResolution(int width, int height, QSize screen)
{
    int pictureWidth = 640;
    int pictureHeight = 480;
    // Widths under 640 or a non-positive height fall back to 640 x 480, which also keeps the
    // division below away from zero.
    if (width >= 640 && height > 0) {
        pictureWidth = width;
        pictureHeight = height;
    }
    const double aspect = double(pictureWidth) / pictureHeight;
    double g = pictureHeight;
    // Height is clamped first, then width. A 1920 x 1080 source on a 1366 x 768 screen gives
    // aspect 1.778 and g = 614.4. The width is 1092.27, within 1092.8, so it is kept, and the
    // picture is 1092 x 614.
    if (g > 0.8 * screen.height())
        g = 0.8 * screen.height();
    if (aspect * g > 0.8 * screen.width())
        g = 0.8 * screen.width() / aspect;
    pictureHeight = int(g);
    pictureWidth = int(aspect * g);
    // The window is the picture plus 30 for the border, its corner 30 pixels right of and below
    // the centred place. Continuing the example: (152, 92, 1122, 644).
    const QRect window((screen.width() - pictureWidth + 30) / 2, (screen.height() - pictureHeight + 30) / 2,
                       pictureWidth + 30, pictureHeight + 30);
    return Fit{QSize(pictureWidth, pictureHeight), window};
}

QRect FitOnScreen(const QRect& window, const QRect& available)
{
    // An empty area gives nothing to fit into, so the rect is returned unchanged.
    if (available.isEmpty())
        return window;
    // Shrinks first, keeping the top-left corner, so the rect handed to KeepInside is no larger
    // than the area.
    QRect fitted(window.topLeft(), window.size().boundedTo(available.size()));
    fitted.moveTopLeft(skin::KeepInside(fitted, available));
    return fitted;
}

QRect InitialWindowRectOn(const QRect& available)
{
    QRect rect = InitialWindowRect(available.size());
    // Checked in the area's own coordinates; a start-up rect larger than the area is replaced by
    // the 640 x 480 fit for that area.
    if (rect.width() > available.width() || rect.height() > available.height())
        rect = FitResolution(0, 0, available.size()).window;
    // Translated by the area's origin, which need not be (0, 0), before the final clamp.
    return FitOnScreen(rect.translated(available.topLeft()), available);
}

}  // namespace mainwindow
