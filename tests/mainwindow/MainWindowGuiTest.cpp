// The real program on an X server with the synthetic camera and microphone: the live picture
// in the skinned window, the captions without a camera or signal, and a resolution chosen
// through the real menu with the pointer, as a person would.
#include "tests/common/MenuRows.h"
#include "tests/common/ProgramEvents.h"
#include "tests/common/RunTool.h"
#include "tests/common/SyntheticProgram.h"
#include "tests/common/WaitUntil.h"
#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/MainWindowPainter.h"

#include "FrameStamp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

#ifdef VISTREL_TEST_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

using namespace mainwindow;

namespace {

const char kTwoOfEach[] =
    "camera name=\"Камера один\" path=/dev/vistrel-synthetic/cam0 "
    "formats=YUY2:1280x720@30,YUY2:640x480@30,YUY2:320x240@30\n"
    "camera name=\"Камера два\" path=/dev/vistrel-synthetic/cam1 formats=YUY2:800x600@30\n"
    "microphone name=\"Микрофон один\" path=/dev/vistrel-synthetic/mic0\n"
    "microphone name=\"Микрофон два\" path=/dev/vistrel-synthetic/mic1 freq=880\n";
const char kFailingCamera[] =
    "camera name=\"Сломанная камера\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30 fail-after=0\n";

QImage Screenshot()
{
    const QByteArray png = RunTool(QStringLiteral("import"), {"-window", "root", "png:-"});
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// Keeps a screenshot for a look afterwards when VISTREL_SCREENSHOT_DIR names a folder.
void Keep(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("VISTREL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// One run of the program with the synthetic devices described by `devices`.
class Program {
public:
    explicit Program(const QByteArray& devices)
    {
        QFile file(dir.filePath("devices"));
        if (file.open(QIODevice::WriteOnly))
            file.write(devices);
        file.close();
        QProcessEnvironment env =
            SyntheticProgramEnvironment(QStringLiteral(VISTREL_BUILD_DIR), dir.filePath("devices"), dir.path());
        env.insert("QT_LOGGING_RULES", "vistrel.*=true");
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        window = LaunchProgram(process, QStringLiteral(VISTREL_PROGRAM), env, events);
        if (window.isEmpty())
            ADD_FAILURE() << "the window did not appear";
    }
    ~Program()
    {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The window's geometry on screen, read from the X server.
    QRect Geometry() const
    {
        const QString text = QString::fromUtf8(RunTool("xdotool", {"getwindowgeometry", "--shell", window}));
        const auto value = [&](const char* key) {
            return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(key)).match(text).captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }

    // Waits until the window has faded in and is drawn fully opaque.
    bool WaitForFadeIn() { return !events.WaitFor("faded-in", 5000).isEmpty(); }
    // Waits until the window has this size (after a resolution change).
    bool WaitForSize(QSize size, int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([&] { return Geometry().size() == size; }, timeoutMs);
    }

    bool Ended() const { return process.state() == QProcess::NotRunning; }
    // How many of the program's windows are on show (the main window, and a popup when one
    // is open).
    int VisibleWindows() const
    {
        const QString ids = QString::fromUtf8(RunTool(
            "xdotool", {"search", "--onlyvisible", "--pid", QString::number(process.processId()), ""}));
        return int(ids.split('\n', Qt::SkipEmptyParts).size());
    }

    QString window;

private:
    QTemporaryDir dir;

public:
    ProgramEvents events{dir.filePath("events")};

private:
    QProcess process;
};

QImage PictureOf(const QImage& screen, const QRect& window)
{
    return screen.copy(PictureArea(window.size()).translated(window.topLeft()));
}

// The stamp of the frame on show: the synthetic camera stamps the top band of every frame.
// The settings and close buttons lie over the first and the last cell; those two are known
// from the rest (the first is always light, the last is the inverse of the one before), so
// they are put back before the stamp is read.
int StampOn(QImage picture)
{
    const int band = framestamp::BandHeight(picture.height());
    const int width = picture.width();
    const auto cell = [&](int i) {
        return QRect(framestamp::CellLeft(i, width), 0,
                     framestamp::CellLeft(i + 1, width) - framestamp::CellLeft(i, width), band);
    };
    const QRect parity = cell(framestamp::kParityCell);
    const bool parityLight = qGray(picture.pixel(parity.center().x(), band / 2)) > 128;
    QPainter g(&picture);
    g.fillRect(cell(0), QColor(235, 235, 235));
    g.fillRect(cell(framestamp::kCells - 1), parityLight ? QColor(16, 16, 16) : QColor(235, 235, 235));
    g.end();
    return DecodeFrameStamp(picture);
}

// The screen once the picture of `window` shows a frame stamped later than `stamp`.
QImage ScreenWithALaterFrame(const QRect& window, int stamp)
{
    QImage screen;
    EXPECT_TRUE(WaitUntil([&] {
        screen = Screenshot();
        return StampOn(PictureOf(screen, window)) > stamp;
    }, "a later frame on screen"));
    return screen;
}

// The caption area as the window paints it for this state (no skin lies there).
QImage ExpectedCaption(int captureState, QSize window)
{
    PaintScene scene;
    scene.window = window;
    scene.controls.captureState = CaptureState(captureState);
    QImage buffer(window, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter g(&buffer);
        MainWindowPainter().Paint(g, scene);
    }
    return buffer;
}

// How far a screenshot's caption area is from the paint of a state (mean channel difference).
double CaptionDistance(const QImage& screen, const QRect& window, int captureState)
{
    const QImage expected = ExpectedCaption(captureState, window.size());
    const QRect box = CaptionBox(window.size(), QSizeF(360, 45)).toRect();
    double sum = 0;
    int count = 0;
    for (int y = box.top(); y < box.bottom(); y += 2) {
        for (int x = box.left(); x < box.right(); x += 2) {
            const QRgb e = expected.pixel(x, y);  // premultiplied: what a screen without compositing shows
            const QRgb s = screen.pixel(window.x() + x, window.y() + y);
            sum += std::abs(qRed(e) - qRed(s)) + std::abs(qGreen(e) - qGreen(s)) + std::abs(qBlue(e) - qBlue(s));
            count += 3;
        }
    }
    return count ? sum / count : 1e9;
}

}  // namespace

TEST(MainWindowGui, LivePictureMovesInsideTheSkinWithItsButtons)
{
    Program program(kTwoOfEach);
    ASSERT_FALSE(program.window.isEmpty());
    // The largest resolution, 1280 x 720, on the 1920 x 1080 screen: 1310 x 750 at (335, 195).
    ASSERT_TRUE(program.WaitForSize(QSize(1310, 750)));
    const QRect window = program.Geometry();
    EXPECT_EQ(window.topLeft(), QPoint(335, 195));
    ASSERT_TRUE(program.WaitForFadeIn());

    const QImage first = Screenshot();
    const QImage a = PictureOf(first, window);
    const int stampA = StampOn(a);
    const QImage second = ScreenWithALaterFrame(window, stampA);
    Keep(second, QStringLiteral("live-picture"));
    const QImage b = PictureOf(second, window);
    const int stampB = StampOn(b);
    EXPECT_GE(stampA, 0) << "no frame stamp in the picture area";
    EXPECT_GT(stampB, stampA) << "the picture did not move on";
    int differing = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4)
            differing += a.pixel(x, y) != b.pixel(x, y);
    EXPECT_GT(differing, 100);

    // The record button's red disc sits in the capsule; the skin's frame surrounds the picture.
    const SkinRect record = ButtonRect(recordButton, window.size(), true);
    const QRgb disc = second.pixel(window.x() + record.left + 16, window.y() + record.top + 16);
    EXPECT_GT(qRed(disc), 150);
    EXPECT_LT(qGreen(disc), 100);
    const QRgb frame = second.pixel(window.x() + 7, window.y() + window.height() / 2);
    EXPECT_NE(frame, a.pixel(0, a.height() / 2));
}

TEST(MainWindowGui, CaptionSaysWhyThereIsNoPicture)
{
    struct Case { const char* name; QByteArray devices; int captureState; int otherState; };
    const Case cases[] = {
        {"no-camera", "# nothing here\n", CaptureNoCamera, CaptureNoSignal},
        {"no-signal", kFailingCamera, CaptureNoSignal, CaptureNoCamera},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.devices);
        ASSERT_FALSE(program.window.isEmpty());
        ASSERT_TRUE(program.WaitForSize(QSize(670, 510)));
        ASSERT_TRUE(program.WaitForFadeIn());
        const QRect window = program.Geometry();
        // The failing camera's stream ends at once; the caption follows.
        QImage screen;
        (void)QTest::qWaitFor([&] {
            screen = Screenshot();
            return CaptionDistance(screen, window, c.captureState) < 4.0;
        }, 3000);
        Keep(screen, QString::fromLatin1(c.name));
        const double asExpected = CaptionDistance(screen, window, c.captureState);
        const double asOther = CaptionDistance(screen, window, c.otherState);
        EXPECT_LT(asExpected, 4.0);
        EXPECT_LT(asExpected * 3, asOther);
    }
}

TEST(MainWindowGui, ResolutionChosenInTheMenuResizesTheWindowAndThePictureFollows)
{
    Program program(kTwoOfEach);
    ASSERT_FALSE(program.window.isEmpty());
    ASSERT_TRUE(program.WaitForSize(QSize(1310, 750)));
    ASSERT_TRUE(program.WaitForFadeIn());
    const QRect window = program.Geometry();

    // Press the resolution button; its menu opens above it with three entries.
    const SkinRect button = ButtonRect(resolutionButton, window.size(), true);
    const QPoint press = window.topLeft() + QPoint(button.left + 16, button.top + 16);
    const int shown = program.VisibleWindows();
    RunTool("xdotool", {"mousemove", QString::number(press.x()), QString::number(press.y()), "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return program.VisibleWindows() == shown + 1; }, "the menu to open"));

    // The second entry (640 x 480): the menu's top lies 40 · 3 + 60 above the button's bottom.
    const QPoint menu = window.topLeft() + QPoint(button.left - 16, button.bottom - 40 * 3 - 60);
    ASSERT_TRUE(menurows::PointAtRow(menu, 1));
    Keep(Screenshot(), QStringLiteral("resolution-menu"));
    RunTool("xdotool", {"click", "1"});

    // 640 x 480 on 1920 x 1080: 670 x 510 at (655, 315).
    ASSERT_TRUE(program.WaitForSize(QSize(670, 510)));
    const QRect resized = program.Geometry();
    EXPECT_EQ(resized.topLeft(), QPoint(655, 315));
    RunTool("xdotool", {"mousemove", "5", "5"});
    QImage first;
    EXPECT_TRUE(WaitUntil([&] {
        first = Screenshot();
        return StampOn(PictureOf(first, resized)) >= 0;
    }, "a stamped frame filling the new picture area"));
    const int stampA = StampOn(PictureOf(first, resized));
    const QImage second = ScreenWithALaterFrame(resized, stampA);
    Keep(second, QStringLiteral("after-resolution-change"));
    const int stampB = StampOn(PictureOf(second, resized));
    EXPECT_GE(stampA, 0) << "the picture does not fill the new picture area";
    EXPECT_GT(stampB, stampA);
}

// Without a camera no frame repaints the window, so only the timer's repaint of the buttons'
// places takes the resting controls away (pointer outside) and the pointer's return brings
// them back.
TEST(MainWindowGui, ControlsLeaveWithThePointerAndComeBack)
{
    Program program("# nothing here\n");
    ASSERT_FALSE(program.window.isEmpty());
    ASSERT_TRUE(program.WaitForSize(QSize(670, 510)));
    const QRect window = program.Geometry();
    const QRect closeOnScreen = ButtonRect(closeButton, window.size(), false).ToQRect().translated(window.topLeft());
    const QPoint inside = window.center();
    const auto moveTo = [](QPoint p) {
        RunTool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
    };
    const auto distance = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum / (a.width() * a.height());
    };

    moveTo(inside);
    ASSERT_TRUE(program.WaitForFadeIn());
    QTest::qWait(200);  // let a tick of the window's timer pass with the pointer inside
    const QImage shown = Screenshot().copy(closeOnScreen);
    moveTo(QPoint(5, 5));
    QImage hidden;
    (void)QTest::qWaitFor([&] {
        hidden = Screenshot().copy(closeOnScreen);
        return distance(shown, hidden) > 10.0;
    }, kGenerousWaitMs);
    moveTo(inside + QPoint(3, 3));
    QImage back;
    (void)QTest::qWaitFor([&] {
        back = Screenshot().copy(closeOnScreen);
        return distance(shown, back) < 1.0;
    }, kGenerousWaitMs);
    EXPECT_GT(distance(shown, hidden), 10.0) << "the close button stayed on screen";
    EXPECT_LT(distance(shown, back), 1.0) << "the close button did not come back";
}

namespace {

// The screen's pixels in `area` read straight from the X server: a few milliseconds, where a
// screenshot tool takes a good part of a second.
QImage Grab(const QRect& area)
{
#ifdef VISTREL_TEST_XCB
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection))
        return Screenshot().copy(area);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image;
    if (reply->depth == 24 || reply->depth == 32) {
        const QImage wrapped(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                             QImage::Format_RGB32);
        image = wrapped.copy();
    }
    free(reply);
    return image;
#else
    return Screenshot().copy(area);
#endif
}

// The window's geometry as the X server has it now, read in a moment (no window manager: its
// position is relative to the root); falls back to xdotool.
QRect ServerGeometry(const Program& program)
{
#ifdef VISTREL_TEST_XCB
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (connection && !xcb_connection_has_error(connection)) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_window_t(program.window.toULong())), nullptr);
        if (g) {
            const QRect r(g->x, g->y, g->width, g->height);
            free(g);
            return r;
        }
    }
#endif
    return program.Geometry();
}

// Pixels of the shutter picture (where it is opaque) that the screen shows as the window
// would draw it, as a share of all of them (0..1), for a window at `window`.
double ShutterShare(const QImage& screenArea, const QRect& window, const QRect& grabbed)
{
    static const QImage shutter(qEnvironmentVariable("VISTREL_SOURCE_DIR") + "/resources/png/136.png");
    if (shutter.isNull())
        return -1;
    const QRect square = ShutterRect(window.size());
    const QImage scaled = shutter.convertToFormat(QImage::Format_ARGB32)
                              .scaled(square.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int opaque = 0, shown = 0;
    for (int y = 0; y < scaled.height(); y += 5) {
        for (int x = 0; x < scaled.width(); x += 5) {
            const QRgb want = scaled.pixel(x, y);
            if (qAlpha(want) < 255)
                continue;
            ++opaque;
            const QPoint at = window.topLeft() + square.topLeft() + QPoint(x, y) - grabbed.topLeft();
            const QRgb got = screenArea.pixel(at);
            shown += std::abs(qRed(got) - qRed(want)) <= 24 && std::abs(qGreen(got) - qGreen(want)) <= 24 &&
                     std::abs(qBlue(got) - qBlue(want)) <= 24;
        }
    }
    return opaque ? double(shown) / opaque : -1;
}

// Sampled pixels of the picture area that are lit: none means an all-black picture area.
int LitPixels(const QImage& picture)
{
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            lit += qGray(picture.pixel(x, y)) > 60;
    return lit;
}

QPoint PressButton(const QRect& window, ButtonIndex button, bool resolutionShown = true)
{
    const SkinRect r = ButtonRect(button, window.size(), resolutionShown);
    const QPoint at = window.topLeft() + QPoint(r.left + 16, r.top + 16);
    RunTool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    return at;
}

}  // namespace

// A photo shows the frozen, darkened picture under the shutter for 400 ms: every screenshot
// while it is there shows the same, unmoving picture beside it. While previewing and while
// recording.
TEST(MainWindowGui, PhotoShowsTheShutterOverTheFrozenPicture)
{
    Program program(kTwoOfEach);
    ASSERT_FALSE(program.window.isEmpty());
    ASSERT_TRUE(program.WaitForSize(QSize(1310, 750)));
    ASSERT_TRUE(program.WaitForFadeIn());
    const QRect window = program.Geometry();
    const QRect picture = PictureArea(window.size()).translated(window.topLeft());
    ASSERT_GE(ShutterShare(Grab(window), window, window), 0) << "the shutter picture was not found";
    EXPECT_LT(ShutterShare(Grab(window), window, window), 0.2) << "a shutter before the photo";

    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "preview");
        if (recording) {
            const int mark = program.events.Count();
            PressButton(window, recordButton);
            ASSERT_FALSE(program.events.WaitFor("recording-started", kGenerousWaitMs, mark).isEmpty())
                << "the recording did not start";
        }
        PressButton(window, photoButton);
        // Screenshots from the moment the shutter is there until it is gone: it stays a good
        // part of its 400 ms (a loaded machine takes its screenshots late, so no more is
        // asked), and the picture beside it is frozen and darkened, the same in every one.
        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<qint64, QImage>> withShutter;
        while (clock.elapsed() < 2000) {
            QImage shot = Grab(window);
            const qint64 at = clock.elapsed();
            if (ShutterShare(shot, window, window) > 0.9)
                withShutter.emplace_back(at, std::move(shot));
            else if (!withShutter.empty())
                break;
            QTest::qWait(10);  // the pace of the screenshots
        }
        ASSERT_FALSE(withShutter.empty()) << "no shutter on screen after the photo";
        Keep(withShutter.back().second, recording ? QStringLiteral("shutter-recording")
                                                  : QStringLiteral("shutter-preview"));
        const qint64 shownFor = withShutter.back().first - withShutter.front().first;
        EXPECT_GE(shownFor, 150) << "the shutter went after " << shownFor << " ms ("
                                 << withShutter.size() << " screenshots with it)";
        EXPECT_LT(shownFor, 1000) << "the shutter stayed";
        const QRect left = QRect(QPoint(16, 100), QPoint(ShutterRect(window.size()).left() - 5, 500));
        for (const auto& [at, shot] : withShutter)
            EXPECT_EQ(withShutter.front().second.copy(left), shot.copy(left))
                << "the picture moved under the shutter (" << at << " ms)";
        // Afterwards the live picture is back and moving.
        EXPECT_TRUE(WaitUntil([&] { return ShutterShare(Grab(window), window, window) < 0.2; }, "the shutter to go"))
            << "the shutter stayed";
        const int stamp = StampOn(Grab(picture));
        EXPECT_TRUE(WaitUntil([&] { return StampOn(Grab(picture)) > stamp; }, "a later frame on screen"))
            << "the live picture did not come back";
    }
    const int mark = program.events.Count();
    PressButton(window, recordButton);  // stop the recording
    EXPECT_FALSE(program.events.WaitFor("recording-finished", kGenerousWaitMs, mark).isEmpty())
        << "the recording did not finish";
}

// Switching cameras never shows an all-black picture area: the old camera's picture stays
// (scaled into the area as the window takes the new camera's size) until the new one's first
// frame, and the window's right border stays on show.
TEST(MainWindowGui, SwitchingCamerasNeverShowsABlackPicture)
{
    Program program(kTwoOfEach);
    ASSERT_FALSE(program.window.isEmpty());
    ASSERT_TRUE(program.WaitForSize(QSize(1310, 750)));
    ASSERT_TRUE(program.WaitForFadeIn());
    const QRect first = program.Geometry();
    const QRgb border = Grab(first).pixel(first.width() - 7, first.height() / 2);
    // Camera "Камера два" (800 x 600), then back to the first (1280 x 720).
    struct Step { int entry; QSize size; };
    QRect window = first;
    const int shown = program.VisibleWindows();
    for (const Step step : {Step{1, QSize(830, 630)}, Step{0, QSize(1310, 750)}}) {
        SCOPED_TRACE(step.entry);
        const QPoint press = PressButton(window, cameraButton);
        ASSERT_TRUE(WaitUntil([&] { return program.VisibleWindows() == shown + 1; }, "the menu to open"));
        const SkinRect button = ButtonRect(cameraButton, window.size(), true);
        const QPoint menu = window.topLeft() + QPoint(button.left - 16, button.bottom - 40 * 2 - 60);
        ASSERT_TRUE(menurows::PointAtRow(menu, step.entry));
        RunTool("xdotool", {"click", "1"});
        RunTool("xdotool", {"mousemove", "5", "5"});
        Q_UNUSED(press);
        // The window sampled as fast as the X server gives it while the camera changes, each
        // sample judged in the window's geometry of that moment.
        QElapsedTimer clock;
        clock.start();
        int samples = 0, black = 0, borderLost = 0;
        while (clock.elapsed() < 3000) {
            const QRect now = ServerGeometry(program);
            const QImage shot = Grab(now);
            if (shot.isNull() || ServerGeometry(program) != now)
                continue;  // resized while grabbed: judge the next one
            ++samples;
            // The picture between the top buttons and the control band, where nothing is drawn
            // over it.
            const QImage area = shot.copy(PictureArea(now.size()).adjusted(0, 50, 0, -60));
            if (LitPixels(area) < 5) {
                ++black;
                Keep(shot, QStringLiteral("switch-black-%1").arg(black));
            }
            if (shot.pixel(now.width() - 7, now.height() / 2) != border) {
                ++borderLost;
                Keep(shot, QStringLiteral("switch-border-%1").arg(borderLost));
            }
        }
        EXPECT_GT(samples, 10);
        EXPECT_EQ(black, 0) << "of " << samples << " samples";
        // The new look is put on screen before the resize; on a loaded machine one grab may
        // still fall between the X server's resize and that look (the old picture cut off for
        // a moment). More than that means the window shows its old picture while it resizes.
        EXPECT_LE(borderLost, 1) << "of " << samples << " samples the right border was not the skin's";
        ASSERT_TRUE(program.WaitForSize(step.size));
        window = program.Geometry();
    }
}

// Escape with the settings panel or a list menu open closes that popup and the program runs
// on; with nothing open Escape ends it.
TEST(MainWindowGui, EscapeClosesAnOpenPopupAndTheProgramRunsOn)
{
    Program program(kTwoOfEach);
    ASSERT_FALSE(program.window.isEmpty());
    ASSERT_TRUE(program.WaitForSize(QSize(1310, 750)));
    ASSERT_TRUE(program.WaitForFadeIn());
    const QRect window = program.Geometry();
    const int shown = program.VisibleWindows();
    ASSERT_GE(shown, 1);
    struct Popup {
        const char* name;
        ButtonIndex button;
    };
    const Popup popups[] = {
        {"settings panel", settingsButton},
        {"camera menu", cameraButton},
        {"resolution menu", resolutionButton},
        {"sound menu", soundButton},
    };
    for (const Popup& p : popups) {
        SCOPED_TRACE(p.name);
        PressButton(window, p.button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.VisibleWindows() == shown + 1; }, 2000))
            << "the popup did not open";
        QTest::qWait(300);  // the popup's fade-in, which the program does not announce, is over
        RunTool("xdotool", {"key", "Escape"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.VisibleWindows() == shown || program.Ended(); }, 2000))
            << "Escape left the popup open";
        QTest::qWait(300);  // a late end of the program would show here
        EXPECT_FALSE(program.Ended()) << "Escape ended the program";
        if (program.Ended())
            return;
        EXPECT_EQ(program.VisibleWindows(), shown);
    }
    RunTool("xdotool", {"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.Ended(); }, 5000)) << "Escape with nothing open";
}
