// The popups on a real X server: the demo shows each one over a stand-in main window, xdotool
// moves and clicks the pointer as a person would, and screenshots of the root window are
// checked where it matters (highlight under the pointer, selection mark, texts, slider). The
// demo is started and followed as the program is: through the events it tells tests.
#include "tests/common/PointerMoves.h"
#include "tests/common/ProgramEvents.h"
#include "tests/common/RunTool.h"
#include "tests/common/FakeCompositor.h"
#include "tests/common/WaitUntil.h"
#include "PixelProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// Moves the pointer and returns once the X server has it there.
void MovePointer(QPoint at)
{
    pointer::MoveTo(at);
}

void Click()
{
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

// Focuses the window under the pointer (there is no window manager to do it) and, once it has
// the focus, types a key.
void KeyToWindowUnderPointer(const QString& key)
{
    const QString window =
        QString::fromUtf8(RunTool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}))
            .section(QStringLiteral("window:"), 1)
            .trimmed();
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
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

// Accepts the demo's "set" events for property `id` (and `value`, when given).
std::function<bool(const QJsonObject&)> SetOf(int id, std::optional<int> value = std::nullopt)
{
    return [id, value](const QJsonObject& e) {
        return e.value("id").toInt(-1) == id && (!value || e.value("value").toInt() == *value);
    };
}

// A "set" event as one line, "ID VALUE manual|auto accepted|refused"; empty for none.
QString SetLine(const QJsonObject& e)
{
    if (e.isEmpty())
        return QString();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(e.value("id").toInt())
        .arg(e.value("value").toInt())
        .arg(e.value("mode").toString())
        .arg(e.value("accepted").toBool() ? "accepted" : "refused");
}

QRect RectOf(const QJsonObject& e)
{
    return QRect(e.value("x").toInt(), e.value("y").toInt(), e.value("width").toInt(), e.value("height").toInt());
}

// One run of the demo with one popup, started as the GUI tests start the program; follows the
// events it tells.
class Demo {
public:
    explicit Demo(const QString& popup, const QStringList& options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window = LaunchProgram(process, QStringLiteral(VISTREL_POPUPDEMO), env, events, QStringList{popup} + options);
        if (window.isEmpty())
            ADD_FAILURE() << "the " << popup.toStdString() << " popup did not come on screen";
    }
    ~Demo()
    {
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "the demo's events:\n");
            for (const QJsonObject& e : events.All())
                std::fprintf(stderr, "  %s\n", QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
        }
        if (process.state() != QProcess::NotRunning) {
            process.write("quit\n");
            if (!process.waitForFinished(2000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }

    // The next event `name` that `match` accepts, after the last one of that name taken before;
    // empty when none came within `timeoutMs`.
    QJsonObject Next(const QString& name, int timeoutMs = kGenerousWaitMs,
                     const std::function<bool(const QJsonObject&)>& match = {})
    {
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            const std::vector<QJsonObject>& all = events.All();
            for (size_t i = taken[name]; i < all.size(); ++i) {
                if (all[i].value("event").toString() == name && (!match || match(all[i]))) {
                    found = all[i];
                    taken[name] = i + 1;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }

    // The geometry of the popup `name` once it is on screen at full opacity.
    QRect Opened(const QString& name)
    {
        const QJsonObject opened =
            Next(QStringLiteral("opened"), kGenerousWaitMs, [&](const QJsonObject& e) { return e.value("popup") == name; });
        EXPECT_FALSE(opened.isEmpty()) << "the " << name.toStdString() << " did not open";
        return opened.isEmpty() ? QRect() : RectOf(opened);
    }

    void Send(const char* command)
    {
        process.write(command);
        process.write("\n");
        process.waitForBytesWritten(1000);
    }

    // Returns once the demo has handled every X event so far and the screen shows what they
    // asked for.
    void Sync()
    {
        Send("sync");
        EXPECT_FALSE(Next(QStringLiteral("synced")).isEmpty()) << "the demo did not answer";
    }

    // Moves the pointer and returns once the popup has seen it and painted what it asks for.
    void Pointer(QPoint at)
    {
        MovePointer(at);
        Sync();
    }

    QTemporaryDir dir;
    ProgramEvents events{dir.filePath("events")};
    QProcess process;
    QString window;

private:
    std::map<QString, size_t> taken;  // per event name: how many events were looked past
};

class PopupsGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_FAIL() << "needs an X server (run under xvfb-run)";
        // Park the pointer away from every popup. No wait: the demo starts after it, and an X
        // server left without clients resets and puts the pointer in the screen's middle, which
        // is away from the popups too.
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1500"), QStringLiteral("900")});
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

    demo.Pointer(menu.topLeft() + QPoint(150, 6 + 80 + 20));
    const QImage hovered = Screenshot(QStringLiteral("menu-hover"));
    EXPECT_GT(boxFill(hovered, 2), 1000) << "no highlight under the pointer";
    EXPECT_GT(boxFill(hovered, 0), 1000) << "the selection mark went away";

    Click();
    EXPECT_EQ(demo.Next(QStringLiteral("closed")).value("selected").toInt(-1), 2);
    demo.Sync();  // the stand-in has painted where the menu was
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
    demo.Pointer(menu.topLeft() + QPoint(150, 66));
    Click();
    EXPECT_TRUE(demo.Next(QStringLiteral("closed"), 500).isEmpty());  // a closing would show within 500 ms
    KeyToWindowUnderPointer(QStringLiteral("Escape"));
    EXPECT_EQ(demo.Next(QStringLiteral("closed")).value("selected").toInt(-1), 1);
}

TEST_F(PopupsGuiTest, ResolutionMenuAndEmptyMenu)
{
    {
        Demo demo(QStringLiteral("resolutions"));
        const QRect menu = demo.Opened(QStringLiteral("menu"));
        EXPECT_EQ(menu.size(), QSize(280, 196));
        EXPECT_EQ(menu.bottom() + 1, kMain.y() + 488 - 24);
        demo.Pointer(menu.topLeft() + QPoint(150, 6 + 120 + 20));
        Screenshot(QStringLiteral("menu-resolutions"));
        Click();
        EXPECT_EQ(demo.Next(QStringLiteral("closed")).value("selected").toInt(-1), 3);
    }
    {
        Demo demo(QStringLiteral("empty-menu"));
        const QRect menu = demo.Opened(QStringLiteral("menu"));
        EXPECT_EQ(menu.size(), QSize(280, 76));
        demo.Pointer(menu.topLeft() + QPoint(150, 30));
        Click();
        EXPECT_TRUE(demo.Next(QStringLiteral("closed"), 500).isEmpty());  // a closing would show within 500 ms
        demo.Sync();  // the click is handled and painted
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
    demo.Pointer(row0 + QPoint(150, 0));
    const QImage hovered = Screenshot(QStringLiteral("settings-hover"));
    // The row's label has become a slider: track right of the middle, fill to 128 of 255.
    EXPECT_GT(probe::CountNear(hovered, QRect(panel.x() + 236, panel.y() + 22, 20, 8), 0xE9E9E9, 3),
              100) << "no highlight under the pointer";
    EXPECT_GT(probe::Count(hovered, QRect(panel.x() + 200, panel.y() + 36, 40, 5),
                           [](QColor c) { return probe::Near(c, 0xB5BDCC, 24); }), 60) << "no track";
    EXPECT_GT(probe::Count(hovered, QRect(panel.x() + 70, panel.y() + 37, 60, 4),
                           [](QColor c) { return probe::Near(c, 0x68A3D7, 16); }), 150) << "no fill";

    demo.Pointer(row0 + QPoint(156, 0));
    Click();
    EXPECT_EQ(SetLine(demo.Next(QStringLiteral("set"))), QStringLiteral("0 128 manual accepted"));

    // Drag from the left part of the track past its right end.
    demo.Pointer(row0 + QPoint(100, 0));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_EQ(SetLine(demo.Next(QStringLiteral("set"))), QStringLiteral("0 57 manual accepted"));
    demo.Pointer(row0 + QPoint(180, 0));
    demo.Pointer(row0 + QPoint(262, 0));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_EQ(SetLine(demo.Next(QStringLiteral("set"), kGenerousWaitMs, SetOf(0, 255))),
              QStringLiteral("0 255 manual accepted"));
    demo.Sync();  // the release is handled and painted
    const QImage dragged = Screenshot(QStringLiteral("settings-dragged"));
    // The knob sits at the track's right end.
    EXPECT_GT(probe::Count(dragged, QRect(panel.x() + 56 + 200 - 4, panel.y() + 34, 8, 8),
                           [](QColor c) { return c.red() > 215 && c.blue() > 215; }), 30);

    // Reset: every available property back to its default, in automatic mode.
    const QPoint reset = panel.topLeft() + QPoint(240, 19 + 160 + 20);
    demo.Pointer(reset);
    Screenshot(QStringLiteral("settings-reset-hover"));
    Click();
    EXPECT_EQ(SetLine(demo.Next(QStringLiteral("set"), kGenerousWaitMs, SetOf(0))), QStringLiteral("0 128 auto accepted"));

    // The camera goes away: changes are refused and the panel stays where it is.
    demo.Send("vanish");
    demo.Pointer(row0 + QPoint(120, 0));
    Click();
    EXPECT_TRUE(SetLine(demo.Next(QStringLiteral("set"), kGenerousWaitMs, SetOf(0))).endsWith(QLatin1String("manual refused")));
    demo.Send("geometry");
    EXPECT_EQ(RectOf(demo.Next(QStringLiteral("geometry"))), QRect(panel.x(), panel.y(), 280, 234));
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
        demo.Pointer(row0 + QPoint(fromX, 0));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
        demo.Pointer(row0 + QPoint(toX, 0));
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        demo.Sync();  // the release is handled and painted
    };
    // Entering a row paints it whole: the pointer leaves for the next row and comes back.
    const auto repaintWhole = [&](int x) {
        demo.Pointer(row1);
        demo.Pointer(row0 + QPoint(x, 0));
    };
    const QRect row(panel.x() + 10, panel.y() + 19, 260, 40);
    // To an end of the track, and the knob leaves it again; what the screen shows then is
    // compared with the row painted whole.
    struct End {
        const char* name;
        int from, to;           // the drag to the end
        int value;              // what the camera was set to there
        int leaveFrom, leaveTo; // the drag away from it
    };
    const End ends[] = {
        {"left", 100, 45, 0, 60, 80},
        {"right", 150, 262, 255, 250, 230},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        drag(end.from, end.to);
        EXPECT_FALSE(demo.Next(QStringLiteral("set"), kGenerousWaitMs, SetOf(0, end.value)).isEmpty());
        repaintWhole(end.leaveFrom);
        drag(end.leaveFrom, end.leaveTo);
        demo.Next(QStringLiteral("set"), kGenerousWaitMs, SetOf(0));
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
    demo.Pointer(panel.topLeft() + QPoint(240, 40));
    Screenshot(QStringLiteral("settings-none"));
    Click();
    EXPECT_TRUE(demo.Next(QStringLiteral("set"), 500).isEmpty());  // a change would show within 500 ms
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

    demo.Pointer(about.topLeft() + QPoint(300, 290));
    const QImage lit = Screenshot(QStringLiteral("about-ok-hover"));
    int changed = 0;
    for (int y = 244; y < 252; ++y)
        for (int x = 20; x < 80; ++x)
            if (lit.pixel(about.x() + x, about.y() + y) != opened.pixel(about.x() + x, about.y() + y))
                ++changed;
    EXPECT_GT(changed, 200) << "no highlight band under the separator";

    demo.Pointer(about.topLeft() + QPoint(40, 229));
    Click();
    EXPECT_EQ(demo.Next(QStringLiteral("link")).value("url").toString(), QStringLiteral("https://vistrel.org/"));
    EXPECT_TRUE(demo.Next(QStringLiteral("closed"), 300).isEmpty());  // a closing would show within 300 ms

    demo.Pointer(about.topLeft() + QPoint(200, 280));
    Click();
    EXPECT_FALSE(demo.Next(QStringLiteral("closed")).isEmpty());
    demo.Sync();  // the stand-in has painted where the About window was
    const QImage closed = Screenshot(QStringLiteral("about-closed"));
    EXPECT_GT(probe::CountNear(closed, at(100, 100, 200, 60), kMainCentre, 2), 10000);

    // Opened again at once at full opacity, closed by Escape.
    demo.Send("open");
    const QJsonObject again = demo.Next(QStringLiteral("opened"));
    EXPECT_EQ(RectOf(again), about);
    EXPECT_EQ(again.value("alpha_at_open").toInt(), 255) << "the About window faded in again";
    const QImage againShot = Screenshot(QStringLiteral("about-again"));
    EXPECT_GT(probe::Count(againShot, at(180, 255, 60, 40), probe::Bluish), 80);
    demo.Pointer(about.topLeft() + QPoint(200, 150));
    KeyToWindowUnderPointer(QStringLiteral("Escape"));
    EXPECT_FALSE(demo.Next(QStringLiteral("closed")).isEmpty());
}

TEST_F(PopupsGuiTest, ADoubleClickOnTheAboutLinkOpensItOnce)
{
    Demo demo(QStringLiteral("about"));
    const QRect about = demo.Opened(QStringLiteral("about"));
    ASSERT_FALSE(about.isEmpty());
    demo.Pointer(about.topLeft() + QPoint(40, 229));
    RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"),
                                        QStringLiteral("2"), QStringLiteral("--delay"),
                                        QStringLiteral("60"), QStringLiteral("1")});
    EXPECT_EQ(demo.Next(QStringLiteral("link")).value("url").toString(), QStringLiteral("https://vistrel.org/"));
    EXPECT_TRUE(demo.Next(QStringLiteral("link"), 600).isEmpty()) << "opened twice";  // a second would show within 600 ms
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
            QTest::qWait(250);  // the pace of the screenshots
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
