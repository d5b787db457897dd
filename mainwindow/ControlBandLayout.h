#pragma once
// Where everything of the main window goes for a window of a given size: the picture area,
// the control band with its capsule, the eight buttons, the recording clock, the test pattern
// and its caption, the shutter; and where the window itself goes on the screen. Pure
// functions, so each can be checked against tables of sizes.

#include "mainwindow/SkinButton.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <vector>

namespace mainwindow {

inline constexpr int kBorder = 15;          // the skin's frame around the picture
inline constexpr int kButtonSize = 32;
inline constexpr QSize kInitialWindowSize{670, 510};

// The picture area: the window less the 15-pixel frame on every side.
QRect PictureArea(QSize window);

// The rectangle a paint gives a button. A hidden resolution button leaves its place to the
// camera button; the resolution button's own place does not depend on it.
SkinRect ButtonRect(ButtonIndex button, QSize window, bool resolutionShown);

// Gives the buttons their rectangles for a window of this size. The capsule's buttons and
// About always move with the window; the top and selection buttons only while the controls
// are shown (hidden, they keep the places they last had). A hidden resolution button keeps
// its old rectangle and leaves its place to the camera button.
void LayOutButtons(SkinButtons& buttons, QSize window, bool controlsHidden);

// The translucent band behind the bottom row and its two white lines.
QRect BottomStripRect(QSize window);
QLine BandUpperLine(QSize window);
QLine BandLowerLine(QSize window);
// The light capsule behind the photo and record buttons.
QRect CapsuleRect(QSize window);

// Where the clock text goes for text of this measured size, and the area the timer refreshes
// (160 x 50 whatever the text's size).
QRectF ClockTextRect(QSize window, QSizeF text);
SkinRect ClockRefreshRect(const QRectF& textRect);

// The colour bars shown while there is no picture, in drawing order.
struct Bar {
    QRectF rect;
    QRgb color;
};
std::vector<Bar> TestPatternBars(QSize window);
// The dark box under the "НЕТ КАМЕРЫ" / "НЕТ СИГНАЛА" caption, and the caption's layout box,
// for a caption of this measured size.
QRectF CaptionBox(QSize window, QSizeF text);
QRectF CaptionTextBox(QSize window, QSizeF text);

// The square the shutter picture is scaled into during a photo.
QRect ShutterRect(QSize window);

// The start-up geometry on a screen of this size: 670 x 510, its top-left corner 30 pixels
// right of and below the centred place.
QRect InitialWindowRect(QSize screen);

// The picture area a resolution is shown in and the window geometry that holds it: smaller
// sizes than 640 wide get 640 x 480; the area is fitted into 80 % of the screen keeping the
// aspect; the window is placed as at start-up.
struct Fit {
    QSize picture;
    QRect window;
};
Fit FitResolution(int width, int height, QSize screen);

// A window geometry moved, and where larger than the screen's usable area shrunk, so all of it
// is on that area: at a large scale factor a small screen is smaller than the places above
// assume.
QRect FitOnScreen(const QRect& window, const QRect& available);

// The start-up geometry on the screen's usable area: as InitialWindowRect where it fits, else the
// 640 x 480 area fitted as for a resolution; always all on the area.
QRect InitialWindowRectOn(const QRect& available);

}  // namespace mainwindow
