// The picture-settings panel: rows from the camera's properties, the slider under the pointer,
// clicks and drags sent to the camera, reset, and a camera that goes away.
#include "PixelProbe.h"

#include "capture/core/PictureProperties.h"
#include "popups/CMenuDlg.h"
#include "capture/core/FakeMediaBackend.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using Id = FakeMediaControls::Id;

// Slot of a property id in the device record's table.
int SlotOf(int id)
{
    for (size_t slot = 0; slot < kPictureSlots.size(); ++slot)
        if (kPictureSlots[slot].id == id)
            return int(slot);
    return -1;
}

class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.Create(CMenuDlg::kTemplateId, nullptr);
        camera.friendlyName = QStringLiteral("Камера");
        camera.pictureAmp = controls;
    }

    // The camera offers these properties, each 0 … 1000 in steps of 1, default and value 500.
    void Offer(std::initializer_list<int> ids)
    {
        for (const int id : ids)
            controls->Add(id, 0, 1000, 1, 500, 500);
        Attach();
    }

    void Attach()
    {
        ReadPictureProperties(camera);
        panel.pictureDevice = &camera;
    }

    void Open()
    {
        panel.setGeometry(QRect(kOpenedAt, CMenuDlg::kOpeningSize));
        panel.show();
    }

    // Middle of a row, over the slider.
    static QPoint InRow(int row, int x = 150) { return QPoint(x, 19 + 40 * row + 20); }

    void Hover(int row, int x = 150) { panel.OnMouseMove(Qt::NoButton, InRow(row, x)); }

    int32_t Value(int id) const { return camera.properties[SlotOf(id)].value; }

    // Puts a property back to a value on both sides, as if the camera had just been read.
    void Reset(int id, int32_t value)
    {
        controls->controls[id].value = value;
        camera.properties[SlotOf(id)].value = value;
        controls->setCalls.clear();
    }

    QImage Compose()
    {
        panel.UpdateLayered();
        return panel.BackBuffer();
    }

    static constexpr QPoint kOpenedAt{200, 150};
    std::shared_ptr<FakeMediaControls> controls = std::make_shared<FakeMediaControls>();
    CaptureDevice camera;
    CMenuDlg panel;
};

TEST_F(SettingsPanelTest, RowsFollowTheCamerasAvailableProperties)
{
    struct Case {
        std::vector<int> ids;
        std::vector<QString> labels;
    };
    const Case cases[] = {
        {{Id::Contrast, Id::Gamma}, {"Контрастность", "Гамма"}},
        {{Id::Gain, Id::WhiteBalance, Id::Hue, Id::Gamma, Id::Sharpness, Id::Saturation,
          Id::Contrast, Id::Brightness},
         {"Яркость", "Контрастность", "Насыщенность", "Резкость", "Гамма", "Баланс белого"}},
        {{Id::Hue, Id::Gain, Id::BacklightCompensation, Id::ColorEnable}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.size());
        controls->controls.clear();
        for (const int id : c.ids)
            controls->Add(id, 0, 100, 1, 50, 50);
        Attach();
        Open();
        const int rows = int(c.labels.size());
        ASSERT_EQ(panel.rowCount, rows);
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(panel.rowLabels[i], c.labels[i]);
        EXPECT_EQ(panel.size(), QSize(280, rows ? 40 * rows + 74 : 114));
        EXPECT_EQ(panel.pos(), kOpenedAt);
        EXPECT_TRUE(panel.panelShown);
        panel.ClosePanel();
        EXPECT_EQ(panel.rowCount, 0);
        EXPECT_FALSE(panel.panelShown);
    }
    // Contrast and gamma: the reset icon sits at (232, 102).
    EXPECT_EQ(CMenuDlg::ResetIconPosition(2), QPoint(232, 102));
}

TEST_F(SettingsPanelTest, PointerFindsPropertyRowsAndTheResetIcon)
{
    struct Case { QPoint point; int row; };
    // Two property rows: rows 0 and 1, the reset row 2 (y 99 … 138) only near its icon.
    const Case cases[] = {
        {{100, 18}, -1}, {{100, 19}, 0},  {{100, 58}, 0},   {{100, 59}, 1},  {{10, 70}, 1},
        {{9, 70}, -1},   {{265, 70}, 1},  {{266, 70}, -1},  {{100, 110}, -1}, {{212, 110}, -1},
        {{213, 110}, 2}, {{265, 110}, 2}, {{240, 138}, 2},  {{240, 139}, -1}, {{240, 145}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(CMenuDlg::RowAt(c.point, 2), c.row);
    }
}

TEST_F(SettingsPanelTest, ClickSetsTheValueUnderThePointer)
{
    Offer({Id::Brightness});
    Open();
    struct Case { int x; int32_t value; };  // value −1: nothing is sent
    const Case cases[] = {{50, -1}, {51, 0}, {55, 0}, {56, 0}, {57, 5}, {156, 500},
                          {255, 995}, {256, -1}, {265, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Reset(Id::Brightness, 321);
        panel.hoverRow = -1;
        Hover(0, c.x);
        ASSERT_EQ(panel.hoverRow, 0);
        panel.OnLButtonDown(InRow(0, c.x));
        if (c.value < 0) {
            EXPECT_TRUE(controls->setCalls.empty());
            EXPECT_EQ(Value(Id::Brightness), 321);
        } else {
            ASSERT_EQ(controls->setCalls.size(), 1u);
            EXPECT_EQ(controls->setCalls[0].flags, PictureControls::FlagsManual);
            EXPECT_EQ(Value(Id::Brightness), c.value);
            EXPECT_EQ(controls->controls[Id::Brightness].value, c.value);
            EXPECT_EQ(panel.sliderCache.value, c.value);
        }
        EXPECT_TRUE(panel.isVisible());  // the panel stays open after a change
    }
}

TEST_F(SettingsPanelTest, SliderMappingFollowsTheRangeAndStep)
{
    struct Case { int32_t minimum, maximum, step; int position; int32_t value; };
    const Case cases[] = {
        {0, 255, 1, 100, 128},      // q = 127, remainder 100 > step: one step more
        {0, 1000, 1, 1, 5},         // remainder 0
        {-50, 50, 1, 3, -48},       // t = 300: q = 1, remainder 100 > 1
        {0, 255, 1, 0, 0},          {0, 255, 1, 199, 254},
        {10, 10, 1, 120, 10},       // a single value: every position gives it
        {-1000000000, 1000000000, 1, 100, 0},  // a range near the 32-bit limits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " @" << c.position);
        controls->controls.clear();
        controls->Add(Id::Contrast, c.minimum, c.maximum, c.step, c.minimum, c.minimum);
        Attach();
        Open();
        Hover(0);
        ASSERT_EQ(panel.hoverRow, 0);
        panel.OnLButtonDown(InRow(0, 56 + c.position));
        EXPECT_EQ(panel.sliderCache.value, c.value);
        EXPECT_EQ(Value(Id::Contrast), c.value);
        panel.ClosePanel();
    }
}

TEST_F(SettingsPanelTest, DragReachesBothEndsAndStaysInItsRow)
{
    Offer({Id::Brightness, Id::Contrast});
    Open();
    Hover(0);
    const auto drag = [&](QPoint p) { panel.OnMouseMove(Qt::LeftButton, p); };

    drag(InRow(0, 30));  // left of the track: the minimum
    EXPECT_EQ(Value(Id::Brightness), 0);
    drag(InRow(0, 260));  // past the track's right end: the maximum
    EXPECT_EQ(Value(Id::Brightness), 1000);
    drag(InRow(0, 156));
    EXPECT_EQ(Value(Id::Brightness), 500);

    // Beyond the rows' right bound: no row, no change.
    controls->setCalls.clear();
    drag(InRow(0, 300));
    EXPECT_EQ(panel.hoverRow, -1);
    EXPECT_TRUE(controls->setCalls.empty());
    // Coming back resumes only after a further movement within the row.
    drag(InRow(0, 100));
    EXPECT_TRUE(controls->setCalls.empty());
    drag(InRow(0, 106));
    EXPECT_EQ(Value(Id::Brightness), 250);

    // Leaving the row vertically changes neither row's value.
    controls->setCalls.clear();
    drag(InRow(1, 200));
    EXPECT_EQ(panel.hoverRow, 1);
    EXPECT_TRUE(controls->setCalls.empty());
    EXPECT_EQ(Value(Id::Contrast), 500);
    EXPECT_EQ(Value(Id::Brightness), 250);
}

TEST_F(SettingsPanelTest, PressLeftOfTheTrackDoesNothingWhileADragThereSetsTheMinimum)
{
    Offer({Id::Gamma});
    Open();
    Hover(0, 30);
    panel.OnLButtonDown(InRow(0, 30));
    EXPECT_TRUE(controls->setCalls.empty());
    panel.OnMouseMove(Qt::LeftButton, InRow(0, 31));
    EXPECT_EQ(Value(Id::Gamma), 0);
}

// A panel that opens under a pointer that does not move gets no motion before the first press:
// the press acts on the row under it, a slider or the reset icon.
TEST_F(SettingsPanelTest, APressWithNoMoveBeforeItActsOnTheRowUnderIt)
{
    // A press as the window system delivers it, with no motion before it.
    const auto press = [&](QPoint point) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(point), panel.mapToGlobal(QPointF(point)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &event);
    };
    Offer({Id::Brightness, Id::Contrast});
    Open();
    ASSERT_EQ(panel.hoverRow, -1);
    press(InRow(1, 156));
    ASSERT_EQ(controls->setCalls.size(), 1u);
    EXPECT_EQ(controls->setCalls[0].id, int(Id::Contrast));
    EXPECT_EQ(Value(Id::Contrast), 500);

    panel.ClosePanel();
    Open();
    controls->setCalls.clear();
    press(QPoint(240, 19 + 40 * 2 + 20));   // the reset icon below two rows
    EXPECT_EQ(controls->setCalls.size(), 2u);
}

TEST_F(SettingsPanelTest, ResetReturnsEveryPropertyToItsDefault)
{
    Offer({Id::Brightness, Id::Contrast, Id::Hue});
    Open();
    Hover(1);
    panel.OnLButtonDown(InRow(1, 60));
    ASSERT_EQ(Value(Id::Contrast), 20);
    controls->setCalls.clear();

    const QPoint resetIcon(240, 19 + 40 * 2 + 20);
    panel.OnMouseMove(Qt::NoButton, resetIcon);
    ASSERT_EQ(panel.hoverRow, panel.rowCount);
    panel.OnLButtonDown(resetIcon);
    EXPECT_EQ(controls->setCalls.size(), 3u);  // hue too, though it has no row
    for (const auto& call : controls->setCalls) {
        EXPECT_EQ(call.flags, PictureControls::FlagsAuto);
        EXPECT_EQ(call.value, 500);
    }
    EXPECT_EQ(Value(Id::Contrast), 500);
    EXPECT_TRUE(panel.isVisible());
    // Entering a row again shows the camera's value.
    Hover(1);
    EXPECT_EQ(panel.sliderCache.value, 500);
}

TEST_F(SettingsPanelTest, WithoutACameraOnlyTheResetIconShowsAndDoesNothing)
{
    panel.pictureDevice = nullptr;
    Open();
    EXPECT_EQ(panel.rowCount, 0);
    EXPECT_EQ(panel.size(), QSize(280, 114));
    const QPoint resetIcon(240, 40);
    panel.OnMouseMove(Qt::NoButton, resetIcon);
    EXPECT_EQ(panel.hoverRow, 0);
    panel.OnLButtonDown(resetIcon);
    panel.OnMouseMove(Qt::LeftButton, QPoint(100, 40));
    EXPECT_TRUE(controls->setCalls.empty());
    Compose();
}

TEST_F(SettingsPanelTest, CameraThatVanishesRefusesQuietlyAndThePanelStays)
{
    Offer({Id::Brightness, Id::Contrast});
    Open();
    const QRect placed = panel.geometry();
    controls->vanished = true;

    // Quiet for the user, yet the panel knows which change the camera refused.
    Hover(0);
    panel.OnLButtonDown(InRow(0, 106));
    EXPECT_EQ(panel.lastSliderChange.outcome, CMenuDlg::SliderOutcome::Refused);
    EXPECT_EQ(panel.lastSliderChange.kind, PictureBrightness);
    EXPECT_EQ(panel.lastSliderChange.value, 250);
    ASSERT_EQ(controls->setCalls.size(), 1u);
    EXPECT_FALSE(controls->setCalls[0].accepted);
    EXPECT_EQ(panel.sliderCache.value, 250);    // shows what was asked
    EXPECT_EQ(Value(Id::Brightness), 500);      // the record keeps the camera's last value
    panel.OnMouseMove(Qt::LeftButton, InRow(0, 200));
    Hover(1);
    Hover(0);
    EXPECT_EQ(panel.sliderCache.value, 500);    // read again on entering the row
    // Reset on a vanished camera: refused quietly.
    panel.OnMouseMove(Qt::NoButton, QPoint(240, 19 + 80 + 20));
    panel.OnLButtonDown(QPoint(240, 19 + 80 + 20));
    Compose();
    EXPECT_EQ(panel.geometry(), placed);
    EXPECT_TRUE(panel.isVisible());

    // The main window drops the camera while the panel is open: nothing is touched.
    panel.pictureDevice = nullptr;
    controls->setCalls.clear();
    Hover(1);
    panel.OnLButtonDown(InRow(1, 120));
    panel.OnMouseMove(Qt::LeftButton, InRow(1, 130));
    panel.OnMouseMove(Qt::NoButton, QPoint(240, 19 + 80 + 20));
    panel.OnLButtonDown(QPoint(240, 19 + 80 + 20));
    Compose();
    EXPECT_TRUE(controls->setCalls.empty());
    EXPECT_EQ(panel.geometry(), placed);
}

TEST_F(SettingsPanelTest, FillLengthStaysOnTheTrack)
{
    struct Case { int32_t minimum, maximum, value; int length; };
    const Case cases[] = {
        {0, 255, 0, 0},     {0, 255, 255, 200},  {0, 100, 50, 100},     {-50, 50, 0, 100},
        {7, 7, 7, 0},       {0, 100, 150, 200},  {0, 100, -20, 0},      // beyond the range
        {INT_MIN, INT_MAX, 0, 100},              {INT_MIN, INT_MAX, INT_MAX, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " = " << c.value);
        PictureProperty p;
        p.available = true;
        p.minimum = c.minimum;
        p.maximum = c.maximum;
        p.value = c.value;
        EXPECT_EQ(CMenuDlg::FillLength(p), c.length);
    }
}

TEST_F(SettingsPanelTest, HoveredRowTurnsIntoASlider)
{
    Offer({Id::Brightness, Id::Contrast});
    Open();
    const QImage before = Compose();
    // Not hovered: a haloed label beside the icon.
    EXPECT_GT(probe::Count(before, QRect(56, 29, 120, 20), probe::Bluish), 40);

    Reset(Id::Brightness, 750);
    Hover(0);
    const QImage image = Compose();
    // Track, fill up to three quarters, knob at the end of the fill; the label is gone.
    const int top = 0;
    EXPECT_GT(probe::Count(image, QRect(240, top + 36, 10, 5),
                           [](QColor c) { return probe::Near(c, 0xB5BDCC, 24); }), 20);
    EXPECT_GT(probe::Count(image, QRect(70, top + 37, 60, 4),
                           [](QColor c) { return probe::Near(c, 0x68A3D7, 16); }), 150);
    const int knobCentre = 150 + 47 + 8;
    EXPECT_GT(probe::Count(image, QRect(knobCentre - 4, top + 34, 8, 8),
                           [](QColor c) { return c.red() > 215 && c.blue() > 215; }), 40);
    EXPECT_LT(probe::Count(image, QRect(56, 29, 120, 4), probe::Bluish), 5);

    // Near the minimum only the track and the knob.
    Hover(1);
    Reset(Id::Brightness, 30);
    Hover(0);
    const QImage low = Compose();
    EXPECT_EQ(probe::Count(low, QRect(70, top + 37, 60, 4),
                           [](QColor c) { return probe::Near(c, 0x68A3D7, 16); }), 0);
}

TEST_F(SettingsPanelTest, EscapeEnterAndCloseHideThePanel)
{
    Offer({Id::Brightness});
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Return), 0}) {
        SCOPED_TRACE(key);
        Open();
        Hover(0);
        if (key) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&panel, &press);
        } else {
            panel.close();
        }
        EXPECT_FALSE(panel.isVisible());
        EXPECT_FALSE(panel.panelShown);
        EXPECT_EQ(panel.rowCount, 0);
        EXPECT_EQ(panel.hoverRow, -1);
        EXPECT_EQ(panel.m_nAlpha, 0);
        EXPECT_FALSE(panel.m_bFadeStarted);
    }
}

}  // namespace
