#include "app/CVistrelDlg.h"
#include "mainwindow/ControlBandLayout.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(MainWindowState, StartUpPlacementOnScreens)
{
    struct Case { int w, h, x, y; };
    const Case cases[] = {
        {1920, 1080, 655, 315},
        {1366, 768, 378, 159},
        {2560, 1440, 975, 495},
        {640, 480, 15, 15},
        // Smaller than the window: the division truncates toward zero.
        {601, 401, -4, -24},
    };
    for (const Case& c : cases) {
        const QRect r = mainwindow::InitialWindowRect(QSize(c.w, c.h));
        EXPECT_EQ(r, QRect(c.x, c.y, 670, 510)) << c.w << "x" << c.h;
    }
}

TEST(MainWindowState, InitialisationPlacesWindowAndReportsNoCamera)
{
    CVistrelDlg dlg;
    EXPECT_TRUE(QRegularExpression("^ShowPreviewWnd[0-9A-F]+$").match(dlg.previewHostClass).hasMatch())
        << dlg.previewHostClass.toStdString();
    EXPECT_EQ(dlg.previewHost, nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.size(), QSize(670, 510));
    EXPECT_EQ(dlg.captureState, CaptureNoCamera);
    EXPECT_EQ(dlg.currentCamera, -1);
    ASSERT_NE(dlg.previewHost, nullptr);
    EXPECT_EQ(dlg.jpegEncoderClsid, "jpeg");

    // Teardown ends the capture graph and lets the preview host go.
    EXPECT_TRUE(dlg.DestroyWindow());
    EXPECT_EQ(dlg.previewHost, nullptr);
}

TEST(MainWindowState, HiddenButtonsAreNeverHit)
{
    SkinButton b;
    b.rect = {10, 20, 42, 52};
    struct Case { int state; int x, y; bool hit; };
    const Case cases[] = {
        // The edges themselves do not count, on any side.
        {0, 11, 21, true},  {0, 41, 51, true},  {0, 10, 30, false}, {0, 20, 20, false},
        {0, 42, 30, false}, {0, 20, 52, false}, {0, 9, 30, false},
        {2, 20, 30, true},  {8, 20, 30, true},  {9, 20, 30, false}, {-1, 20, 30, false},
    };
    for (const Case& c : cases) {
        b.state = c.state;
        EXPECT_EQ(b.Hit(c.x, c.y), c.hit) << "state " << c.state << " at " << c.x << "," << c.y;
    }
}

TEST(MainWindowState, PopupsAreCreatedHiddenAndOnlyTheAboutWindowMoves)
{
    CVistrelDlg dlg;
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.aboutWindow.isVisible());
    EXPECT_TRUE(dlg.aboutWindow.m_bMovable);
    EXPECT_FALSE(dlg.aboutWindow.m_bResizable);
    for (CPNGDialog* popup : std::initializer_list<CPNGDialog*>{
             &dlg.settingsPanel, &dlg.cameraMenu, &dlg.soundMenu, &dlg.resolutionMenu}) {
        EXPECT_FALSE(popup->isVisible());
        EXPECT_FALSE(popup->m_bMovable);
        EXPECT_FALSE(popup->m_bResizable);
    }
}
