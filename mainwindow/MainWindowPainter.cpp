/*
 * Paints the main window's content in one pass: the newest frame or the held picture in the
 * picture area; the colour bars and their caption when there is no picture; the frozen frame and
 * shutter during a photo; and otherwise the control band, buttons and clock on top. Paint picks
 * among these from the scene's capture state and snapshot flag. DrawOverlay draws the band,
 * buttons and clock and notes in liveOverlay the rectangles they cover. Overlay draws that same
 * overlay alone into a transparent image the size of the window, and draws it again only when
 * OverlayKey's numbers change; the band itself is kept as a picture for each window size.
 */
#include "mainwindow/MainWindowPainter.h"

#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/DurationText.h"
#include "skin/DirectRows.h"
#include "skin/DrawingPrimitives.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>


namespace mainwindow {

namespace {

constexpr QRgb kBandFill = 0x50FFFFFF;
constexpr QRgb kBandLine = 0xB4FFFFFF;
constexpr QRgb kCapsuleTop = 0xFFC8C8C8;
constexpr QRgb kCapsuleBottom = 0xFFFFFFFF;
constexpr QRgb kCaptionBox = 0xC8000000;
constexpr QRgb kCaptionText = 0xC8FFFFFF;
constexpr QRgb kClockText = 0xC8FFFFFF;
constexpr QRgb kFrozenShade = 0x50000000;
constexpr QRgb kNoFrozenFrame = 0xFF000000;

// Width is the text's horizontal advance and height the font's line height, both measured for the
// painter's device, so the clock box fits what is drawn on it.
QSizeF MeasureText(const QPainter& g, const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font, g.device());
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// Copies an opaque frame row by row straight into the painter's image (see DirectRows.h): the
// copy Qt would split across its thread pool, thirty times a second. False: nothing was copied.
bool CopyFrameRows(QPainter& g, QPoint at, const QImage& frame)
{
    // Any other format, or a composition mode that would blend, returns false and leaves the copy
    // to drawImage in the caller.
    if (frame.format() != QImage::Format_RGB32)
        return false;
    // The frame is opaque, so drawing it over is the same as replacing.
    if (g.compositionMode() != QPainter::CompositionMode_SourceOver &&
        g.compositionMode() != QPainter::CompositionMode_Source)
        return false;
    // The target rectangle has the frame's own size at `at`, so source and target rows match one
    // to one.
    return skin::CopyRows(g, at, frame, QRect(at, frame.size()));
}

void DrawLivePicture(QPainter& g, QSize window, const QImage& frame)
{
    const QRect area = PictureArea(window);
    // Nothing is drawn when the window leaves no picture area or there is no image.
    if (area.isEmpty() || frame.isNull())
        return;
    if (frame.size() == area.size()) {
        if (!CopyFrameRows(g, area.topLeft(), frame))
            g.drawImage(area.topLeft(), frame);  // the usual case: one unscaled copy
    } else {
        // The frames under way while the window changed size, and the picture held from the
        // camera before: scaled whole into the area, never cropped over the border.
        g.drawImage(area, frame);
    }
}

// What the picture area shows while there is a picture: the newest frame, else the picture
// held from the camera before (null: none, the colour bars show instead).
const QImage& PictureToShow(const PaintScene& scene)
{
    // An empty frame falls back to the held picture; when both are null the result is null, which
    // OpaquePictureArea treats as no picture.
    return scene.frame.isNull() ? scene.heldPicture : scene.frame;
}

void DrawTestPattern(QPainter& g, CaptureState captureState, QSize window)
{
    // The bars are filled first so the caption box and text land over them.
    for (const Bar& bar : TestPatternBars(window))
        g.fillRect(bar.rect, QColor::fromRgba(bar.color));
    const QString caption = CaptionFor(captureState);
    if (caption.isEmpty())
        return;  // a camera is starting: the bars alone
    const QFont font = CreateSkinFont(QStringLiteral("Arial Black"), 32.0f, FontStyleRegular);
    // The caption is measured by MeasureCaption, with its end padding, so the box and the text
    // rectangle are laid out from the same size.
    const QSizeF text = MeasureCaption(g.device(), font, caption);
    g.fillRect(CaptionBox(window, text), QColor::fromRgba(kCaptionBox));
    g.setFont(font);
    g.setPen(QColor::fromRgba(kCaptionText));
    g.drawText(CaptionTextBox(window, text), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption);
}

void DrawPhotoInProgress(QPainter& g, const PaintScene& scene)
{
    const QRect area = PictureArea(scene.window);
    // Without a frozen frame the area is filled with kNoFrozenFrame alone; with one, the frame is
    // drawn first and kFrozenShade is laid over it.
    QRgb shade = kNoFrozenFrame;
    if (!scene.frozenFrame.isNull()) {
        if (scene.frozenFrame.size() == area.size())
            g.drawImage(area.topLeft(), scene.frozenFrame);
        else
            g.drawImage(area, scene.frozenFrame);  // the window changed size since
        shade = kFrozenShade;
    }
    g.fillRect(area, QColor::fromRgba(shade));
    // The shutter is optional; when it is null, only the frame and shade are drawn.
    if (scene.shutter)
        g.drawImage(ShutterRect(scene.window), *scene.shutter);
}

void DrawBandShapes(QPainter& g, QSize window)
{
    g.fillRect(BottomStripRect(window), QColor::fromRgba(kBandFill));
    // A line one pixel wide on a pixel row's centre: one crisp row, not two half-strength ones.
    g.setPen(QPen(QColor::fromRgba(kBandLine), 1.0, Qt::SolidLine, Qt::SquareCap));
    g.drawLine(QLineF(BandUpperLine(window)).translated(0.5, 0.5));
    g.drawLine(QLineF(BandLowerLine(window)).translated(0.5, 0.5));
    const QRect capsule = CapsuleRect(window);
    // The gradient ends one row past the capsule's bottom because QRect::bottom() is the last row
    // inside, so the bottom colour falls on the capsule's lower edge and not a row above it.
    QLinearGradient gradient(capsule.topLeft(), capsule.bottomLeft() + QPoint(0, 1));
    gradient.setColorAt(0, QColor::fromRgba(kCapsuleTop));
    gradient.setColorAt(1, QColor::fromRgba(kCapsuleBottom));
    gradient.setSpread(QGradient::RepeatSpread);
    // The capsule is the rectangle with its corners rounded at a radius of 10.
    g.fillPath(CreateRoundRectPath(QRectF(capsule), 10.0f), gradient);
}

// Two pixels around the band's shapes hold what antialiasing spills over their edges.
QRect BandArea(QSize window)
{
    // The rectangle from the upper line's first point to the lower line's second point adds both
    // lines to the strip and capsule before the padding.
    return (BottomStripRect(window) | CapsuleRect(window) |
            QRect(BandUpperLine(window).p1(), BandLowerLine(window).p2()))
        .adjusted(-2, -2, 2, 2);
}

QFont ClockFont()
{
    return CreateSkinFont(QStringLiteral("Verdana"), 14.0f, FontStyleRegular);
}

}  // namespace

QString CaptionFor(CaptureState captureState)
{
    // States of zero and above have a picture and get no caption; CaptureNoCamera gets its own
    // caption and every other negative state gets the second one.
    if (captureState >= 0)
        return {};
    return captureState == CaptureNoCamera ? QStringLiteral("НЕТ КАМЕРЫ") : QStringLiteral("НЕТ СИГНАЛА");
}

QRect OpaquePictureArea(const PaintScene& scene)
{
    // Empty in three cases: a state without a picture, a photo in progress (the frozen frame is
    // drawn and shaded instead), or neither a frame nor a held picture to show.
    if (scene.controls.captureState < 0 || scene.controls.snapshotInProgress || PictureToShow(scene).isNull())
        return {};
    return PictureArea(scene.window);
}

QSizeF MeasureCaption(const QPaintDevice* device, const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font, device);
    // em is the font size in device pixels: points times the device's vertical logical DPI over
    // 72, so 32 pt at 96 dpi gives about 42.7 px and adds about 14.2 px to the width. A
    // pixel-sized font (pointSizeF not positive) or a null device uses QFontInfo's pixel size
    // instead.
    const double em = font.pointSizeF() > 0 && device ? font.pointSizeF() * device->logicalDpiY() / 72.0
                                                     : double(QFontInfo(font).pixelSize());
    return QSizeF(metrics.horizontalAdvance(text) + em / 3.0, metrics.height());
}

SkinRect ClockArea(QSize window, const QPaintDevice* device)
{
    // Only the text's height places the area; every clock text has the same.
    const QFontMetricsF metrics(ClockFont(), device);
    // The width is taken from "00:00:00"; ClockRefreshRect then grows the text box into the area
    // that is refreshed.
    return ClockRefreshRect(ClockTextRect(window, QSizeF(metrics.horizontalAdvance(QStringLiteral("00:00:00")),
                                                         metrics.height())));
}

void MainWindowPainter::DrawButton(QPainter& g, const PaintScene& scene, ButtonIndex button)
{
    const SkinButton& b = (*scene.buttons)[button];
    // A look that has no image draws nothing and adds nothing to liveOverlay.
    if (const QImage* image = b.ImageOf(LookOf(*scene.buttons, scene.controls.captureState, button))) {
        const QPoint at(b.rect.left, b.rect.top);
        g.drawImage(at, *image);
        // Each drawn image's rectangle is added, so liveOverlay ends as the band's area joined
        // with every button that was drawn.
        liveOverlay += QRect(at, image->size());
    }
}

void MainWindowPainter::DrawControlBand(QPainter& g, QSize window)
{
    // The band is drawn again only when the size changes. band.window is set even when the image
    // cannot be allocated, so that size is not tried again each frame and the shapes are drawn
    // straight onto `g` instead.
    if (band.window != window) {
        const QRect area = BandArea(window);
        band.window = window;
        band.at = area.topLeft();
        band.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (!band.image.isNull()) {
            band.image.fill(Qt::transparent);
            QPainter p(&band.image);
            // The band picture takes the target painter's hints; Paint and Overlay turn
            // antialiasing on before they get here.
            p.setRenderHints(g.renderHints());
            // Translating by the area's corner lets DrawBandShapes go on working in window
            // coordinates.
            p.translate(-area.topLeft());
            DrawBandShapes(p, window);
        }
    }
    if (band.image.isNull())
        DrawBandShapes(g, window);  // no memory for the picture
    else
        g.drawImage(band.at, band.image);
}

void MainWindowPainter::DrawClock(QPainter& g, const PaintScene& scene)
{
    const QString text = FormatDuration(scene.recordingMs);
    const QFont font = ClockFont();
    const QRectF box = ClockTextRect(scene.window, MeasureText(g, font, text));
    g.setFont(font);
    g.setPen(QColor::fromRgba(kClockText));
    g.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    // The text box grows by a pixel on each side for antialiased edges and is joined with the
    // clock's refresh rectangle, so the whole area that is refreshed counts as covered.
    liveOverlay += box.toAlignedRect().adjusted(-1, -1, 1, 1) | ClockRefreshRect(box).ToQRect();
}

void MainWindowPainter::Paint(QPainter& g, const PaintScene& scene)
{
    // Example: a camera that has started but has no frame and no held picture yet gives `picture`
    // false and a state of zero or more, so the bars are drawn without a caption and the overlay
    // goes over them.
    const CaptureState captureState = scene.controls.captureState;
    // The picture goes first, under everything else, and before the antialiasing hints are turned
    // on.
    const bool picture = !OpaquePictureArea(scene).isEmpty();
    if (picture)
        DrawLivePicture(g, scene.window, PictureToShow(scene));

    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    // No picture, or none yet from the first camera to start: the colour bars.
    if (captureState < 0 || (!picture && !scene.controls.snapshotInProgress))
        DrawTestPattern(g, captureState, scene.window);
    // A photo in progress ends the paint after the frozen frame and shutter, so no band, buttons
    // or clock are drawn then.
    if (scene.controls.snapshotInProgress) {
        DrawPhotoInProgress(g, scene);
        return;
    }
    DrawOverlay(g, scene);
}

void MainWindowPainter::DrawOverlay(QPainter& g, const PaintScene& scene)
{
    const CaptureState captureState = scene.controls.captureState;
    DrawControlBand(g, scene.window);
    // liveOverlay starts again from the band's padded area on every overlay draw; DrawButton and
    // DrawClock add to it.
    liveOverlay = BandArea(scene.window);
    if (!scene.buttons)
        return;
    // Photo, record and about are drawn before the clock and the other five after it, so those
    // five lie over the clock where they overlap.
    for (ButtonIndex b : {photoButton, recordButton, aboutButton})
        if (IsButtonDrawn(*scene.buttons, scene.controls, b))
            DrawButton(g, scene, b);
    if (captureState == CaptureRecording)
        DrawClock(g, scene);
    for (ButtonIndex b : {closeButton, settingsButton, cameraButton, soundButton, resolutionButton})
        if (IsButtonDrawn(*scene.buttons, scene.controls, b))
            DrawButton(g, scene, b);
}

std::vector<qint64> MainWindowPainter::OverlayKey(const PaintScene& scene)
{
    const CaptureState captureState = scene.controls.captureState;
    // The key holds the size, the state and whether there are buttons; then for each of the eight
    // buttons its image's cacheKey (0 when not drawn) and its left and top; then, while recording,
    // a hash of the clock text. That makes 28 numbers, or 29 while recording.
    std::vector<qint64> key{scene.window.width(), scene.window.height(), captureState, scene.buttons != nullptr};
    if (scene.buttons) {
        for (ButtonIndex b : {photoButton, recordButton, aboutButton, closeButton, settingsButton, cameraButton,
                              soundButton, resolutionButton}) {
            const SkinButton& button = (*scene.buttons)[b];
            const QImage* image = IsButtonDrawn(*scene.buttons, scene.controls, b)
                ? button.ImageOf(LookOf(*scene.buttons, captureState, b))
                : nullptr;
            key.insert(key.end(), {image ? image->cacheKey() : 0, button.rect.left, button.rect.top});
        }
    }
    // Hashing the formatted text and not recordingMs means the key changes only when the clock
    // text on screen changes.
    if (captureState == CaptureRecording)
        key.push_back(qHash(FormatDuration(scene.recordingMs)));
    return key;
}

const MainWindowPainter::OverlayLayer& MainWindowPainter::Overlay(const PaintScene& scene)
{
    std::vector<qint64> key = OverlayKey(scene);  // holds the window's size
    // An unchanged key returns the layer as it is, with the same version.
    if (key == overlayKey)
        return overlay;
    overlayKey = std::move(key);
    // The image is allocated again only when the window size changes, and it is cleared to
    // transparency before every redraw.
    if (overlay.image.size() != scene.window)
        overlay.image = QImage(scene.window, QImage::Format_ARGB32_Premultiplied);
    if (!overlay.image.isNull()) {
        overlay.image.fill(Qt::transparent);
        QPainter g(&overlay.image);
        g.setRenderHint(QPainter::Antialiasing, true);
        g.setRenderHint(QPainter::TextAntialiasing, true);
        DrawOverlay(g, scene);
    }
    overlay.region = liveOverlay;
    // version goes up on every redraw, so whoever holds the layer can tell a new overlay from the
    // one it already has.
    ++overlay.version;
    return overlay;
}

}  // namespace mainwindow
