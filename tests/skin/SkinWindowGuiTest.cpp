// The skinned window on a real X server, driven by xdotool: what reaches the screen, dragging
// by the inner area, resizing by a band, clicks on transparent pixels, keys of the modal loop;
// and, without a compositing manager, the window's shape.
#include "skin/CPNGDialog.h"
#include "skin/CompositorWatch.h"
#include "skin/ShapeMask.h"
#include "skin/SkinGeometry.h"
#include "tests/common/FakeCompositor.h"
#include "SkinTestIds.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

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

// Runs xdotool and returns once the program has handled the X events it caused: xdotool
// has ended (its requests are done), and a round trip to the X server then brings every event
// sent before it.
bool Xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    const bool ok = p.waitForFinished(5000) && p.exitCode() == 0;
    QGuiApplication::sync();
    return ok;
}

bool OnX() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Waits for the program's watch to see the compositor come or go (it asks once a second).
bool WatchSees(bool compositing) {
    return QTest::qWaitFor(
        [&] { return CompositorWatch::Instance().IsCompositing() == compositing; },
        4 * CompositorWatch::kPollMs);
}

// Shows the window at (200, 200), 500 x 400, and waits for its fade-in to end and its last
// step to reach the X server.
bool ShowFaded(GuiWindow& w) {
    w.setGeometry(200, 200, 500, 400);
    w.show();
    const bool shown = QTest::qWaitForWindowExposed(&w) &&
                       QTest::qWaitFor([&] { return w.m_nAlpha == 255; }, 3000);
    QGuiApplication::sync();
    return shown;
}

// Per-pixel transparency needs a compositing manager: these tests run with one standing by.
class SkinWindowOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (OnX() && !xtest::CompositorRuns())
            compositor = std::make_unique<xtest::FakeCompositor>();
    }
    static void TearDownTestSuite() { compositor.reset(); }

    void SetUp() override {
        if (!OnX())
            GTEST_SKIP() << "needs an X server and xdotool";
        ASSERT_TRUE(WatchSees(true));
        ASSERT_TRUE(ShowFaded(w));
    }
    void TearDown() override { Xdo({"mouseup", "1"}); }

    // Moves the pointer and returns once the X server has it there and the window has had
    // the motion.
    bool At(QPoint screen) {
        return Xdo({"mousemove", QString::number(screen.x()), QString::number(screen.y())}) &&
               QTest::qWaitFor([&] {
                   QGuiApplication::sync();
                   return QCursor::pos() == screen;
               }, 5000);
    }

    static inline std::unique_ptr<xtest::FakeCompositor> compositor;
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
    QTest::qWait(150);  // lets the sizing timer tick a few times with the pointer past the minimum
    EXPECT_GT(w.width(), w.m_nMinWidth);
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    EXPECT_EQ(w.m_nSizingEdge, SizeNone);
    EXPECT_EQ(w.pos(), QPoint(200, 200));
    EXPECT_EQ(w.height(), 400);
}

TEST_F(SkinWindowOnX, EscapeEndsTheModalLoop) {
    w.hide();
    int result = -1;
    // Both timers go with the window, so that neither touches a later test's window.
    // The key goes once the modal loop has the window on screen, faded in.
    QTimer shown;
    shown.setInterval(10);
    QObject::connect(&shown, &QTimer::timeout, &w, [&] {
        if (!w.windowHandle() || !w.windowHandle()->isExposed() || w.m_nAlpha < 255)
            return;
        shown.stop();
        Xdo({"key", "--window", QString::number(w.winId()), "Escape"});
        QTimer::singleShot(2000, &w, [&] { if (w.isVisible()) w.OnOK(); });  // no hang on failure
    });
    shown.start();
    result = w.DoModal();
    EXPECT_EQ(result, IDCANCEL);
}

// Without a compositing manager transparent pixels would show black: the window takes the
// shape of its opaque pixels, and the desktop shows through the rest.
// The value of an X property of a window as xprop prints it ("" when it is not set).
QString XProperty(WId window, const char* name) {
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-id", QString::number(window), name});
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const int separator = out.indexOf(QRegularExpression(QStringLiteral("( = |: )")));
    return separator < 0 || out.contains(QStringLiteral("not found")) ? QString() : out.mid(separator + 2).trimmed();
}

// A popup, as the desktop sees it: a utility window of its owner (kept above it, out of the
// task bar), without a title bar or frame, at its template's size; hidden until shown.
TEST(SkinPopupOnX, IsAnUndecoratedUtilityWindowOfItsOwner) {
    if (!OnX() || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "needs an X server, xdotool and xprop";
    GuiWindow owner;
    ASSERT_TRUE(ShowFaded(owner));
    CPNGDialog popup(132, kPatternPng, 50, 15, 15, 32, true);
    ASSERT_TRUE(popup.Create(132, &owner));
    QTest::qWait(100);  // a show with the owner, which must not come, would show here
    EXPECT_FALSE(popup.isVisible()) << "shown with its owner";
    popup.move(260, 260);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    const WId id = popup.winId();
    EXPECT_TRUE(XProperty(id, "_NET_WM_WINDOW_TYPE").startsWith(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
        << XProperty(id, "_NET_WM_WINDOW_TYPE").toStdString();
    const QString transientFor = XProperty(id, "WM_TRANSIENT_FOR");
    EXPECT_TRUE(transientFor.endsWith(QStringLiteral("0x") + QString::number(owner.winId(), 16)))
        << transientFor.toStdString();
    // Motif hints: flags, functions, decorations: no decorations.
    const QStringList hints = XProperty(id, "_MOTIF_WM_HINTS").split(QStringLiteral(", "));
    ASSERT_GE(hints.size(), 3) << "no window manager hints";
    EXPECT_EQ(hints[2].toUInt(nullptr, 16), 0u) << "the window manager is asked to decorate it";
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::number(id)});
    ASSERT_TRUE(geometry.waitForFinished(5000));
    const QString shell = QString::fromUtf8(geometry.readAllStandardOutput());
    const QSize size = skin::TemplateSize(132) * popup.devicePixelRatio();
    EXPECT_TRUE(shell.contains(QStringLiteral("WIDTH=%1\n").arg(size.width())) &&
                shell.contains(QStringLiteral("HEIGHT=%1\n").arg(size.height())))
        << shell.toStdString();
}

class ShapedSkinWindowOnX : public ::testing::Test {
protected:
    static constexpr QRgb kDesktop = 0x3060A0;

    void SetUp() override {
        if (!OnX())
            GTEST_SKIP() << "needs an X server and xdotool";
        if (xtest::CompositorRuns())
            GTEST_SKIP() << "a compositing manager runs on this display";
        ASSERT_TRUE(xtest::SetRootColour(desktop, kDesktop));
        ASSERT_TRUE(WatchSees(false));
        ASSERT_TRUE(ShowFaded(w));
    }

    QImage Screen() { return w.screen()->grabWindow(0, 200, 200, 700, 600).toImage(); }

    xtest::XConnection desktop;
    GuiWindow w;
};

TEST_F(ShapedSkinWindowOnX, TheDesktopShowsWhereTheImageIsTransparent) {
    ASSERT_TRUE(w.IsShaped());
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
    const QImage shot = Screen();
    // The frame (the pattern skin) is on screen; its undrawn centre is the desktop, not black.
    EXPECT_EQ(qRed(shot.pixel(3, 7)), 3);
    EXPECT_EQ(qGreen(shot.pixel(3, 7)), 7);
    for (const QPoint p : {QPoint(250, 200), QPoint(16, 16), QPoint(483, 383)})
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, kDesktop) << p.x() << "," << p.y();

    // A click there reaches the desktop, not the window.
    ASSERT_TRUE(Xdo({"mousemove", "450", "400"}));
    ASSERT_TRUE(Xdo({"click", "1"}));  // its events, had any come to the window, are handled
    EXPECT_EQ(w.presses, 0);
    // The frame still takes presses.
    ASSERT_TRUE(Xdo({"mousemove", "205", "205"}));
    ASSERT_TRUE(Xdo({"click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.presses == 1; }, 1000)) << w.presses;
}

TEST_F(ShapedSkinWindowOnX, TheShapeFollowsTheSize) {
    w.setGeometry(200, 200, 640, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.mask().boundingRect() == QRect(0, 0, 640, 480); },
                                2000));
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shot = Screen();
        return qRed(shot.pixel(639, 479)) == kPatternWidth - 1;
    }, 5000)) << "the window at its new size did not reach the screen";
    EXPECT_EQ(qRed(shot.pixel(639, 479)), kPatternWidth - 1);
    EXPECT_EQ(shot.pixel(320, 240) & 0xFFFFFF, kDesktop);
}

TEST_F(ShapedSkinWindowOnX, AStartingCompositorTakesTheShapeAwayAndAStoppingOneBringsItBack) {
    ASSERT_FALSE(w.mask().isEmpty());
    {
        xtest::FakeCompositor compositor;
        ASSERT_TRUE(compositor.Owns());
        ASSERT_TRUE(WatchSees(true));
        EXPECT_FALSE(w.IsShaped());
        EXPECT_TRUE(w.mask().isEmpty());
    }
    ASSERT_TRUE(WatchSees(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.mask().isEmpty(); }, 1000));
    EXPECT_EQ(w.mask(), MaskFromAlpha(w.BackBuffer()));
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
