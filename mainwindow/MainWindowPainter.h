#pragma once
// The main window's picture, drawn on the back buffer after the skin frame: the live camera
// frame in the picture area, the colour bars with their caption while there is no picture,
// the frozen frame under the shutter during a photo, the control band with its capsule, the
// buttons in their looks and places, and the recording clock. Every paint also writes the
// buttons' hit rectangles and, while recording, the clock's refresh area.

#include "mainwindow/MainWindowState.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>

class QFont;
class QPaintDevice;
class QPainter;

namespace mainwindow {

// "НЕТ КАМЕРЫ" or "НЕТ СИГНАЛА" for a state without a picture; empty otherwise.
QString CaptionFor(int32_t captureState);
// The look a button is drawn with: photo and record are greyed (look 2) while there is no
// picture, without their state being changed.
int32_t LookOf(const MainWindowState& state, ButtonIndex button);
// Whether a paint draws this button at all.
bool IsButtonDrawn(const MainWindowState& state, ButtonIndex button);
// The same, but for the moment the shutter covers the buttons: they are still in their places
// and take presses as they will once it is gone.
bool IsButtonInPlace(const MainWindowState& state, ButtonIndex button);

// The part of the window a paint covers with opaque pixels: the picture area while a camera
// picture is shown (`frame`, the newest preview frame, or the picture held from the camera
// before while another starts); empty otherwise.
QRect OpaquePictureArea(const MainWindowState& state, QSize window, const QImage& frame);

// The caption's measured size as the window measures text for its boxes: the advance and
// line height of the font, plus a sixth of the font's size on either end of the line (room
// for glyphs that overhang their advance).
QSizeF MeasureCaption(const QPaintDevice* device, const QFont& font, const QString& text);

// Paints the whole content of a window of this size, and notes in state.liveOverlay what it
// drew over the live picture. `frame` is the newest preview frame
// (already scaled to the picture area; null when there is none); `nowMs` is MonotonicMs().
void PaintMainWindow(QPainter& g, MainWindowState& state, QSize window, const QImage& frame,
                     int64_t nowMs);

}  // namespace mainwindow
