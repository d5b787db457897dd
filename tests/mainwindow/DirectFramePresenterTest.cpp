// Frames put on a real X window straight from shared memory (Xvfb): exactly the region asked
// for reaches the screen, the X server blends the overlay over them as a paint would, frames
// are kept until the X server has read them, an expose has
// the directly shown area painted afresh, and what cannot go out directly is refused so the
// caller paints it.
#include "mainwindow/DirectFramePresenter.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

using mainwindow::DirectFramePresenter;

namespace {

constexpr QRgb kWidgetColour = 0xFF204060;

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A plain window that paints itself one colour and notes the regions it was asked to paint.
class PlainWindow : public QWidget {
public:
    // Translucent: a 32-bit ARGB window, as the skinned windows are under a compositor.
    explicit PlainWindow(bool translucent = false)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAttribute(translucent ? Qt::WA_TranslucentBackground : Qt::WA_OpaquePaintEvent);
        setGeometry(40, 40, 160, 120);
    }
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        QPainter(this).fillRect(event->rect(), QColor::fromRgba(kWidgetColour));
    }
};

// A frame in a memfd, as the preview's converter leaves it; `released` counts the times the
// image's last copy went.
struct SharedFrame {
    QImage image;
    FrameMemory memory;
    std::shared_ptr<int> released = std::make_shared<int>(0);

    explicit SharedFrame(QSize size, qint64 offset = 64)
    {
        const qint64 bytes = offset + qint64(size.width()) * 4 * size.height();
        const int fd = memfd_create("direct-frame-test", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, bytes) != 0)
            return;
        void* base = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            close(fd);
            return;
        }
        struct Owner {
            void* base;
            size_t bytes;
            int fd;
            std::shared_ptr<int> released;
        };
        auto* owner = new Owner{base, size_t(bytes), fd, released};
        image = QImage(static_cast<uchar*>(base) + offset, size.width(), size.height(), size.width() * 4,
                       QImage::Format_RGB32, [](void* data) {
                           auto* o = static_cast<Owner*>(data);
                           ++*o->released;
                           munmap(o->base, o->bytes);
                           close(o->fd);
                           delete o;
                       }, owner);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
        memory = {fd, offset, bytes};
    }
};

// Shows `window` and waits until the X server has it on screen with its own paint.
bool ShowAndWait(PlainWindow& window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window, kGenerousWaitMs) &&
           WaitUntil([&] { return window.painted.contains(window.rect()); }, "the window's first paint");
}

class DirectFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnX11())
            GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(ShowAndWait(window));
    }

    PlainWindow window;
    DirectFramePresenter presenter{window};
};

}  // namespace

TEST_F(DirectFrames, OnlyTheRegionAskedForReachesTheScreen)
{
    if (qEnvironmentVariableIsSet("VISTREL_EXPECT_NO_SHM"))
        GTEST_SKIP() << "the X server has no shared memory";
    const QPoint at(10, 20);
    SharedFrame frame(QSize(120, 80));
    ASSERT_FALSE(frame.image.isNull());
    // Holes as the band and a button leave them: painted by the window, not the frame.
    const QRect band(0, 80, 160, 40), button(90, 25, 20, 20);
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "32-bit window with alpha" : "24-bit window");
        PlainWindow shown(translucent);
        ASSERT_TRUE(ShowAndWait(shown));
        DirectFramePresenter direct(shown);
        ASSERT_TRUE(direct.Available());
        const QRegion region = QRegion(shown.rect()).subtracted(band).subtracted(button);
        ASSERT_TRUE(direct.Present(frame.image, frame.memory, at, region));

        // What the X server shows of the window, not what Qt's backing store holds.
        const QImage screen = shown.screen()->grabWindow(shown.winId()).toImage();
        int wrong = 0, seeThrough = 0;
        for (int y = 0; y < screen.height(); y += 3)
            for (int x = 0; x < screen.width(); x += 3) {
                const QPoint p(x, y);
                const bool fromFrame = region.contains(p) && QRect(at, frame.image.size()).contains(p);
                const QRgb expected = fromFrame ? frame.image.pixel(p - at) : kWidgetColour;
                wrong += (screen.pixel(p) & 0xFFFFFF) != (expected & 0xFFFFFF);
                // A compositor would let the desktop show through pixels without full alpha.
                seeThrough += fromFrame && screen.hasAlphaChannel() && qAlpha(screen.pixel(p)) != 255;
            }
        EXPECT_EQ(wrong, 0) << "pixels where the screen does not show what was asked";
        EXPECT_EQ(seeThrough, 0) << "frame pixels that are not opaque";
    }
}

// The band and a button blended over the frame by the X server, as a paint would blend them:
// only inside the overlay's region and the frame, and a new version of the overlay replaces
// the one the server kept.
TEST_F(DirectFrames, TheOverlayIsBlendedOverTheFrameByTheServerAsAPaintWould)
{
    if (qEnvironmentVariableIsSet("VISTREL_EXPECT_NO_SHM"))
        GTEST_SKIP() << "the X server has no shared memory";
    const QPoint at(10, 20);
    SharedFrame frame(QSize(120, 80));
    ASSERT_FALSE(frame.image.isNull());
    const QRect frameArea(at, frame.image.size());
    const QRect band(0, 70, 160, 30);
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "32-bit window with alpha" : "24-bit window");
        PlainWindow shown(translucent);
        ASSERT_TRUE(ShowAndWait(shown));
        DirectFramePresenter direct(shown);
        for (quint64 version : {1, 2}) {
            SCOPED_TRACE(version == 1 ? "first overlay" : "the overlay changed");
            const QRect button = version == 1 ? QRect(90, 25, 20, 20) : QRect(30, 30, 24, 16);
            QImage layer(shown.size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            {
                QPainter p(&layer);
                p.fillRect(band, QColor(0, 0, 40, 128));
                p.fillRect(button, QColor(255, 128, version == 1 ? 0 : 255));
            }
            const QRegion overlayRegion = QRegion(band) | button;
            ASSERT_TRUE(direct.PresentUnder(frame.image, frame.memory, at, QRegion(shown.rect()),
                                            {&layer, overlayRegion, version}));
            QImage expected(shown.size(), QImage::Format_RGB32);
            expected.fill(kWidgetColour);
            {
                QPainter p(&expected);
                p.drawImage(at, frame.image);
                p.setClipRegion(overlayRegion & frameArea);
                p.drawImage(0, 0, layer);
            }
            const QImage screen = shown.screen()->grabWindow(shown.winId()).toImage();
            int wrong = 0;
            for (int y = 0; y < screen.height(); y += 2)
                for (int x = 0; x < screen.width(); x += 2) {
                    const QRgb a = screen.pixel(x, y), b = expected.pixel(x, y);
                    wrong += std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                             std::abs(qBlue(a) - qBlue(b)) > 2;
                }
            EXPECT_EQ(wrong, 0) << "pixels where the screen does not show the frame under the overlay";
        }
    }
}

TEST_F(DirectFrames, FramesAreKeptUntilTheServerHasReadThemAndAnExposeRepaintsTheirArea)
{
    if (qEnvironmentVariableIsSet("VISTREL_EXPECT_NO_SHM"))
        GTEST_SKIP() << "the X server has no shared memory";
    std::shared_ptr<int> firstReleased;
    {
        SharedFrame first(window.size());
        firstReleased = first.released;
        ASSERT_TRUE(presenter.Present(first.image, first.memory, QPoint(0, 0), QRegion(10, 10, 50, 50)));
    }
    EXPECT_EQ(*firstReleased, 0) << "the frame went before the X server was known to have read it";
    // Later presents let go of the frames the server has finished with (a busy server may
    // make some of them wait their turn).
    for (int i = 0; i < 100 && *firstReleased == 0; ++i) {
        QTest::qWait(20);  // the pace of the presents that let go of read frames
        SharedFrame next(window.size());
        presenter.Present(next.image, next.memory, QPoint(0, 0), QRegion(10, 10, 50, 50));
    }
    EXPECT_EQ(*firstReleased, 1);

    // The backing store still holds the window's own paint there: an expose must repaint it.
    window.painted = QRegion();
    QExposeEvent expose(QRegion(window.rect()));
    QCoreApplication::sendEvent(window.windowHandle(), &expose);
    EXPECT_TRUE(WaitUntil([&] { return window.painted.contains(QRect(10, 10, 50, 50)); }, "the repaint after the expose"))
        << "the area shown directly was not repainted";

    SharedFrame last(window.size());
    bool shown = false;
    for (int i = 0; i < 50 && !shown; ++i) {
        shown = presenter.Present(last.image, last.memory, QPoint(0, 0), QRegion(window.rect()));
        if (!shown)
            QTest::qWait(20);  // the server is still reading earlier frames
    }
    ASSERT_TRUE(shown);
    presenter.Release();
    EXPECT_EQ(*last.released, 0) << "the caller's copy still lives";
}

TEST_F(DirectFrames, WhatCannotGoOutDirectlyIsLeftToThePaint)
{
    SharedFrame shared(QSize(64, 48));
    ASSERT_FALSE(shared.image.isNull());
    const QImage ordinary = shared.image.copy();
    const QImage withAlpha = shared.image.convertToFormat(QImage::Format_ARGB32);
    FrameMemory tooSmall = shared.memory;
    tooSmall.size = tooSmall.offset + 100;
    FrameMemory negative = shared.memory;
    negative.offset = -4;
    struct Case {
        const char* what;
        const QImage* image;
        FrameMemory memory;
    } cases[] = {
        {"ordinary memory", &ordinary, FrameMemory{}},
        {"not BGRx", &withAlpha, shared.memory},
        {"memory smaller than the frame", &shared.image, tooSmall},
        {"offset before the memory", &shared.image, negative},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(presenter.Present(*c.image, c.memory, QPoint(0, 0), QRegion(window.rect()))) << c.what;

    window.hide();
    ASSERT_TRUE(WaitUntil([&] { return !window.windowHandle()->isExposed(); }, "the hidden window to leave the screen"));
    EXPECT_FALSE(presenter.Present(shared.image, shared.memory, QPoint(0, 0), QRegion(window.rect())))
        << "a hidden window";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // On an X server without MIT-SHM (a remote display) nothing goes out directly.
    const bool expectShm = !qEnvironmentVariableIsSet("VISTREL_EXPECT_NO_SHM");
    EXPECT_EQ(presenter.Available(), expectShm);
    EXPECT_EQ(presenter.Present(shared.image, shared.memory, QPoint(0, 0), QRegion(window.rect())), expectShm);
}
