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

void DrawButton(QPainter& g, MainWindowState& state, ButtonIndex button)
{
    const SkinButton& b = state.buttons[button];
    if (const QImage* image = b.ImageOf(LookOf(state, button))) {
        const QPoint at(b.rect.left, b.rect.top);
        g.drawImage(at, *image);
        state.liveOverlay += QRect(at, image->size());
    }
}

QSizeF MeasureText(const QPainter& g, const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font, g.device());
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// Copies an opaque frame row by row straight into the painter's image (see DirectRows.h): the
// copy Qt would split across its thread pool, thirty times a second. False: nothing was copied.
bool CopyFrameRows(QPainter& g, QPoint at, const QImage& frame)
{
    if (frame.format() != QImage::Format_RGB32)
        return false;
    // The frame is opaque, so drawing it over is the same as replacing.
    if (g.compositionMode() != QPainter::CompositionMode_SourceOver &&
        g.compositionMode() != QPainter::CompositionMode_Source)
        return false;
    return skin::CopyRows(g, at, frame, QRect(at, frame.size()));
}

void DrawLivePicture(QPainter& g, QSize window, const QImage& frame)
{
    const QRect area = PictureArea(window);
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
const QImage& PictureToShow(const MainWindowState& state, const QImage& frame)
{
    return frame.isNull() ? state.heldPicture : frame;
}

void DrawTestPattern(QPainter& g, const MainWindowState& state, QSize window)
{
    for (const Bar& bar : TestPatternBars(window))
        g.fillRect(bar.rect, QColor::fromRgba(bar.color));
    const QString caption = CaptionFor(state.captureState);
    if (caption.isEmpty())
        return;  // a camera is starting: the bars alone
    const QFont font = CreateSkinFont(QStringLiteral("Arial Black"), 32.0f, FontStyleRegular);
    const QSizeF text = MeasureCaption(g.device(), font, caption);
    g.fillRect(CaptionBox(window, text), QColor::fromRgba(kCaptionBox));
    g.setFont(font);
    g.setPen(QColor::fromRgba(kCaptionText));
    g.drawText(CaptionTextBox(window, text), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, caption);
}

void DrawPhotoInProgress(QPainter& g, const MainWindowState& state, QSize window)
{
    const QRect area = PictureArea(window);
    QRgb shade = kNoFrozenFrame;
    if (!state.frozenFrame.isNull()) {
        if (state.frozenFrame.size() == area.size())
            g.drawImage(area.topLeft(), state.frozenFrame);
        else
            g.drawImage(area, state.frozenFrame);  // the window changed size since
        shade = kFrozenShade;
    }
    g.fillRect(area, QColor::fromRgba(shade));
    if (state.shutterImage)
        g.drawImage(ShutterRect(window), *state.shutterImage);
}

void DrawBandShapes(QPainter& g, QSize window)
{
    g.fillRect(BottomStripRect(window), QColor::fromRgba(kBandFill));
    // A line one pixel wide on a pixel row's centre: one crisp row, not two half-strength ones.
    g.setPen(QPen(QColor::fromRgba(kBandLine), 1.0, Qt::SolidLine, Qt::SquareCap));
    g.drawLine(QLineF(BandUpperLine(window)).translated(0.5, 0.5));
    g.drawLine(QLineF(BandLowerLine(window)).translated(0.5, 0.5));
    const QRect capsule = CapsuleRect(window);
    QLinearGradient gradient(capsule.topLeft(), capsule.bottomLeft() + QPoint(0, 1));
    gradient.setColorAt(0, QColor::fromRgba(kCapsuleTop));
    gradient.setColorAt(1, QColor::fromRgba(kCapsuleBottom));
    gradient.setSpread(QGradient::RepeatSpread);
    g.fillPath(CreateRoundRectPath(QRectF(capsule), 10.0f), gradient);
}

// Two pixels around the band's shapes hold what antialiasing spills over their edges.
QRect BandArea(QSize window)
{
    return (BottomStripRect(window) | CapsuleRect(window) |
            QRect(BandUpperLine(window).p1(), BandLowerLine(window).p2()))
        .adjusted(-2, -2, 2, 2);
}

void DrawControlBand(QPainter& g, ControlBandPicture& band, QSize window)
{
    if (band.window != window) {
        const QRect area = BandArea(window);
        band.window = window;
        band.at = area.topLeft();
        band.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (!band.image.isNull()) {
            band.image.fill(Qt::transparent);
            QPainter p(&band.image);
            p.setRenderHints(g.renderHints());
            p.translate(-area.topLeft());
            DrawBandShapes(p, window);
        }
    }
    if (band.image.isNull())
        DrawBandShapes(g, window);  // no memory for the picture
    else
        g.drawImage(band.at, band.image);
}

void DrawClock(QPainter& g, MainWindowState& state, QSize window, int64_t nowMs)
{
    const QString text = FormatDuration(nowMs - state.recordStartTime);
    const QFont font = CreateSkinFont(QStringLiteral("Verdana"), 14.0f, FontStyleRegular);
    const QRectF box = ClockTextRect(window, MeasureText(g, font, text));
    g.setFont(font);
    g.setPen(QColor::fromRgba(kClockText));
    g.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    state.clockRect = ClockRefreshRect(box);
    state.liveOverlay += box.toAlignedRect().adjusted(-1, -1, 1, 1) | state.clockRect.ToQRect();
}

}  // namespace

QString CaptionFor(int32_t captureState)
{
    if (captureState >= 0)
        return {};
    return captureState == CaptureNoCamera ? QStringLiteral("НЕТ КАМЕРЫ") : QStringLiteral("НЕТ СИГНАЛА");
}

int32_t LookOf(const MainWindowState& state, ButtonIndex button)
{
    const int32_t look = state.buttons[button].state;
    if ((button == photoButton || button == recordButton) && state.captureState < 0 && look >= 0)
        return 2;
    return look;
}

bool IsButtonDrawn(const MainWindowState& state, ButtonIndex button)
{
    return !state.snapshotInProgress && IsButtonInPlace(state, button);
}

bool IsButtonInPlace(const MainWindowState& state, ButtonIndex button)
{
    if (state.buttons[button].state < 0)
        return false;
    switch (button) {
    case aboutButton:
    case photoButton:
    case recordButton:
        return true;
    case closeButton:
        return !state.controlsHidden;
    case settingsButton:
        return !state.controlsHidden && state.captureState >= 0;
    case cameraButton:
        // With no signal another camera must still be choosable.
        if (!state.controlsHidden && state.captureState == CaptureNoSignal && state.cameras.size() >= 2)
            return true;
        [[fallthrough]];
    case soundButton:
    case resolutionButton:
        return !state.controlsHidden && state.captureState >= 0 && state.captureState != CaptureRecording;
    case kButtonCount:
        break;
    }
    return false;
}

QRect OpaquePictureArea(const MainWindowState& state, QSize window, const QImage& frame)
{
    if (state.captureState < 0 || state.snapshotInProgress || PictureToShow(state, frame).isNull())
        return {};
    return PictureArea(window);
}

QSizeF MeasureCaption(const QPaintDevice* device, const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font, device);
    const double em = font.pointSizeF() > 0 && device ? font.pointSizeF() * device->logicalDpiY() / 72.0
                                                     : double(QFontInfo(font).pixelSize());
    return QSizeF(metrics.horizontalAdvance(text) + em / 3.0, metrics.height());
}

void PaintMainWindow(QPainter& g, MainWindowState& state, QSize window, const QImage& frame, int64_t nowMs)
{
    const bool picture = !OpaquePictureArea(state, window, frame).isEmpty();
    if (picture)
        DrawLivePicture(g, window, PictureToShow(state, frame));

    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    // No picture, or none yet from the first camera to start: the colour bars.
    if (state.captureState < 0 || (!picture && !state.snapshotInProgress))
        DrawTestPattern(g, state, window);
    if (state.snapshotInProgress) {
        DrawPhotoInProgress(g, state, window);
        return;
    }

    DrawControlBand(g, state.bandPicture, window);
    state.liveOverlay = BandArea(window);
    const bool resolutionShown = state.buttons[resolutionButton].state >= 0;
    const auto place = [&](ButtonIndex b) { state.buttons[b].rect = ButtonRect(b, window, resolutionShown); };
    for (ButtonIndex b : {photoButton, recordButton, aboutButton}) {
        place(b);
        if (IsButtonDrawn(state, b))
            DrawButton(g, state, b);
    }
    if (state.captureState == CaptureRecording)
        DrawClock(g, state, window, nowMs);
    if (state.controlsHidden)
        return;  // the top and selection buttons keep the places of the last full paint

    place(closeButton);
    place(settingsButton);
    place(cameraButton);
    if (resolutionShown)
        place(resolutionButton);
    place(soundButton);
    for (ButtonIndex b : {closeButton, settingsButton, cameraButton, soundButton, resolutionButton})
        if (IsButtonDrawn(state, b))
            DrawButton(g, state, b);
}

}  // namespace mainwindow
