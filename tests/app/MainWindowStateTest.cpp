#include "app/CVistrelDlg.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(MainWindowState, CaptureStateValuesAreFixed)
{
    EXPECT_EQ(CaptureNoSignal, -2);
    EXPECT_EQ(CaptureNoCamera, -1);
    EXPECT_EQ(CaptureIdle, 0);
    EXPECT_EQ(CapturePreview, 1);
    EXPECT_EQ(CaptureRecording, 2);
}

TEST(MainWindowState, NewWindowStartsWithNothingChosen)
{
    CVistrelDlg dlg;
    EXPECT_EQ(dlg.captureState, CaptureIdle);
    EXPECT_EQ(dlg.currentCamera, -1);
    EXPECT_EQ(dlg.currentResolution, -1);
    EXPECT_EQ(dlg.currentSound, -1);
    EXPECT_FALSE(dlg.snapshotInProgress);
    EXPECT_FALSE(dlg.photoShownInExplorer);
    EXPECT_FALSE(dlg.photoRevealPending);
    EXPECT_EQ(dlg.recordTicks, 0u);
    EXPECT_EQ(dlg.recordStartTime, 0);
    EXPECT_TRUE(dlg.cameras.empty());
    EXPECT_TRUE(dlg.soundSources.empty());
    EXPECT_TRUE(dlg.resolutionList.empty());
    for (const SkinButton& b : dlg.buttons) {
        EXPECT_EQ(b.state, 0);
        EXPECT_EQ(b.rect.left, 0);
        EXPECT_EQ(b.rect.bottom, 0);
        for (const auto& img : b.stateImages)
            EXPECT_EQ(img, nullptr);
    }
    // The main window is dragged by its inner area and resized by its border; its skin's
    // centre is left out so the picture shows through.
    EXPECT_TRUE(dlg.m_bMovable);
    EXPECT_TRUE(dlg.m_bResizable);
    EXPECT_FALSE(dlg.m_bDrawCenter);
    EXPECT_EQ(dlg.m_nMarginLeft, 15);
    EXPECT_EQ(dlg.m_nMarginBottom, 15);
}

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
        const QPoint p = CVistrelDlg::InitialPosition(c.w, c.h);
        EXPECT_EQ(p, QPoint(c.x, c.y)) << c.w << "x" << c.h;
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
    EXPECT_FALSE(dlg.captureSession.IsRecording());
}

TEST(MainWindowState, HiddenButtonsAreNeverHit)
{
    SkinButton b;
    b.rect = {10, 20, 42, 52};
    struct Case { int state; int x, y; bool hit; };
    const Case cases[] = {
        {0, 10, 20, true},  {0, 41, 51, true},  {0, 42, 30, false}, {0, 9, 30, false},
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
