// Where the main window puts things, for the start-up size and two others, and how the window
// is placed and sized on screens.
#include "mainwindow/ControlBandLayout.h"

#include <gtest/gtest.h>

using namespace mainwindow;

namespace {

struct LayoutCase {
    QSize window;
    SkinRect photo, record, about, close, settings, camera, resolution, sound;
    QRect strip, capsule;
};

// 670 x 510 is the start-up window; 1310 x 750 holds 1280 x 720; 1566 x 894 holds 1920 x 1080
// fitted to a 1920 x 1080 screen.
const LayoutCase kLayouts[] = {
    {{670, 510}, {528, 454, 560, 486}, {580, 454, 612, 486}, {22, 452, 54, 484}, {617, 23, 649, 55},
     {29, 23, 61, 55}, {380, 456, 412, 488}, {420, 456, 452, 488}, {460, 456, 492, 488},
     QRect(QPoint(14, 446), QPoint(654, 494)), QRect(QPoint(510, 450), QPoint(629, 489))},
    {{1310, 750}, {1168, 694, 1200, 726}, {1220, 694, 1252, 726}, {22, 692, 54, 724}, {1257, 23, 1289, 55},
     {29, 23, 61, 55}, {1020, 696, 1052, 728}, {1060, 696, 1092, 728}, {1100, 696, 1132, 728},
     QRect(14, 686, 1281, 49), QRect(1150, 690, 120, 40)},
    {{1566, 894}, {1424, 838, 1456, 870}, {1476, 838, 1508, 870}, {22, 836, 54, 868}, {1513, 23, 1545, 55},
     {29, 23, 61, 55}, {1276, 840, 1308, 872}, {1316, 840, 1348, 872}, {1356, 840, 1388, 872},
     QRect(14, 830, 1537, 49), QRect(1406, 834, 120, 40)},
};

}  // namespace

TEST(ControlBandLayout, ButtonsBandAndCapsuleForThreeWindowSizes)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(ButtonRect(photoButton, c.window, true), c.photo);
        EXPECT_EQ(ButtonRect(recordButton, c.window, true), c.record);
        EXPECT_EQ(ButtonRect(aboutButton, c.window, true), c.about);
        EXPECT_EQ(ButtonRect(closeButton, c.window, true), c.close);
        EXPECT_EQ(ButtonRect(settingsButton, c.window, true), c.settings);
        EXPECT_EQ(ButtonRect(cameraButton, c.window, true), c.camera);
        EXPECT_EQ(ButtonRect(resolutionButton, c.window, true), c.resolution);
        EXPECT_EQ(ButtonRect(soundButton, c.window, true), c.sound);
        // Without a resolution button the camera button takes its place.
        EXPECT_EQ(ButtonRect(cameraButton, c.window, false), c.resolution);
        EXPECT_EQ(ButtonRect(resolutionButton, c.window, false), c.resolution);
        EXPECT_EQ(BottomStripRect(c.window), c.strip);
        EXPECT_EQ(CapsuleRect(c.window), c.capsule);
        EXPECT_EQ(PictureArea(c.window), QRect(15, 15, c.window.width() - 30, c.window.height() - 30));
    }
}

TEST(ControlBandLayout, ClockSitsInTheBandAndRefreshesA160By50Area)
{
    struct Case { QSize window; QSizeF text; QRectF textRect; SkinRect refresh; };
    const Case cases[] = {
        {{670, 510}, {80, 18}, QRectF(390, 462, 80, 18), {390, 462, 550, 512}},
        {{670, 510}, {95, 21}, QRectF(390, 460.5, 95, 21), {390, 460, 550, 510}},
        {{1310, 750}, {80, 18}, QRectF(1030, 702, 80, 18), {1030, 702, 1190, 752}},
    };
    for (const Case& c : cases) {
        const QRectF text = ClockTextRect(c.window, c.text);
        EXPECT_EQ(text, c.textRect);
        EXPECT_EQ(ClockRefreshRect(text), c.refresh);
    }
}

TEST(ControlBandLayout, TestPatternCoversThePictureAreaAndCaptionCentresOnIt)
{
    for (QSize window : {QSize(670, 510), QSize(1310, 750), QSize(333, 201)}) {
        const std::vector<Bar> bars = TestPatternBars(window);
        ASSERT_EQ(bars.size(), 24u);
        // The three rows meet without a gap and end 16 pixels above the window's bottom.
        EXPECT_DOUBLE_EQ(bars[0].rect.bottom(), bars[7].rect.top());
        EXPECT_DOUBLE_EQ(bars[7].rect.bottom(), bars[14].rect.top());
        EXPECT_DOUBLE_EQ(bars[14].rect.bottom(), window.height() - 16.0);
        EXPECT_DOUBLE_EQ(bars[6].rect.right(), 14 + window.width() - 29.0);
        EXPECT_DOUBLE_EQ(bars[19].rect.right(), 14 + window.width() - 29.0);
        EXPECT_EQ(bars[0].color, 0xC8FFFFFFu);
        EXPECT_EQ(bars[23].color, 0xC8808080u);
        // The caption box is centred on (W − 29) / 2, its top at (H − 29) / 4.
        const QRectF box = CaptionBox(window, QSizeF(300, 40));
        EXPECT_DOUBLE_EQ(box.center().x(), (window.width() - 29) / 2.0);
        EXPECT_DOUBLE_EQ(box.top(), (window.height() - 29) / 4.0);
        EXPECT_EQ(box.size(), QSizeF(340, 80));
        EXPECT_DOUBLE_EQ(CaptionTextBox(window, QSizeF(300, 40)).top(), box.top() + 20);
    }
}

TEST(ControlBandLayout, ShutterSideFollowsTheShorterSide)
{
    EXPECT_EQ(ShutterRect(QSize(670, 510)), QRect(110, 30, 450, 450));
    EXPECT_EQ(ShutterRect(QSize(400, 900)), QRect(30, 280, 340, 340));
    EXPECT_EQ(ShutterRect(QSize(61, 61)), QRect(30, 30, 1, 1));
}

TEST(ControlBandLayout, StartUpPlacementOnScreens)
{
    struct Case { QSize screen; QPoint at; };
    const Case cases[] = {
        {{1920, 1080}, {655, 315}},
        {{1366, 768}, {378, 159}},
        {{2560, 1440}, {975, 495}},
        {{640, 480}, {15, 15}},
        {{601, 401}, {-4, -24}},  // smaller than the window: the division truncates toward zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(InitialWindowRect(c.screen), QRect(c.at, QSize(670, 510))) << c.screen.width();
}

// At a large scale factor a small screen is smaller than the places above assume (1024 x 600
// at 2 is 512 x 300): the window still ends up all on the screen's usable area.
TEST(ControlBandLayout, TheWindowIsAlwaysAllOnTheScreen)
{
    struct Case { const char* name; QRect available; QRect placed; };
    const Case cases[] = {
        {"1024x600 at 2, a 640x480 picture", {0, 0, 512, 300}, FitResolution(640, 480, {512, 300}).window},
        {"1366x768 at 2, a 1280x720 picture", {0, 0, 683, 384}, FitResolution(1280, 720, {683, 384}).window},
        {"1366x768 at 2, start-up", {0, 0, 683, 384}, InitialWindowRectOn({0, 0, 683, 384})},
        {"1024x600 at 2, start-up", {0, 0, 512, 300}, InitialWindowRectOn({0, 0, 512, 300})},
        {"a panel at the top", {0, 40, 1366, 728}, InitialWindowRectOn({0, 40, 1366, 728})},
        {"a second screen", {1920, 0, 512, 300}, FitResolution(640, 480, {512, 300}).window.translated(1920, 0)},
        {"smaller than any window", {0, 0, 120, 90}, InitialWindowRectOn({0, 0, 120, 90})},
    };
    for (const Case& c : cases) {
        const QRect fitted = FitOnScreen(c.placed, c.available);
        EXPECT_TRUE(c.available.contains(fitted)) << c.name << ": " << fitted.x() << "," << fitted.y() << " "
                                                  << fitted.width() << "x" << fitted.height();
        // Moved only as far as it must: a window that fits keeps its size.
        if (c.placed.width() <= c.available.width() && c.placed.height() <= c.available.height()) {
            EXPECT_EQ(fitted.size(), c.placed.size()) << c.name;
        }
    }
    // Where the start-up place fits, it is kept as it is.
    EXPECT_EQ(InitialWindowRectOn({0, 0, 1920, 1080}), InitialWindowRect({1920, 1080}));
    // Start-up on a screen too small for it: the 640 x 480 area keeps its aspect.
    EXPECT_EQ(InitialWindowRectOn({0, 0, 683, 384}).size(), FitResolution(0, 0, {683, 384}).window.size());
}

TEST(ControlBandLayout, ResolutionFitsEightyPercentOfTheScreen)
{
    struct Case { int width, height; QSize screen; QSize picture; QRect window; };
    const Case cases[] = {
        {1280, 720, {1920, 1080}, {1280, 720}, QRect(335, 195, 1310, 750)},
        {1920, 1080, {1920, 1080}, {1536, 864}, QRect(207, 123, 1566, 894)},
        {320, 240, {1920, 1080}, {640, 480}, QRect(655, 315, 670, 510)},
        {640, 360, {1920, 1080}, {640, 360}, QRect(655, 375, 670, 390)},
        // Height is the limit first, then the width of a narrow screen.
        {1280, 960, {1366, 768}, {819, 614}, QRect(288, 92, 849, 644)},
        {1920, 1080, {1024, 1080}, {819, 460}, QRect(117, 325, 849, 490)},
        // No camera: the 640 x 480 area.
        {0, 0, {1920, 1080}, {640, 480}, QRect(655, 315, 670, 510)},
    };
    for (const Case& c : cases) {
        const Fit fit = FitResolution(c.width, c.height, c.screen);
        EXPECT_EQ(fit.picture, c.picture) << c.width << "x" << c.height;
        EXPECT_EQ(fit.window, c.window) << c.width << "x" << c.height;
    }
}
