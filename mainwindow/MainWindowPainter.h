#pragma once
// The main window's picture, drawn on the back buffer after the skin frame: the live camera
// frame in the picture area, the colour bars with their caption while there is no picture,
// the frozen frame under the shutter during a photo, the control band with its capsule, the
// buttons in their looks and places, and the recording clock. The paint only reads: the
// buttons' rectangles are laid out beforehand (LayOutButtons).
//
// Thread contract: UI thread only (a painter holds the band picture and the overlay of its
// last paint).

#include "mainwindow/ButtonRules.h"
#include "mainwindow/SkinButton.h"

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

class QFont;
class QPaintDevice;
class QPainter;

namespace mainwindow {

// Everything one paint shows.
struct PaintScene {
    QSize window;
    ControlsView controls;
    const SkinButtons* buttons = nullptr;   // laid out for `window`; null: no buttons
    QImage frame;           // the newest preview frame, scaled to the picture area; null: none
    QImage heldPicture;     // the camera before's last picture while another starts; null: none
    QImage frozenFrame;     // the picture as it was when a photo began
    const QImage* shutter = nullptr;
    int64_t recordingMs = 0;    // how long the current recording has run (the clock)
};

// "НЕТ КАМЕРЫ" or "НЕТ СИГНАЛА" for a state without a picture; empty otherwise.
QString CaptionFor(CaptureState captureState);

// The part of the window a paint covers with opaque pixels: the picture area while a camera
// picture is shown (the newest frame, or the picture held from the camera before while
// another starts); empty otherwise.
QRect OpaquePictureArea(const PaintScene& scene);

// The caption's measured size as the window measures text for its boxes: the advance and
// line height of the font, plus a sixth of the font's size on either end of the line (room
// for glyphs that overhang their advance).
QSizeF MeasureCaption(const QPaintDevice* device, const QFont& font, const QString& text);

// The area the recording clock of a window this size is refreshed in (160 x 50), for text
// measured on `device`.
SkinRect ClockArea(QSize window, const QPaintDevice* device);

class MainWindowPainter {
public:
    // Paints the whole content of the scene's window.
    void Paint(QPainter& g, const PaintScene& scene);
    // What the last paint drew over the live picture (band, buttons, clock): a new frame can
    // go to the screen directly everywhere else.
    const QRegion& LiveOverlay() const { return liveOverlay; }

    // The band, buttons and clock of a scene with a live picture, alone over transparency, for
    // a frame that goes to the screen without a paint; drawn again only when what they show
    // changes (then `version` changes too).
    struct OverlayLayer {
        QImage image;       // premultiplied ARGB of the window's size
        QRegion region;     // what is drawn (as LiveOverlay)
        quint64 version = 0;
    };
    const OverlayLayer& Overlay(const PaintScene& scene);

private:
    // The control band (strip, lines, capsule) drawn once for a window size: each frame blends
    // this picture over the camera's instead of filling and stroking the band again.
    struct BandPicture {
        QSize window;   // the size it was drawn for
        QPoint at;      // its place in the window
        QImage image;   // transparent around the band; null before the first paint
    };

    // The band, buttons and clock over the picture; notes what they cover in liveOverlay.
    void DrawOverlay(QPainter& g, const PaintScene& scene);
    // Everything the overlay of a scene shows, as numbers: equal keys, equal pixels.
    static std::vector<qint64> OverlayKey(const PaintScene& scene);
    void DrawButton(QPainter& g, const PaintScene& scene, ButtonIndex button);
    void DrawControlBand(QPainter& g, QSize window);
    void DrawClock(QPainter& g, const PaintScene& scene);

    BandPicture band;
    QRegion liveOverlay;
    OverlayLayer overlay;
    std::vector<qint64> overlayKey;
};

}  // namespace mainwindow
