// The list menu: self-sizing, row geometry, hover and click, selection, clearing, drawing.
#include "PixelProbe.h"

#include "popups/CBottomMenu.h"
#include "popups/PopupText.h"
#include "skin/DrawingPrimitives.h"

#include <QApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// A menu created hidden as the main window creates it, filled with n plain entries.
class BottomMenuTest : public ::testing::Test {
protected:
    void SetUp() override { menu.Create(CBottomMenu::kTemplateId, nullptr); }

    void Fill(int n)
    {
        for (int i = 0; i < n; ++i)
            menu.AddItem(nullptr, QStringLiteral("Камера %1").arg(i + 1));
    }

    // Opens the menu as the main window does: placed at 250 x 160, then shown.
    void Open(QPoint at = QPoint(300, 300))
    {
        menu.setGeometry(QRect(at, CBottomMenu::kOpeningSize));
        menu.show();
    }

    QImage Compose()
    {
        menu.UpdateLayered();
        return menu.BackBuffer();
    }

    // A point in the middle of an entry, away from its text.
    static QPoint InRow(int row) { return QPoint(250, 6 + 40 * row + 20); }

    CBottomMenu menu;
};

TEST_F(BottomMenuTest, SizesItselfForItsEntriesWithoutMoving)
{
    struct Case { int entries; QSize size; };
    for (const Case c : {Case{0, {280, 76}}, Case{1, {280, 76}}, Case{3, {280, 156}},
                         Case{9, {280, 396}}}) {
        SCOPED_TRACE(c.entries);
        menu.ClearItems();
        Fill(c.entries);
        Open(QPoint(320, 100));
        EXPECT_EQ(menu.size(), c.size);
        EXPECT_EQ(menu.pos(), QPoint(320, 100));
        EXPECT_EQ(menu.rowCount, c.entries);
        EXPECT_TRUE(menu.panelShown);
        EXPECT_EQ(menu.hoverRow, -1);
        menu.ClosePanel();
    }
}

TEST_F(BottomMenuTest, StandsJustAboveItsButton)
{
    // Button (460, 456)-(492, 488) of a main window at (100, 100), three entries.
    Fill(3);
    const QPoint at = CBottomMenu::OpeningPosition(QPoint(100, 100), 460, 488, menu.rowCount);
    EXPECT_EQ(at, QPoint(544, 408));
    // The same with the main window at (40, 40), where the menu fits the test's screen.
    menu.OpenAbove(QPoint(40, 40), 460, 488);
    EXPECT_EQ(menu.geometry(), QRect(484, 348, 280, 156));
    EXPECT_EQ(menu.geometry().bottom() + 1, 40 + 488 - 24);
}

// Beside a main window at the screen's right or bottom edge the menu would run off the
// screen and cut its names: it is moved back inside, as little as needed.
TEST_F(BottomMenuTest, OpensInsideTheScreenNearItsEdges)
{
    Fill(3);
    const QRect available = menu.screen()->availableGeometry();
    struct Case { const char* name; QPoint mainTopLeft; };
    const Case cases[] = {
        {"right edge", QPoint(available.right() - 500, 40)},
        {"bottom edge", QPoint(40, available.bottom() - 300)},
        {"bottom-right corner", QPoint(available.right() - 480, available.bottom() - 250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint usual = CBottomMenu::OpeningPosition(c.mainTopLeft, 460, 488, 3);
        menu.OpenAbove(c.mainTopLeft, 460, 488);
        const QRect placed = menu.geometry();
        EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_EQ(placed.size(), QSize(280, 156));
        // Moved only along the axes it stuck out on, and only as far as it did.
        if (usual.x() + 280 <= available.right() + 1)
            EXPECT_EQ(placed.x(), usual.x());
        else
            EXPECT_EQ(placed.right(), available.right());
        if (usual.y() + 156 <= available.bottom() + 1)
            EXPECT_EQ(placed.y(), usual.y());
        else
            EXPECT_EQ(placed.bottom(), available.bottom());
        menu.ClosePanel();
    }
}

TEST_F(BottomMenuTest, PointerFindsTheEntryUnderIt)
{
    struct Case { QPoint point; int rowCount; int row; };
    const Case cases[] = {
        {{20, 6}, 3, 0},     {{20, 5}, 3, -1},    {{20, 45}, 3, 0},  {{20, 46}, 3, 1},
        {{20, 125}, 3, 2},   {{20, 126}, 3, -1},  // the margin below the last entry
        {{20, 166}, 3, -1},  {{10, 50}, 3, 1},    {{9, 50}, 3, -1},  {{265, 50}, 3, 1},
        {{266, 50}, 3, -1},  {{100, 20}, 0, -1},  {{100, 6}, 1, 0},  {{100, 365}, 9, 8},
        {{100, 366}, 9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y() << " of " << c.rowCount);
        EXPECT_EQ(CBottomMenu::RowAt(c.point, c.rowCount), c.row);
    }
}

TEST_F(BottomMenuTest, ClickOnAnotherEntrySelectsItAndCloses)
{
    Fill(3);
    menu.selectedItem = 0;
    Open();
    menu.OnMouseMove(Qt::NoButton, InRow(2));
    EXPECT_EQ(menu.hoverRow, 2);
    menu.OnLButtonDown(InRow(2));
    EXPECT_EQ(menu.selectedItem, 2);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(menu.panelShown);
    EXPECT_EQ(menu.hoverRow, -1);
    // The next opening fades in again.
    EXPECT_EQ(menu.m_nAlpha, 0);
    EXPECT_FALSE(menu.m_bFadeStarted);
}

TEST_F(BottomMenuTest, ClickOnTheSelectedEntryOrOutsideKeepsItOpen)
{
    Fill(3);
    menu.selectedItem = 1;
    Open();
    for (const QPoint p : {InRow(1), QPoint(250, 140), QPoint(5, 30)}) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        menu.OnMouseMove(Qt::NoButton, p);
        menu.OnLButtonDown(p);
        EXPECT_EQ(menu.selectedItem, 1);
        EXPECT_TRUE(menu.isVisible());
        EXPECT_TRUE(menu.panelShown);
    }
}

TEST_F(BottomMenuTest, ClearItemsForgetsEverything)
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    menu.AddItem(&icon, QStringLiteral("640 x 480 (4:3), VGA"));
    menu.AddItem(nullptr, QStringLiteral("1280 x 720 (16:9), 720p"));
    menu.selectedItem = 1;
    Open();
    menu.OnMouseMove(Qt::NoButton, InRow(0));
    ASSERT_EQ(menu.hoverRow, 0);
    ASSERT_TRUE(menu.hasIcons);

    menu.ClearItems();
    EXPECT_TRUE(menu.itemIcons.empty());
    EXPECT_TRUE(menu.itemTexts.isEmpty());
    EXPECT_FALSE(menu.hasIcons);
    EXPECT_EQ(menu.rowCount, 0);
    EXPECT_EQ(menu.hoverRow, -1);
    EXPECT_EQ(menu.selectedItem, -1);
    Compose();  // paints an empty list without touching the freed entries
}

TEST_F(BottomMenuTest, EmptyMenuReactsToNothing)
{
    Open();
    EXPECT_EQ(menu.size(), QSize(280, 76));
    for (const QPoint p : {QPoint(100, 6), QPoint(100, 30), QPoint(100, 46), QPoint(20, 70)}) {
        menu.OnMouseMove(Qt::NoButton, p);
        EXPECT_EQ(menu.hoverRow, -1);
        menu.OnLButtonDown(p);
        EXPECT_EQ(menu.selectedItem, -1);
        EXPECT_TRUE(menu.isVisible());
    }
    Compose();
}

TEST_F(BottomMenuTest, SelectionOutOfRangeMarksNothingAndStaysHarmless)
{
    Fill(3);
    Open();
    const QImage unmarked = Compose();
    for (const int bad : {3, 7, -2, 1000000}) {
        SCOPED_TRACE(bad);
        menu.selectedItem = bad;
        EXPECT_EQ(Compose(), unmarked);
    }
    // A click still selects a real entry.
    menu.selectedItem = 7;
    menu.OnMouseMove(Qt::NoButton, InRow(1));
    menu.OnLButtonDown(InRow(1));
    EXPECT_EQ(menu.selectedItem, 1);
}

TEST_F(BottomMenuTest, SelectedAndHoveredEntriesBothGetABox)
{
    Fill(3);
    menu.selectedItem = 0;
    Open();
    menu.OnMouseMove(Qt::NoButton, InRow(2));
    const QImage image = Compose();
    // Inside each box, right of the text: the box's light grey fill.
    const auto boxFill = [&](int row) {
        return probe::CountNear(image, QRect(240, 6 + 40 * row + 12, 20, 16), 0xE9E9E9, 3);
    };
    EXPECT_GT(boxFill(0), 250);  // selected
    EXPECT_GT(boxFill(2), 250);  // hovered
    EXPECT_EQ(boxFill(1), 0);    // neither
    // The selected entry's text is bold: more blue ink than the same text drawn regular.
    menu.selectedItem = -1;
    menu.OnMouseMove(Qt::NoButton, InRow(0));
    const QImage regular = Compose();
    const QRect text0(16, 16, 200, 20);
    EXPECT_GT(probe::Count(image, text0, probe::Bluish), probe::Count(regular, text0, probe::Bluish));
}

TEST_F(BottomMenuTest, OneIconMovesEveryTextToTheIconColumn)
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(200, 30, 30));
    const QRect textStartNoIcons(16, 56, 30, 20);   // row 1, where texts start without icons
    const QRect iconColumnRow1(16, 50, 32, 32);

    Fill(2);
    Open();
    QImage image = Compose();
    EXPECT_GT(probe::Count(image, textStartNoIcons, probe::Bluish), 10);

    menu.ClosePanel();
    menu.ClearItems();
    menu.AddItem(&icon, QStringLiteral("Без звука"));
    menu.AddItem(nullptr, QStringLiteral("Микрофон"));
    icon.fill(Qt::green);  // the menu keeps its own copy
    Open();
    image = Compose();
    EXPECT_TRUE(menu.hasIcons);
    // Row 1 has no icon, yet its text now starts at 56.
    EXPECT_EQ(probe::Count(image, iconColumnRow1, probe::Bluish), 0);
    EXPECT_GT(probe::Count(image, QRect(56, 56, 40, 20), probe::Bluish), 10);
    // Row 0's icon, unscaled at (16, 10), in the colour it had when it was added.
    EXPECT_GT(probe::CountNear(image, QRect(16, 10, 32, 32), 0xC81E1E, 3), 1000);
}

TEST_F(BottomMenuTest, LongTextsEndInAnEllipsisInsideThePanel)
{
    const QString longName = QStringLiteral("Внешняя USB-камера высокой чёткости с очень длинным "
                                            "названием устройства, которое не помещается");
    menu.AddItem(nullptr, longName);
    menu.AddItem(nullptr, longName);
    menu.AddItem(nullptr, longName);
    menu.selectedItem = 0;
    Open();
    menu.OnMouseMove(Qt::NoButton, InRow(1));
    const QImage image = Compose();
    // Selected (bold), hovered and plain rows alike stop before the panel's right border.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const int y = 16 + 40 * row;
        EXPECT_GT(probe::Count(image, QRect(16, y, 240, 20), probe::Bluish), 100);
        EXPECT_EQ(probe::Count(image, QRect(268, y - 2, 12, 24), probe::Bluish), 0);
    }
    // Each cut text ends in an ellipsis: its last columns hold only dots, a few pixels high,
    // where a letter cut in half would stand as high as the letters before it.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect line(16, 16 + 40 * row, 250, 20);
        const auto inkRows = [&](int left, int right) {
            int top = INT_MAX, bottom = -1;
            for (int y = line.top(); y <= line.bottom(); ++y)
                for (int x = left; x <= right; ++x)
                    if (probe::Bluish(probe::At(image, x, y))) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return bottom < 0 ? 0 : bottom - top + 1;
        };
        int right = line.right();
        while (right > line.left() && inkRows(right, right) <= 0)
            --right;
        ASSERT_GT(right, line.left() + 100);
        EXPECT_LE(inkRows(right - 6, right), 4) << "the text ends in a letter, not in dots";
        EXPECT_GE(inkRows(right - 60, right - 20), 8);
    }
}

TEST_F(BottomMenuTest, EveryOpeningFadesIn)
{
    Fill(2);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        Open();
        EXPECT_TRUE(menu.m_bFadeStarted);
        EXPECT_LT(menu.m_nAlpha, 255);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu.m_nAlpha == 255; }, 2000));
        menu.ClosePanel();
        EXPECT_EQ(menu.m_nAlpha, 0);
    }
}

TEST_F(BottomMenuTest, EscapeEnterAndCloseHideWithoutDestroying)
{
    Fill(2);
    menu.selectedItem = 1;
    const auto escape = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&menu, &key);
    };
    const auto enter = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&menu, &key);
    };
    const auto close = [&] { menu.close(); };
    for (const auto& closing : {std::function<void()>(escape), std::function<void()>(enter),
                                std::function<void()>(close)}) {
        Open();
        closing();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_FALSE(menu.panelShown);
        EXPECT_EQ(menu.selectedItem, 1);
        EXPECT_EQ(menu.rowCount, 2);  // entries survive closing
    }
}

}  // namespace
