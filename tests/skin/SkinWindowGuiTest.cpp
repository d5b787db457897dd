// The skinned window on a real X server, driven by xdotool: what reaches the screen, dragging
// by the inner area, resizing by a band, clicks on transparent pixels, keys of the modal loop.
#include "skin/CPNGDialog.h"
#include "SkinTestIds.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class GuiWindow : public CPNGDialog {
public:
    GuiWindow() : CPNGDialog(102, kPatternPng, 15, 15, 15, 15, false) {}
    int presses = 0;
    QPoint lastPress;
    void OnLButtonDown(QPoint point) override {
        ++presses;
        lastPress = point;
        CPNGDialog::OnLButtonDown(point);
    }
};

bool Xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    const bool ok = p.waitForFinished(5000) && p.exitCode() == 0;
    QTest::qWait(40);  // let the X events arrive and be handled
    return ok;
}

class SkinWindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
        w.setGeometry(200, 200, 500, 400);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000));
        QTest::qWait(50);
    }
    void TearDown() override { Xdo({"mouseup", "1"}); }

    bool At(QPoint screen) {
        return Xdo({"mousemove", QString::number(screen.x()),
                    QString::number(screen.y())});
    }

    GuiWindow w;
};

TEST_F(SkinWindowOnX, TheComposedImageReachesTheScreen) {
    const QImage shot = w.screen()->grabWindow(0, 200, 200, 500, 400).toImage();
    ASSERT_EQ(shot.size(), QSize(500, 400));
    // Unscaled corners of the pattern skin: red = x, green = y of the source.
    for (const QPoint p : {QPoint(3, 7), QPoint(14, 14)}) {
        const QRgb px = shot.pixel(p);
        EXPECT_EQ(qRed(px), p.x());
        EXPECT_EQ(qGreen(px), p.y());
        EXPECT_EQ(qBlue(px), 0x40);
    }
    const QRgb br = shot.pixel(499, 399);
    EXPECT_EQ(qRed(br), kPatternWidth - 1);
    EXPECT_EQ(qGreen(br), kPatternHeight - 1);
}

TEST_F(SkinWindowOnX, ClicksOnTransparentPixelsReachTheWindow) {
    // The centre of this skin is not drawn: fully transparent, yet it takes the press.
    w.m_bMovable = false;
    ASSERT_TRUE(At({450, 400}));
    ASSERT_TRUE(Xdo({"click", "1"}));
    EXPECT_EQ(w.presses, 1);
    EXPECT_EQ(w.lastPress, QPoint(250, 200));
    EXPECT_EQ(qAlpha(w.BackBuffer().pixel(250, 200)), 0);
}

TEST_F(SkinWindowOnX, DraggingTheInnerAreaMovesTheWindow) {
    ASSERT_TRUE(At({450, 400}));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    ASSERT_TRUE(At({480, 420}));
    ASSERT_TRUE(At({530, 460}));
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.pos() == QPoint(280, 260); }, 2000))
        << w.pos().x() << "," << w.pos().y();
    EXPECT_EQ(w.size(), QSize(500, 400));
}

TEST_F(SkinWindowOnX, DraggingTheRightBandResizesAndTheMinimumHolds) {
    ASSERT_TRUE(At({200 + 495, 400}));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    ASSERT_TRUE(At({200 + 600, 410}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.width() == 605; }, 2000)) << w.width();
    ASSERT_TRUE(At({200 + 100, 410}));  // far below the minimum width
    QTest::qWait(150);
    EXPECT_GT(w.width(), w.m_nMinWidth);
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    EXPECT_EQ(w.pos(), QPoint(200, 200));
    EXPECT_EQ(w.height(), 400);
}

TEST_F(SkinWindowOnX, EscapeEndsTheModalLoop) {
    w.hide();
    int result = -1;
    QTimer::singleShot(300, [&] {
        Xdo({"key", "--window", QString::number(w.winId()), "Escape"});
        QTimer::singleShot(2000, [&] { if (w.isVisible()) w.OnOK(); });  // no hang on failure
    });
    result = w.DoModal();
    EXPECT_EQ(result, IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
    // A real X server when there is one; otherwise the tests skip themselves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
