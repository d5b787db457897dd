// The main window's paint on an offscreen back buffer: which buttons are drawn in which look,
// the rectangles the paint writes, the live frame, the caption and the clock.
#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowPainter.h"
#include "skin/DrawingPrimitives.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include <memory>
#include <optional>

using namespace mainwindow;

namespace {

// Every look of every button is a flat square of its own colour, so a pixel tells which
// button was drawn in which look.
QRgb LookColour(int button, int look)
{
    return qRgb(20 + button * 25, 30 + look * 25, 200);
}

// The window's side of a paint: its buttons, what they depend on, its pictures, and the
// painter. Each paint is laid out first, as the window lays out before it paints.
struct PaintFixture {
    SkinButtons buttons;
    ControlsView view;
    QImage heldPicture;
    QImage frozenFrame;
    int64_t recordStartTime = 0;
    MainWindowPainter painter;
    QImage buffer;

    PaintFixture()
    {
        for (int b = 0; b < kButtonCount; ++b) {
            for (int look = 0; look < SkinButton::kStates; ++look) {
                auto image = std::make_unique<QImage>(32, 32, QImage::Format_ARGB32_Premultiplied);
                image->fill(LookColour(b, look));
                buttons[b].stateImages[look] = std::move(image);
            }
        }
        view.captureState = CapturePreview;
    }

    PaintScene Scene(QSize window, const QImage& frame = {}, int64_t now = 0) const
    {
        PaintScene scene;
        scene.window = window;
        scene.controls = view;
        scene.buttons = &buttons;
        scene.frame = frame;
        scene.heldPicture = heldPicture;
        scene.frozenFrame = frozenFrame;
        scene.recordingMs = now - recordStartTime;
        return scene;
    }

    void Paint(QSize window, const QImage& frame = {}, int64_t now = 0)
    {
        LayOutButtons(buttons, window, view.controlsHidden);
        buffer = QImage(window, QImage::Format_ARGB32_Premultiplied);
        buffer.fill(Qt::transparent);
        QPainter g(&buffer);
        painter.Paint(g, Scene(window, frame, now));
    }

    // The look a button shows in the last paint, or nothing when it is not there.
    std::optional<int> LookShown(ButtonIndex button, SkinRect at) const
    {
        const QRgb pixel = buffer.pixel(at.left + 16, at.top + 16);
        for (int look = 0; look < SkinButton::kStates; ++look)
            if (pixel == LookColour(button, look))
                return look;
        return std::nullopt;
    }
};

}  // namespace

TEST(MainWindowPainting, ButtonsAreDrawnWhereTheLayoutOfTheWindowSizePutsThem)
{
    PaintFixture f;
    for (QSize window : {QSize(670, 510), QSize(1310, 750), QSize(1566, 894)}) {
        f.Paint(window);
        for (int b = 0; b < kButtonCount; ++b) {
            const auto button = ButtonIndex(b);
            EXPECT_EQ(f.buttons[b].rect, ButtonRect(button, window, true)) << b;
            EXPECT_EQ(f.LookShown(button, f.buttons[b].rect), 0) << b;
        }
    }
    // A hidden resolution button gives its place to the camera button and keeps its old one.
    f.buttons[resolutionButton].state = LookHidden;
    f.Paint(QSize(670, 510));
    EXPECT_EQ(f.buttons[cameraButton].rect, (SkinRect{420, 456, 452, 488}));
    EXPECT_EQ(f.buttons[resolutionButton].rect, ButtonRect(resolutionButton, QSize(1566, 894), true));
    EXPECT_EQ(f.LookShown(cameraButton, f.buttons[cameraButton].rect), 0);
}

TEST(MainWindowPainting, HiddenControlsKeepTheirLastRectangles)
{
    PaintFixture f;
    f.Paint(QSize(670, 510));
    f.view.controlsHidden = true;
    f.Paint(QSize(800, 600));
    EXPECT_EQ(f.buttons[closeButton].rect, (SkinRect{617, 23, 649, 55}));
    EXPECT_EQ(f.buttons[soundButton].rect, (SkinRect{460, 456, 492, 488}));
    EXPECT_EQ(f.buttons[photoButton].rect, ButtonRect(photoButton, QSize(800, 600), true));
    EXPECT_FALSE(f.LookShown(closeButton, f.buttons[closeButton].rect));
    EXPECT_EQ(f.LookShown(recordButton, f.buttons[recordButton].rect), 0);
}

TEST(MainWindowPainting, ButtonLooksPerState)
{
    struct Case {
        int captureState;
        bool controlsHidden;
        size_t cameras;
        ButtonIndex button;
        int state;
        std::optional<int> shown;
    };
    const Case cases[] = {
        // Without a picture photo and record are greyed, whatever their state.
        {CaptureNoCamera, false, 0, photoButton, 0, 2},
        {CaptureNoSignal, false, 1, recordButton, 1, 2},
        {CapturePreview, false, 1, photoButton, 1, 1},
        {CaptureRecording, false, 1, recordButton, 4, 4},
        // Selection and settings buttons need a picture and are left out while recording.
        {CaptureNoCamera, false, 0, settingsButton, 0, std::nullopt},
        {CaptureNoCamera, false, 0, soundButton, 0, std::nullopt},
        {CapturePreview, false, 1, soundButton, 3, 3},
        {CapturePreview, false, 1, soundButton, 6, 6},
        {CaptureRecording, false, 1, soundButton, 0, std::nullopt},
        {CaptureRecording, false, 1, settingsButton, 0, 0},
        {CaptureIdle, false, 1, resolutionButton, 2, 2},
        // With no signal another camera can still be chosen when there is one.
        {CaptureNoSignal, false, 2, cameraButton, 0, 0},
        {CaptureNoSignal, false, 1, cameraButton, 0, std::nullopt},
        {CaptureNoCamera, false, 2, cameraButton, 0, std::nullopt},
        {CaptureNoSignal, true, 2, cameraButton, 0, std::nullopt},
        // Hidden buttons are never drawn; hidden controls leave out the top and selection rows.
        {CapturePreview, false, 1, cameraButton, -1, std::nullopt},
        {CapturePreview, true, 1, closeButton, 0, std::nullopt},
        {CapturePreview, true, 1, aboutButton, 1, 1},
        {CapturePreview, false, 1, closeButton, 2, 2},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.view.captureState = CaptureState(c.captureState);
        f.view.controlsHidden = c.controlsHidden;
        f.view.cameraChoice = c.cameras >= 2;
        f.buttons[c.button].state = ButtonLook(c.state);
        f.Paint(QSize(670, 510));
        const SkinRect at = ButtonRect(c.button, QSize(670, 510), true);
        EXPECT_EQ(f.LookShown(c.button, at), c.shown)
            << "captureState " << c.captureState << " button " << c.button << " state " << c.state;
        EXPECT_EQ(f.buttons[c.button].state, c.state) << "the paint changed a button's state";
    }
}

TEST(MainWindowPainting, GreyedLooksEndWhenThePictureReturns)
{
    PaintFixture f;
    f.view.captureState = CaptureNoSignal;
    f.Paint(QSize(670, 510));
    EXPECT_EQ(f.LookShown(photoButton, f.buttons[photoButton].rect), 2);
    f.view.captureState = CapturePreview;
    f.Paint(QSize(670, 510));
    EXPECT_EQ(f.LookShown(photoButton, f.buttons[photoButton].rect), 0);
    EXPECT_EQ(f.LookShown(recordButton, f.buttons[recordButton].rect), 0);
}

TEST(MainWindowPainting, LiveFrameFillsThePictureAreaOnlyWhileThereIsAPicture)
{
    PaintFixture f;
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(qRgb(10, 200, 30));
    frame.setPixel(639, 0, qRgb(250, 0, 0));
    f.Paint(QSize(670, 510), frame);
    EXPECT_EQ(f.buffer.pixel(15, 15), qRgb(10, 200, 30));
    EXPECT_EQ(f.buffer.pixel(654, 15), qRgb(250, 0, 0));  // unscaled: the corner lands on the corner
    EXPECT_EQ(f.buffer.pixel(300, 300), qRgb(10, 200, 30));
    EXPECT_EQ(qAlpha(f.buffer.pixel(5, 5)), 0) << "the frame stays inside the skin's border";

    // The first camera starting, no frame yet: the colour bars, without a caption, never a
    // black area.
    f.view.captureState = CaptureIdle;
    f.Paint(QSize(670, 510));
    EXPECT_NE(f.buffer.pixel(300, 300), qRgb(0, 0, 0));
    EXPECT_GT(qAlpha(f.buffer.pixel(40, 100)), 150) << "the first bar";
    EXPECT_GT(qGray(f.buffer.pixel(40, 100)), 150) << "the first bar is white";
    const QRect caption = CaptionBox(QSize(670, 510), QSizeF(100, 40)).toRect();
    EXPECT_GT(qGray(qUnpremultiply(f.buffer.pixel(caption.center().x() - 100, caption.top() + 5))), 100)
        << "no caption box";

    // Another camera starting: the last picture of the one before, scaled whole into the
    // area (corners on corners), until the new camera's first frame.
    QImage held(1280, 720, QImage::Format_RGB32);
    held.fill(qRgb(90, 90, 200));
    for (const QPoint corner : {QPoint(0, 0), QPoint(1279, 0), QPoint(0, 719), QPoint(1279, 719)}) {
        QPainter p(&held);
        p.fillRect(QRect(corner - QPoint(corner.x() ? 9 : 0, corner.y() ? 9 : 0), QSize(10, 10)), QColor(250, 250, 0));
    }
    f.heldPicture = held;
    f.Paint(QSize(670, 510));
    EXPECT_EQ(f.buffer.pixel(300, 300), qRgb(90, 90, 200));
    for (const QPoint corner : {QPoint(15, 15), QPoint(654, 15)})
        EXPECT_EQ(f.buffer.pixel(corner), qRgb(250, 250, 0)) << corner.x() << "," << corner.y();
    // The bottom corners lie under the band's light strip (above its lower line): yellow, not blue.
    for (const QPoint corner : {QPoint(15, 493), QPoint(654, 493)})
        EXPECT_LT(qBlue(f.buffer.pixel(corner)), 120) << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(f.buffer.pixel(660, 300)), 0) << "the held picture stays inside the border";
    f.Paint(QSize(670, 510), frame);
    EXPECT_EQ(f.buffer.pixel(300, 300), qRgb(10, 200, 30)) << "a frame of the new camera wins";
    f.view.captureState = CapturePreview;

    // Without a picture the bars are shown, never a stale frame.
    f.view.captureState = CaptureNoSignal;
    f.Paint(QSize(670, 510), frame);
    EXPECT_NE(f.buffer.pixel(300, 100), qRgb(10, 200, 30));
}

TEST(MainWindowPainting, CaptionsSayWhyThereIsNoPicture)
{
    // The two captions are painted differently, in white over the dark box.
    PaintFixture f;
    const QSize window(670, 510);
    f.view.captureState = CaptureNoCamera;
    f.Paint(window);
    const QImage noCamera = f.buffer;
    f.view.captureState = CaptureNoSignal;
    f.Paint(window);
    const QRect box = CaptionBox(window, QSizeF(200, 40)).toRect().adjusted(20, 20, -20, -20);
    int differing = 0;
    int light = 0;
    for (int y = box.top(); y < box.bottom(); ++y) {
        for (int x = box.left(); x < box.right(); ++x) {
            differing += noCamera.pixel(x, y) != f.buffer.pixel(x, y);
            light += qGray(f.buffer.pixel(x, y)) > 180;
        }
    }
    EXPECT_GT(differing, 200);
    EXPECT_GT(light, 200);
}

// The dark box is as wide as the caption's measurement with its room for overhanging glyphs
// (a sixth of the font's size on either end) plus 20 pixels on each side, and the caption's
// ink lies inside it with room to spare on both sides.
TEST(MainWindowPainting, CaptionBoxHoldsTheMeasuredTextWithItsPadding)
{
    const QSize window(670, 510);
    for (const int state : {int(CaptureNoCamera), int(CaptureNoSignal)}) {
        SCOPED_TRACE(state);
        PaintFixture f;
        f.view.captureState = CaptureState(state);
        f.Paint(window);
        const QFont font = CreateSkinFont(QStringLiteral("Arial Black"), 32.0f, FontStyleRegular);
        const QFontMetricsF metrics(font, &f.buffer);
        const QString caption = CaptionFor(CaptureState(state));
        const double em = 32.0 * f.buffer.logicalDpiY() / 72.0;
        const double wanted = metrics.horizontalAdvance(caption) + em / 3 + 40;

        // The box is darker than every bar under it: a row through its top margin.
        const double h = window.height() - 29.0;
        const int row = int(h / 4) + 6;
        int left = -1, right = -1;
        for (int x = 0; x < window.width(); ++x) {
            const QRgb p = f.buffer.pixel(x, row);
            if (qAlpha(p) > 235 && qGray(qUnpremultiply(p)) < 60) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        ASSERT_GE(left, 0);
        EXPECT_NEAR(right - left + 1, wanted, 1.5);

        // The text's light ink, within the box's rows.
        int inkLeft = window.width(), inkRight = -1;
        for (int y = int(h / 4) + 20; y < int(h / 4) + 20 + int(metrics.height()); ++y) {
            for (int x = left; x <= right; ++x) {
                if (qGray(qUnpremultiply(f.buffer.pixel(x, y))) > 150) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        ASSERT_GE(inkRight, 0);
        EXPECT_GE(inkLeft - left, 20) << "ink near the box's left edge";
        EXPECT_GE(right - inkRight, 20) << "ink near the box's right edge";
        EXPECT_NEAR((inkLeft - left) - (right - inkRight), 0, 4) << "the caption is centred";
    }
}

// The band's two 1-pixel lines each lie on one pixel row at full strength, not spread over
// two rows at half strength.
TEST(MainWindowPainting, BandLinesAreOneCrispRowEach)
{
    PaintFixture f;
    for (const QSize window : {QSize(670, 510), QSize(1310, 750)}) {
        SCOPED_TRACE(window.width());
        QImage black(PictureArea(window).size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        f.Paint(window, black);
        const int x = 300;  // left of the selection buttons, under no button
        const int H = window.height();
        const auto grey = [&](int y) { return qGray(f.buffer.pixel(x, y)); };
        // The upper line above the strip: white of alpha 0xB4 over black, on row H - 65 only.
        EXPECT_NEAR(grey(H - 65), 0xB4, 3);
        EXPECT_EQ(grey(H - 66), 0);
        // The strip (white of alpha 0x50) starts below it.
        const int strip = grey(H - 40);
        EXPECT_NEAR(strip, 0x50, 3);
        EXPECT_EQ(grey(H - 64), strip);
        // The lower line on the strip's last row, H - 16.
        EXPECT_EQ(grey(H - 17), strip);
        EXPECT_NEAR(grey(H - 16), 0xB4 + 0x50 * (255 - 0xB4) / 255, 3);
        // Its ends: pixels 15 and W - 16 are part of it, 14 and W - 15 are not.
        EXPECT_NEAR(qGray(f.buffer.pixel(15, H - 65)), 0xB4, 3);
        EXPECT_NEAR(qGray(f.buffer.pixel(window.width() - 16, H - 65)), 0xB4, 3);
    }
}

TEST(MainWindowPainting, ClockCountsElapsedTimeAndMarksItsArea)
{
    PaintFixture f;
    f.view.captureState = CaptureRecording;
    f.recordStartTime = 1'000'000;
    f.Paint(QSize(670, 510), {}, 1'000'000 + 65'500);
    const SkinRect clock = ClockArea(QSize(670, 510), &f.buffer);
    EXPECT_EQ(clock.left, 390);
    EXPECT_EQ(clock.right - clock.left, 160);
    EXPECT_EQ(clock.bottom - clock.top, 50);
    EXPECT_GT(clock.top, 446);
    EXPECT_LT(clock.top, 470);
}

TEST(MainWindowPainting, PhotoInProgressShowsOnlyTheDarkenedFrame)
{
    PaintFixture f;
    f.view.snapshotInProgress = true;
    f.frozenFrame = QImage(640, 480, QImage::Format_RGB32);
    f.frozenFrame.fill(qRgb(255, 255, 255));
    f.Paint(QSize(670, 510));
    // White under black of alpha 0x50: about 69 % white.
    EXPECT_NEAR(qRed(f.buffer.pixel(20, 20)), 175, 2);
    for (int b = 0; b < kButtonCount; ++b)
        EXPECT_FALSE(f.LookShown(ButtonIndex(b), ButtonRect(ButtonIndex(b), QSize(670, 510), true))) << b;

    f.frozenFrame = QImage();
    f.Paint(QSize(670, 510));
    EXPECT_EQ(f.buffer.pixel(20, 20), qRgb(0, 0, 0));
}

TEST(MainWindowPainting, AreaLeftUnclearedIsPaintedCompletelyEveryTime)
{
    // The composition does not clear what the paint promises to cover: a stale pixel there
    // would stay on screen.
    struct Case { int captureState; bool snapshot; bool withFrame; bool covered; };
    const Case cases[] = {
        {CapturePreview, false, true, true},  {CapturePreview, false, false, false},
        {CaptureIdle, false, false, false},   {CaptureIdle, false, true, true},
        {CaptureRecording, false, true, true},
        {CaptureNoSignal, false, true, false}, {CaptureNoCamera, false, false, false},
        {CapturePreview, true, true, false},
    };
    const QSize window(670, 510);
    QImage frame(PictureArea(window).size(), QImage::Format_RGB32);
    frame.fill(qRgb(1, 2, 3));
    for (const Case& c : cases) {
        PaintFixture f;
        f.view.captureState = CaptureState(c.captureState);
        f.view.snapshotInProgress = c.snapshot;
        const QRect opaque = OpaquePictureArea(f.Scene(window, c.withFrame ? frame : QImage()));
        EXPECT_EQ(!opaque.isEmpty(), c.covered) << c.captureState;
        if (opaque.isEmpty())
            continue;
        EXPECT_EQ(opaque, PictureArea(window));
        QImage buffer(window, QImage::Format_ARGB32_Premultiplied);
        buffer.fill(qRgba(0, 0, 0, 0));
        {
            QPainter g(&buffer);
            g.fillRect(opaque, QColor(255, 0, 255, 128));  // what an earlier paint left there
            f.painter.Paint(g, f.Scene(window, c.withFrame ? frame : QImage()));
        }
        int stale = 0;
        for (int y = opaque.top(); y <= opaque.bottom(); y += 3)
            for (int x = opaque.left(); x <= opaque.right(); x += 3)
                stale += qAlpha(buffer.pixel(x, y)) != 255;
        EXPECT_EQ(stale, 0) << c.captureState;
    }
}

// Frames go to the screen directly everywhere outside what the paint notes as drawn over the
// picture; anything drawn over the picture but not noted would be wiped by the next frame.
TEST(MainWindowPainting, EverythingDrawnOverThePictureIsNotedAsItsOverlay)
{
    struct Case {
        const char* what;
        QSize window;
        int32_t captureState;
        bool controlsHidden;
        bool resolutionShown;
    } cases[] = {
        {"preview, small window", QSize(670, 510), CapturePreview, false, true},
        {"preview, large window", QSize(1566, 894), CapturePreview, false, true},
        {"preview, no resolution button", QSize(670, 510), CapturePreview, false, false},
        {"recording with the clock", QSize(1310, 750), CaptureRecording, false, true},
        {"recording, controls hidden", QSize(1310, 750), CaptureRecording, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaintFixture f;
        f.view.captureState = CaptureState(c.captureState);
        f.view.controlsHidden = c.controlsHidden;
        f.recordStartTime = 0;
        if (!c.resolutionShown)
            f.buttons[resolutionButton].state = LookHidden;
        const QRect area = PictureArea(c.window);
        QImage frame(area.size(), QImage::Format_RGB32);
        frame.fill(qRgb(12, 34, 56));
        f.Paint(c.window, frame, 3723000);  // the clock shows 01:02:03
        const QRegion direct = QRegion(area).subtracted(f.painter.LiveOverlay());
        ASSERT_FALSE(direct.isEmpty());
        int covered = 0;
        for (const QRect& r : direct)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    covered += f.buffer.pixel(x, y) != qRgb(12, 34, 56);
        EXPECT_EQ(covered, 0) << "pixels drawn over the picture outside the noted overlay";
        // And the overlay stays small: most of the picture goes out directly.
        qint64 overlayPixels = 0;
        for (const QRect& r : f.painter.LiveOverlay().intersected(area))
            overlayPixels += qint64(r.width()) * r.height();
        EXPECT_LT(overlayPixels, qint64(area.width()) * area.height() / 4);
    }
}
