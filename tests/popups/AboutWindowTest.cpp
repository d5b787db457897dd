// The About window: texts, the "Ok" area, the link's strict edges, closing and fading.
#include "PixelProbe.h"

#include "popups/CAboutDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class AboutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With this geometry, centring the 420 x 320 window gives (100 + (670 - 420) / 2, 100 +
        // (510 - 320) / 2) = (225, 195), which the first test expects.
        mainWindow.setGeometry(100, 100, 670, 510);
        mainWindow.show();
        about.Create(CAboutDlg::kTemplateId, &mainWindow);
        // Link clicks are recorded in `opened` instead of starting a browser, so tests can count
        // how many times the link fired and with which address.
        about.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    }

    void Open() { about.OpenCentredOn(mainWindow.geometry()); }

    // The link's box is measured while painting, so tests that need `linkBox` or pixels call this
    // after Open.
    QImage Compose()
    {
        about.UpdateLayered();
        return about.BackBuffer();
    }

    QWidget mainWindow;
    CAboutDlg about;
    std::vector<QUrl> opened;
};

TEST_F(AboutWindowTest, OpensCentredOnTheMainWindow)
{
    EXPECT_EQ(CAboutDlg::OpeningPosition(QRect(100, 100, 670, 510)), QPoint(225, 195));
    Open();
    EXPECT_EQ(about.geometry(), QRect(225, 195, 420, 320));
    EXPECT_TRUE(about.panelShown);
    EXPECT_FALSE(about.m_bResizable);
    EXPECT_TRUE(about.m_bMovable);
}

TEST_F(AboutWindowTest, OkAreaBounds)
{
    struct Case { QPoint point; bool inside; };
    // Taken together, these cases put the Ok area at x 9..407 and y 246..304, edges included: x 8
    // and 408 and y 245 and 305 fall outside.
    const Case cases[] = {{{9, 246}, true},   {{407, 304}, true}, {{8, 246}, false},
                          {{407, 305}, false}, {{408, 280}, false}, {{200, 245}, false},
                          {{200, 270}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(CAboutDlg::InOkArea(c.point), c.inside);
    }
    // A click on the bounds closes, just outside does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "click " << c.point.x() << "," << c.point.y());
        // The window is reopened for every case because a click inside the Ok area has just hidden
        // it.
        Open();
        about.OnLButtonDown(c.point);
        EXPECT_EQ(about.isVisible(), !c.inside);
        EXPECT_EQ(about.panelShown, !c.inside);
    }
}

TEST_F(AboutWindowTest, LinkReactsOnlyStrictlyInsideItsMeasuredBox)
{
    // Before the first paint the link has no box and does not react.
    EXPECT_TRUE(about.linkBox.isEmpty());
    // No Open or Compose has run yet, so a point that later lies in the link does nothing here.
    about.OnLButtonDown(QPoint(30, 228));
    EXPECT_TRUE(opened.empty());

    Open();
    Compose();
    const QRectF box = about.linkBox;
    ASSERT_FALSE(box.isEmpty());
    // Only the top-left corner is pinned. The width depends on the font, so it is only bounded: at
    // least 60 and ending within 385 pixels of the left edge.
    EXPECT_EQ(box.topLeft(), QPointF(15, 220));
    EXPECT_GT(box.width(), 60);
    EXPECT_LE(box.right(), 15 + 385);
    EXPECT_LE(box.height(), 20);

    // The left and top edges are whole numbers here, so truncating them gives the edge pixel
    // itself, which must not open the link.
    const int left = int(box.left());
    const int top = int(box.top());
    const int midX = int(box.center().x());
    const int midY = int(box.center().y());
    // The right and bottom edges, rounded up: on the edge when it is whole, beyond it otherwise.
    const int right = int(std::ceil(box.left() + box.width()));
    const int bottom = int(std::ceil(box.top() + box.height()));
    struct Case { QPoint point; bool opens; };
    const Case cases[] = {
        {{left, midY}, false},       {{left + 1, midY}, true},
        {{midX, top}, false},        {{midX, top + 1}, true},
        {{right, midY}, false},      {{right - 1, midY}, true},
        {{midX, bottom}, false},     {{midX, bottom - 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        // Cleared for each case so the size check counts this click alone.
        opened.clear();
        about.OnLButtonDown(c.point);
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened.front(), QUrl(CAboutDlg::HomePage()));
        }
        // The link leaves the window open.
        EXPECT_TRUE(about.isVisible());
    }
}

TEST_F(AboutWindowTest, HoverOverOkShowsTheBandAndLeavingRemovesIt)
{
    Open();
    const QImage plain = Compose();
    // (200, 270) lies in the Ok area according to the bounds test above.
    about.OnMouseMove(Qt::NoButton, QPoint(200, 270));
    EXPECT_TRUE(about.okHover);
    const QImage lit = Compose();
    about.OnMouseMove(Qt::NoButton, QPoint(200, 150));
    EXPECT_FALSE(about.okHover);
    // Leaving the Ok area must restore the exact pixels of the plain image, so hovering leaves
    // nothing behind.
    EXPECT_EQ(Compose(), plain);

    // The band lies under the separator, above the "Ok" text.
    const QRect band(20, 244, 60, 8);
    int changed = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (lit.pixel(x, y) != plain.pixel(x, y))
                ++changed;
    // More than half of the 60 x 8 band must differ, which tolerates anti-aliased or partly lit
    // edges.
    EXPECT_GT(changed, band.width() * band.height() / 2);
    // Nothing changes outside the band.
    EXPECT_EQ(lit.copy(0, 0, 420, 240), plain.copy(0, 0, 420, 240));
}

TEST_F(AboutWindowTest, DrawsItsTextsInTheirBoxes)
{
    Open();
    const QImage image = Compose();
    // Description in grey, version in blue at the right end of its box, "Ok" in blue centred.
    EXPECT_GT(probe::Count(image, QRect(115, 80, 290, 20), probe::Greyish), 150);
    EXPECT_GT(probe::Count(image, QRect(300, 110, 85, 20), probe::Bluish), 60);
    // The version is drawn at the right end of its box, so its left part holds no blue at all.
    EXPECT_EQ(probe::Count(image, QRect(20, 110, 180, 20), probe::Bluish), 0);
    EXPECT_GT(probe::Count(image, QRect(7, 220, 150, 20), probe::Bluish), 60);
    EXPECT_GT(probe::Count(image, QRect(180, 255, 60, 40), probe::Bluish), 80);
    // The left part of the Ok row is empty, which shows the "Ok" text is centred rather than
    // left-aligned.
    EXPECT_EQ(probe::Count(image, QRect(10, 255, 120, 40), probe::Bluish), 0);
}

// Counts the times a window is raised.
struct RaiseCounter : QObject {
    int raised = 0;
    // Returning false only observes the events, so the main window still handles them.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raised;
        return false;
    }
};

TEST_F(AboutWindowTest, ClosingWaysHideItAndRaiseTheMainWindow)
{
    RaiseCounter mainRaises;
    mainWindow.installEventFilter(&mainRaises);
    // Four ways to close: a click in the Ok area, Return, Escape and close(). Each must hide the
    // window and raise the main window exactly once.
    const std::vector<std::function<void()>> ways = {
        [&] { about.OnLButtonDown(QPoint(200, 280)); },
        [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&about, &key);
        },
        [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&about, &key);
        },
        [&] { about.close(); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        Open();
        ASSERT_TRUE(about.isVisible());
        // The count is reset after Open, so any raise caused by opening is not counted.
        mainRaises.raised = 0;
        ways[i]();
        EXPECT_FALSE(about.isVisible());
        EXPECT_FALSE(about.panelShown);
        EXPECT_EQ(mainRaises.raised, 1) << "the main window did not come to the front";
    }
    // A hidden main window is not brought up by closing the About window.
    mainWindow.hide();
    Open();
    mainRaises.raised = 0;
    // With the main window hidden, closing must not raise it and must not show it again.
    about.ClosePanel();
    EXPECT_EQ(mainRaises.raised, 0);
    EXPECT_FALSE(mainWindow.isVisible());
}

TEST_F(AboutWindowTest, ADoubleClickOnTheLinkOpensItOnce)
{
    Open();
    Compose();
    const QPoint link = about.linkBox.center().toPoint();
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        // Both the local and the global position are given, as the window system would supply
        // them.
        QMouseEvent e(type, QPointF(link), QPointF(about.mapToGlobal(link)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(&about, &e);
    };
    // A double click as the window system delivers it: press, release, double click, release.
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The second press arrives as a double-click event. The expectation of one opening shows it
    // must not fire the link again.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(about.isVisible());
}

TEST_F(AboutWindowTest, OnlyTheFirstOpeningFadesIn)
{
    Open();
    // Right after the first opening the fade has only just begun.
    EXPECT_LT(about.m_nAlpha, 255);
    // qWaitFor keeps processing events, and with them the fade's timer, for up to 2000 ms until
    // the window is fully opaque.
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.m_nAlpha == 255; }, 2000));
    about.ClosePanel();
    Open();
    // A second opening starts at full opacity with no fade.
    EXPECT_EQ(about.m_nAlpha, 255);
}

}  // namespace
