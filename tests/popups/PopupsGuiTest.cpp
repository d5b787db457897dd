// The popups on a real X server: the demo shows each one over a stand-in main window, xdotool
// moves and clicks the pointer as a person would, and screenshots of the root window are
// checked where it matters (highlight under the pointer, selection mark, texts, slider).
#include "tests/common/RunTool.h"
#include "tests/common/FakeCompositor.h"
#include "PixelProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable strings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The demo's stand-in main window: 670 x 510 at (100, 100), background colour in its centre.
constexpr QPoint kMain{100, 100};
constexpr QRgb kMainCentre = 0x3A4450;

QString ScreenshotDir()
{
    const QString dir = qEnvironmentVariable("VISTREL_BINARY_DIR", QStringLiteral(VISTREL_BUILD_DIR)) +
                        QStringLiteral("/popups-screenshots");
    QDir().mkpath(dir);
    return dir;
}

void Pointer(QPoint at)
{
    RunTool(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(150);  // let the popup see the movement and repaint
}

void Click()
{
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// Focuses the window under the pointer (there is no window manager to do it) and types a key.
void KeyToWindowUnderPointer(const QString& key)
{
    const QString window =
        QString::fromUtf8(RunTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}))
            .section(QStringLiteral("window:"), 1)
            .trimmed();
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    QTest::qWait(100);
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// The whole screen, saved under name for a look afterwards.
QImage Screenshot(const QString& name)
{
    const QString file = ScreenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    RunTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    QImage image(file);
    EXPECT_FALSE(image.isNull()) << "no screenshot " << file.toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

// One run of the demo with one popup; reads what it reports on stdout.
class Demo {
public:
    explicit Demo(const QString& popup, const QStringList& options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VISTREL_POPUPDEMO), QStringList{popup} + options);
    }
    ~Demo()
    {
        if (process.state() != QProcess::NotRunning) {
            process.write("quit\n");
            if (!process.waitForFinished(2000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }

    // The next reported line that starts with prefix; empty when none came in time.
    QString WaitFor(const QString& prefix, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                seen << line;
                if (line.startsWith(prefix))
                    return line;
            }
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || process.state() == QProcess::NotRunning)
                return QString();
            process.waitForReadyRead(std::min(left, 100));
        }
    }

    // The geometry the demo reported for its popup, after its fade-in has finished.
    QRect Opened(const QString& name)
    {
        const QString line = WaitFor(name + QLatin1Char(' '));
        EXPECT_FALSE(line.isEmpty()) << "the " << name.toStdString() << " did not open";
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() != 5)
            return QRect();
        QTest::qWait(500);
        return QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }

    void Send(const char* command)
    {
        process.write(command);
        process.write("\n");
        process.waitForBytesWritten(1000);
    }

    QProcess process;
    QStringList seen;
};

class PopupsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_FAIL() << "needs an X server (run under xvfb-run)";
        // Park the pointer away from every popup.
        Pointer(QPoint(1500, 900));
    }
};

TEST_F(PopupsGuiTest, CameraMenuHighlightsUnderThePointerAndSelectsOnClick)
{
    Demo demo(QStringLiteral("cameras"));
    const QRect menu = demo.Opened(QStringLiteral("menu"));
    // Above the camera button (380, 456)-(412, 488): three entries.
    ASSERT_EQ(menu, QRect(kMain.x() + 380 - 16, kMain.y() + 488 - 120 - 60, 280, 156));
    // The strip of a row's box under its text: 220 x 5 pixels of the box's fill.
    const auto boxFill = [&](const QImage& shot, int row) {
        return probe::CountNear(shot, QRect(menu.x() + 20, menu.y() + 6 + 40 * row + 32, 220, 5),
                                0xE9E9E9, 3);
    };

    const QImage opened = Screenshot(QStringLiteral("menu-opened"));
    EXPECT_GT(boxFill(opened, 0), 1000) << "the selected entry is not marked";
    EXPECT_EQ(boxFill(opened, 2), 0);
    // Texts are drawn: blue ink in each row's text column.
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(probe::Count(opened, QRect(menu.x() + 16, menu.y() + 16 + 40 * row, 200, 20),
                               probe::Bluish), 60) << "row " << row;
    // The long name stops inside the panel.
    EXPECT_EQ(probe::Count(opened, QRect(menu.x() + 268, menu.y() + 54, 12, 24), probe::Bluish), 0);

    Pointer(menu.topLeft() + QPoint(150, 6 + 80 + 20));
    const QImage hovered = Screenshot(QStringLiteral("menu-hover"));
    EXPECT_GT(boxFill(hovered, 2), 1000) << "no highlight under the pointer";
    EXPECT_GT(boxFill(hovered, 0), 1000) << "the selection mark went away";

    Click();
    EXPECT_EQ(demo.WaitFor(QStringLiteral("closed")), QStringLiteral("closed selected=2"));
    QTest::qWait(200);
    const QImage closed = Screenshot(QStringLiteral("menu-closed"));
    EXPECT_GT(probe::CountNear(closed, QRect(menu.x() + 100, menu.y() + 40, 100, 60), kMainCentre, 2),
              5000) << "the menu is still on screen";
}

TEST_F(PopupsGuiTest, SoundMenuShowsIconsAndKeepsTheSelectedEntryOpen)
{
    Demo demo(QStringLiteral("sounds"));
    const QRect menu = demo.Opened(QStringLiteral("menu"));
    ASSERT_EQ(menu.size(), QSize(280, 156));
    ASSERT_EQ(menu.topLeft(), QPoint(kMain.x() + 460 - 16, kMain.y() + 488 - 120 - 60));
    const QImage shot = Screenshot(QStringLiteral("menu-sounds"));
    // Row 1 ("Встроенный микрофон") is selected; texts start right of the icon column.
    EXPECT_GT(probe::CountNear(shot, QRect(menu.x() + 20, menu.y() + 78, 220, 5), 0xE9E9E9, 3), 1000);
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(probe::Count(shot, QRect(menu.x() + 56, menu.y() + 16 + 40 * row, 150, 20),
                               probe::Bluish), 40) << "row " << row;

    // Clicking the selected entry leaves the menu open; Escape closes it.
    Pointer(menu.topLeft() + QPoint(150, 66));
    Click();
    EXPECT_TRUE(demo.WaitFor(QStringLiteral("closed"), 500).isEmpty());
    KeyToWindowUnderPointer(QStringLiteral("Escape"));
    EXPECT_EQ(demo.WaitFor(QStringLiteral("closed")), QStringLiteral("closed selected=1"));
}

TEST_F(PopupsGuiTest, ResolutionMenuAndEmptyMenu)
{
    {
        Demo demo(QStringLiteral("resolutions"));
        const QRect menu = demo.Opened(QStringLiteral("menu"));
        EXPECT_EQ(menu.size(), QSize(280, 196));
        EXPECT_EQ(menu.bottom() + 1, kMain.y() + 488 - 24);
        Pointer(menu.topLeft() + QPoint(150, 6 + 120 + 20));
        Screenshot(QStringLiteral("menu-resolutions"));
        Click();
        EXPECT_EQ(demo.WaitFor(QStringLiteral("closed")), QStringLiteral("closed selected=3"));
    }
    {
        Demo demo(QStringLiteral("empty-menu"));
        const QRect menu = demo.Opened(QStringLiteral("menu"));
        EXPECT_EQ(menu.size(), QSize(280, 76));
        Pointer(menu.topLeft() + QPoint(150, 30));
        Click();
        EXPECT_TRUE(demo.WaitFor(QStringLiteral("closed"), 500).isEmpty());
        const QImage shot = Screenshot(QStringLiteral("menu-empty"));
        EXPECT_EQ(probe::CountNear(shot, QRect(menu.x() + 20, menu.y() + 10, 240, 40), 0xE9E9E9, 3), 0);
    }
}

TEST_F(PopupsGuiTest, SettingsPanelSliderFollowsClicksAndDrags)
{
    Demo demo(QStringLiteral("settings"));
    const QRect panel = demo.Opened(QStringLiteral("settings"));
    // Under the settings button (29, 23)-(61, 55): brightness, contrast, sharpness, gamma.
    ASSERT_EQ(panel, QRect(kMain.x() + 29 - 16, kMain.y() + 55, 280, 4 * 40 + 74));
    const QImage opened = Screenshot(QStringLiteral("settings-opened"));
    for (int row = 0; row < 4; ++row)
        EXPECT_GT(probe::Count(opened, QRect(panel.x() + 56, panel.y() + 29 + 40 * row, 120, 20),
                               probe::Bluish), 40) << "label of row " << row;

    const QPoint row0 = panel.topLeft() + QPoint(0, 19 + 20);
    Pointer(row0 + QPoint(150, 0));
    const QImage hovered = Screenshot(QStringLiteral("settings-hover"));
    // The row's label has become a slider: track right of the middle, fill to 128 of 255.
    EXPECT_GT(probe::CountNear(hovered, QRect(panel.x() + 236, panel.y() + 22, 20, 8), 0xE9E9E9, 3),
              100) << "no highlight under the pointer";
    EXPECT_GT(probe::Count(hovered, QRect(panel.x() + 200, panel.y() + 36, 40, 5),
                           [](QColor c) { return probe::Near(c, 0xB5BDCC, 24); }), 60) << "no track";
    EXPECT_GT(probe::Count(hovered, QRect(panel.x() + 70, panel.y() + 37, 60, 4),
                           [](QColor c) { return probe::Near(c, 0x68A3D7, 16); }), 150) << "no fill";

    Pointer(row0 + QPoint(156, 0));
    Click();
    EXPECT_EQ(demo.WaitFor(QStringLiteral("set ")), QStringLiteral("set 0 128 manual accepted"));

    // Drag from the left part of the track past its right end.
    Pointer(row0 + QPoint(100, 0));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_EQ(demo.WaitFor(QStringLiteral("set ")), QStringLiteral("set 0 57 manual accepted"));
    Pointer(row0 + QPoint(180, 0));
    Pointer(row0 + QPoint(262, 0));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_EQ(demo.WaitFor(QStringLiteral("set 0 255")), QStringLiteral("set 0 255 manual accepted"));
    QTest::qWait(150);
    const QImage dragged = Screenshot(QStringLiteral("settings-dragged"));
    // The knob sits at the track's right end.
    EXPECT_GT(probe::Count(dragged, QRect(panel.x() + 56 + 200 - 4, panel.y() + 34, 8, 8),
                           [](QColor c) { return c.red() > 215 && c.blue() > 215; }), 30);

    // Reset: every available property back to its default, in automatic mode.
    const QPoint reset = panel.topLeft() + QPoint(240, 19 + 160 + 20);
    Pointer(reset);
    Screenshot(QStringLiteral("settings-reset-hover"));
    Click();
    EXPECT_EQ(demo.WaitFor(QStringLiteral("set 0 ")), QStringLiteral("set 0 128 auto accepted"));

    // The camera goes away: changes are refused and the panel stays where it is.
    demo.Send("vanish");
    Pointer(row0 + QPoint(120, 0));
    Click();
    EXPECT_TRUE(demo.WaitFor(QStringLiteral("set 0 ")).endsWith(QLatin1String("manual refused")));
    demo.Send("geometry");
    EXPECT_EQ(demo.WaitFor(QStringLiteral("settings ")),
              QStringLiteral("settings %1 %2 280 234").arg(panel.x()).arg(panel.y()));
    EXPECT_EQ(demo.process.state(), QProcess::Running);
}

// What reaches the screen after a drag near the track's left end must be what a full repaint
// draws: the strip repainted for a moving knob has to hold the whole knob, old and new.
TEST_F(PopupsGuiTest, ASliderDraggedToEitherEndLeavesNothingOnTheScreen)
{
    Demo demo(QStringLiteral("settings"));
    const QRect panel = demo.Opened(QStringLiteral("settings"));
    ASSERT_FALSE(panel.isEmpty());
    const QPoint row0 = panel.topLeft() + QPoint(0, 19 + 20);
    const QPoint row1 = row0 + QPoint(150, 40);
    const auto drag = [&](int fromX, int toX) {
        Pointer(row0 + QPoint(fromX, 0));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
        Pointer(row0 + QPoint(toX, 0));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QTest::qWait(150);
    };
    // Entering a row paints it whole: the pointer leaves for the next row and comes back.
    const auto repaintWhole = [&](int x) {
        Pointer(row1);
        Pointer(row0 + QPoint(x, 0));
        QTest::qWait(150);
    };
    const QRect row(panel.x() + 10, panel.y() + 19, 260, 40);
    // To an end of the track, and the knob leaves it again; what the screen shows then is
    // compared with the row painted whole.
    struct End {
        const char* name;
        int from, to;           // the drag to the end
        const char* value;      // what the camera was set to there
        int leaveFrom, leaveTo; // the drag away from it
    };
    const End ends[] = {
        {"left", 100, 45, "set 0 0 ", 60, 80},
        {"right", 150, 262, "set 0 255 ", 250, 230},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        drag(end.from, end.to);
        EXPECT_TRUE(demo.WaitFor(QString::fromLatin1(end.value)).startsWith(QLatin1String(end.value)));
        repaintWhole(end.leaveFrom);
        drag(end.leaveFrom, end.leaveTo);
        demo.WaitFor(QStringLiteral("set 0 "));
        const QImage afterDrag = Screenshot(QStringLiteral("settings-%1-drag").arg(end.name)).copy(row);
        repaintWhole(end.leaveTo);
        const QImage whole = Screenshot(QStringLiteral("settings-%1-whole").arg(end.name)).copy(row);
        int differing = 0;
        QRect where;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (afterDrag.pixel(x, y) != whole.pixel(x, y)) {
                    ++differing;
                    where |= QRect(x + row.x() - panel.x(), y + row.y() - panel.y(), 1, 1);
                }
        EXPECT_EQ(differing, 0) << "pixels the drag left stale, at panel (" << where.x() << ", " << where.y() << ") "
                                << where.width() << " x " << where.height();
    }
}

TEST_F(PopupsGuiTest, SettingsPanelWithoutCameraShowsOnlyTheResetIcon)
{
    Demo demo(QStringLiteral("settings-none"));
    const QRect panel = demo.Opened(QStringLiteral("settings"));
    EXPECT_EQ(panel.size(), QSize(280, 114));
    Pointer(panel.topLeft() + QPoint(240, 40));
    Screenshot(QStringLiteral("settings-none"));
    Click();
    EXPECT_TRUE(demo.WaitFor(QStringLiteral("set "), 500).isEmpty());
    EXPECT_EQ(demo.process.state(), QProcess::Running);
}

TEST_F(PopupsGuiTest, AboutWindowTextsLinkAndOk)
{
    Demo demo(QStringLiteral("about"));
    const QRect about = demo.Opened(QStringLiteral("about"));
    ASSERT_EQ(about, QRect(225, 195, 420, 320));
    const QImage opened = Screenshot(QStringLiteral("about-opened"));
    const auto at = [&](int x, int y, int w, int h) { return QRect(about.x() + x, about.y() + y, w, h); };
    EXPECT_GT(probe::Count(opened, at(115, 80, 290, 20), probe::Greyish), 150) << "description";
    EXPECT_GT(probe::Count(opened, at(300, 110, 85, 20), probe::Bluish), 60) << "version";
    EXPECT_GT(probe::Count(opened, at(15, 220, 150, 20), probe::Bluish), 60) << "link";
    EXPECT_GT(probe::Count(opened, at(180, 255, 60, 40), probe::Bluish), 80) << "Ok";

    Pointer(about.topLeft() + QPoint(300, 290));
    const QImage lit = Screenshot(QStringLiteral("about-ok-hover"));
    int changed = 0;
    for (int y = 244; y < 252; ++y)
        for (int x = 20; x < 80; ++x)
            if (lit.pixel(about.x() + x, about.y() + y) != opened.pixel(about.x() + x, about.y() + y))
                ++changed;
    EXPECT_GT(changed, 200) << "no highlight band under the separator";

    Pointer(about.topLeft() + QPoint(40, 229));
    Click();
    EXPECT_EQ(demo.WaitFor(QStringLiteral("open ")), QStringLiteral("open https://vistrel.org/"));
    EXPECT_TRUE(demo.WaitFor(QStringLiteral("closed"), 300).isEmpty());

    Pointer(about.topLeft() + QPoint(200, 280));
    Click();
    EXPECT_EQ(demo.WaitFor(QStringLiteral("closed")), QStringLiteral("closed"));
    QTest::qWait(200);
    const QImage closed = Screenshot(QStringLiteral("about-closed"));
    EXPECT_GT(probe::CountNear(closed, at(100, 100, 200, 60), kMainCentre, 2), 10000);

    // Opened again at once at full opacity, closed by Escape.
    demo.Send("open");
    demo.WaitFor(QStringLiteral("about "));
    QTest::qWait(60);
    const QImage again = Screenshot(QStringLiteral("about-again"));
    EXPECT_GT(probe::Count(again, at(180, 255, 60, 40), probe::Bluish), 80);
    Pointer(about.topLeft() + QPoint(200, 150));
    KeyToWindowUnderPointer(QStringLiteral("Escape"));
    EXPECT_EQ(demo.WaitFor(QStringLiteral("closed")), QStringLiteral("closed"));
}

TEST_F(PopupsGuiTest, ADoubleClickOnTheAboutLinkOpensItOnce)
{
    Demo demo(QStringLiteral("about"));
    const QRect about = demo.Opened(QStringLiteral("about"));
    ASSERT_FALSE(about.isEmpty());
    Pointer(about.topLeft() + QPoint(40, 229));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"),
                                        QStringLiteral("2"), QStringLiteral("--delay"),
                                        QStringLiteral("60"), QStringLiteral("1")});
    EXPECT_EQ(demo.WaitFor(QStringLiteral("open ")), QStringLiteral("open https://vistrel.org/"));
    EXPECT_TRUE(demo.WaitFor(QStringLiteral("open "), 600).isEmpty()) << "opened twice";
}

// Without a compositing manager (plain Xvfb) the desktop shows around the popups' artwork,
// not a black box; a compositor that starts later gets per-pixel transparency back.
class PopupsOnBareDesktop : public PopupsGuiTest {
protected:
    static constexpr QRgb kDesktop = 0x2E8B57;

    void SetUp() override
    {
        PopupsGuiTest::SetUp();
        if (xtest::CompositorRuns())
            GTEST_SKIP() << "a compositing manager runs on this display";
        ASSERT_TRUE(xtest::SetRootColour(desktop, kDesktop));
    }

    xtest::XConnection desktop;  // keeps the server from resetting the desktop's colour

    static int Desktop(const QImage& shot, const QRect& area)
    {
        return probe::CountNear(shot, area, kDesktop, 2);
    }
    static int Black(const QImage& shot, const QRect& area)
    {
        return probe::Count(shot, area, [](QColor c) { return c.value() < 12; });
    }
};

TEST_F(PopupsOnBareDesktop, TheDesktopShowsAroundEachPopup)
{
    struct Case {
        const char* popup;
        const char* name;
        QRect clear;  // transparent pixels of the artwork, in the popup's coordinates
    } cases[] = {
        {"about", "about", QRect(0, 0, 4, 4)},          // rounded corner
        {"about", "about", QRect(417, 120, 3, 60)},     // outside the shadow on the right
        {"cameras", "menu", QRect(120, 148, 100, 6)},   // below the panel, beside the notch
        {"settings", "settings", QRect(276, 60, 4, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup);
        Demo demo(QString::fromLatin1(c.popup), {QStringLiteral("--bare")});
        const QRect popup = demo.Opened(QString::fromLatin1(c.name));
        ASSERT_FALSE(popup.isEmpty());
        const QImage shot = Screenshot(QStringLiteral("bare-%1").arg(QString::fromLatin1(c.popup)));
        const QRect area = c.clear.translated(popup.topLeft());
        EXPECT_EQ(Desktop(shot, area), area.width() * area.height());
        EXPECT_EQ(Black(shot, area), 0);
        // The artwork itself is there.
        EXPECT_GT(probe::Count(shot, QRect(popup.x() + 60, popup.y() + 40, 150, 40),
                               [](QColor c) { return c.value() > 200; }), 3000);
    }
}

TEST_F(PopupsOnBareDesktop, ACompositorStartingLaterTakesTheShapeAway)
{
    Demo demo(QStringLiteral("about"), {QStringLiteral("--bare")});
    const QRect about = demo.Opened(QStringLiteral("about"));
    ASSERT_FALSE(about.isEmpty());
    const QRect corner(about.x(), about.y(), 4, 4);
    // Screenshots until every pixel of the corner passes the check, for up to 5 s (the window
    // looks for a compositor once a second); how many passed in the last one.
    const auto cornerUntil = [&](const char* name, int (*count)(const QImage&, const QRect&)) {
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        while ((n = count(Screenshot(QString::fromLatin1(name)), corner)) < 16 &&
               clock.elapsed() < 5000)
            QTest::qWait(250);
        return n;
    };
    ASSERT_EQ(cornerUntil("bare-about-shaped", Desktop), 16);
    {
        // This stand-in composites nothing: once the window believes it, its transparent
        // corner shows black, which is how the shape's end is seen.
        xtest::FakeCompositor compositor;
        ASSERT_TRUE(compositor.Owns());
        EXPECT_EQ(cornerUntil("bare-about-composited", Black), 16)
            << "the window kept its shape with a compositor running";
    }
    EXPECT_EQ(cornerUntil("bare-about-shaped-again", Desktop), 16)
        << "no shape after the compositor stopped";
}

}  // namespace
