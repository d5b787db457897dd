// Picture properties against in-memory controls: reading, slider mapping, snapping, reset.

#include "capture/core/FakeMediaBackend.h"
#include "capture/core/PictureProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

// Builds an available property with the given range, step and default; the current value is left
// at PictureProperty's own default, so mapping and snapping rows never depend on it.
PictureProperty Range(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue = 0)
{
    PictureProperty property;
    property.available = true;
    property.minimum = minimum;
    property.maximum = maximum;
    property.step = step;
    property.defaultValue = defaultValue;
    return property;
}

// Every slider of the panel moves one control of the camera, a different one for each, and
// what it set is what its slot reads back from the camera; hue has no slider.
TEST(PictureSlots, EachSliderMovesItsOwnControlAndReadsItBack)
{
    CaptureDevice camera;
    auto controls = std::make_shared<FakeMediaControls>();
    // Control ids 0 through kPicturePropertySlots-1, each with range 0..1000, step 1 and default
    // 500, start at a distinct value 100+id, so a slot that read the wrong control would show a
    // wrong number.
    for (int id = 0; id < kPicturePropertySlots; ++id)
        controls->Add(id, 0, 1000, 1, 500, 100 + id);
    camera.pictureAmp = controls;
    // Reading first makes the slots available. SetPictureProperty refuses unavailable slots, as
    // the Adjustments tests show.
    ReadPictureProperties(camera);
    std::set<int> moved;
    for (int kind = PictureBrightness; kind <= PictureGain; ++kind) {
        SCOPED_TRACE(kind);
        // Cleared for each kind, so a size of 1 proves this one set made exactly one call.
        controls->setCalls.clear();
        // 700+kind lies on the step-1 grid inside 0..1000, so snapping leaves it unchanged and the
        // read-back can be compared exactly.
        ASSERT_TRUE(SetPictureProperty(camera, PictureKind(kind), 700 + kind));
        ASSERT_EQ(controls->setCalls.size(), 1u);
        // std::set::insert gives false in .second when the id is already present, which catches
        // two kinds sharing one control.
        EXPECT_TRUE(moved.insert(controls->setCalls[0].id).second) << "two sliders move one control";
        // Reading again from the fake proves that the value reached the control and not only the
        // cached slot.
        ReadPictureProperties(camera);
        const int slot = PictureSlotOfKind(PictureKind(kind));
        ASSERT_GE(slot, 0);
        EXPECT_EQ(camera.properties[slot].value, 700 + kind);
    }
    EXPECT_EQ(moved.count(PictureIdHue), 0u);
    controls->setCalls.clear();
    // -1 and PictureGain+1 sit just outside the kind range, and 100 is far outside it. Each must
    // map to no slot and be refused before the controls are touched.
    for (int kind : {-1, PictureGain + 1, 100}) {
        EXPECT_EQ(PictureSlotOfKind(PictureKind(kind)), -1) << kind;
        EXPECT_FALSE(SetPictureProperty(camera, PictureKind(kind), 1)) << kind;
    }
    EXPECT_TRUE(controls->setCalls.empty()) << "a kind without a slider moved a control";
}

TEST(SliderMapping, SpreadsPositionsOverTheRange)
{
    // Slider positions run 0..200. The value is minimum + span*position/200, truncated, plus one
    // step when the division leaves a remainder. For 0..255 at position 1: 255*1 = 255, /200 = 1 r
    // 55, so 0+1+1 = 2.
    const struct {
        PictureProperty property;
        int position;
        int32_t value;
    } cases[] = {
        {Range(0, 255, 1), 100, 128},  // q 127, remainder 100 above the step
        {Range(0, 255, 1), 0, 0},
        {Range(0, 255, 1), 200, 255},
        {Range(0, 255, 1), 1, 2},      // 255/200: q 1, remainder 55
        {Range(0, 100, 10), 114, 57},  // remainder 0: no step added; the set snaps it later
        {Range(-64, 64, 1), 100, -64 + 64},
        {Range(-64, 64, 1), 0, -64},
        {Range(-64, 64, 1), 200, 64},
        {Range(5, 5, 1), 150, 5},      // no range at all
        {Range(0, 10, 0), 5, 1},       // a step of 0 is taken as 1: remainder 50 adds it
        {Range(0, 10, 0), 30, 2},
        {Range(0, 255, 1), -20, 0},    // positions outside the slider are held at its ends
        {Range(0, 255, 1), 500, 255},
        {Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1), 200,
         std::numeric_limits<int32_t>::max()},
        {Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 1), 100, 0},
    };
    // For the full int32 range the span 4294967295 does not fit in int32. Position 100 gives
    // 429496729500/200 = 2147483647 r 100, then min + 2147483647 + 1 = 0, so the last two rows
    // check that the arithmetic is carried wider.
    for (const auto& c : cases)
        EXPECT_EQ(SliderToPropertyValue(c.property, c.position), c.value)
            << c.property.minimum << ".." << c.property.maximum << " step " << c.property.step << " p "
            << c.position;
}

TEST(Snapping, LandsOnTheControlsGridAndInsideItsRange)
{
    // A value is clamped into minimum..maximum, then rounded down to minimum + k*step. For -3..7
    // step 5 the grid is -3, 2, 7, so 6 becomes 2. For 0..100 step 10, -7 is first clamped to 0.
    const struct {
        PictureProperty property;
        int32_t value;
        int32_t sent;
    } cases[] = {
        {Range(0, 100, 10), 57, 50},
        {Range(0, 100, 10), 100, 100},
        {Range(0, 100, 10), 130, 100},
        {Range(0, 100, 10), -7, 0},
        {Range(-20, 20, 5), -7, -10},  // down, not toward zero
        {Range(-20, 20, 5), 7, 5},
        {Range(-20, 20, 5), -25, -20},
        {Range(1, 9, 2), 4, 3},        // the grid starts at the minimum
        {Range(-3, 7, 5), 6, 2},
        {Range(0, 255, 0), 77, 77},    // step 0: no division by zero
        {Range(0, 255, -4), 77, 77},
        {Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 2),
         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1},
    };
    // Full int32 range with step 2: the grid starts at the even minimum, so the odd maximum is off
    // the grid and goes down to max-1.
    for (const auto& c : cases)
        EXPECT_EQ(SnapPropertyValue(c.property, c.value), c.sent)
            << c.property.minimum << ".." << c.property.maximum << " step " << c.property.step << " v " << c.value;
}

// Six controls cover the cases a read must handle: plain brightness, contrast with step 10, hue,
// automatic white balance, gain whose value can't be read and gamma whose range can't be read.
// Slots 3, 4, 8 and 9 get no control.
class Adjustments : public ::testing::Test {
protected:
    void SetUp() override
    {
        controls = std::make_shared<FakeMediaControls>();
        controls->Add(PictureIdBrightness, 0, 255, 1, 128, 90);
        controls->Add(PictureIdContrast, 0, 100, 10, 50, 40);
        controls->Add(PictureIdHue, -180, 180, 1, 0, 30);
        // Add's arguments are id, minimum, maximum, step, default and current value. It returns
        // the control so flags can be set inline. White balance starts automatic so a manual set
        // can be seen clearing it.
        controls->Add(PictureIdWhiteBalance, 2800, 6500, 10, 4600, 5000).automatic = true;
        controls->Add(PictureIdGain, 0, 100, 1, 0, 5).valueReadable = false;
        controls->Add(PictureIdGamma, 100, 300, 1, 150, 150).rangeReadable = false;
        camera.pictureAmp = controls;
        ReadPictureProperties(camera);
    }

    CaptureDevice camera;
    std::shared_ptr<FakeMediaControls> controls;
};

// Slots used below: 0 brightness, 1 contrast, 2 hue, 5 gamma, 6 white balance, 7 gain.
TEST_F(Adjustments, ReadsRangesAndValuesOfTheTenSlots)
{
    const PictureProperty& brightness = camera.properties[0];
    EXPECT_TRUE(brightness.available);
    EXPECT_EQ(brightness.minimum, 0);
    EXPECT_EQ(brightness.maximum, 255);
    EXPECT_EQ(brightness.step, 1);
    EXPECT_EQ(brightness.defaultValue, 128);
    EXPECT_EQ(brightness.value, 90);
    EXPECT_TRUE(camera.properties[2].available);   // hue
    EXPECT_EQ(camera.properties[6].value, 5000);   // white balance sits in slot 6
    EXPECT_FALSE(camera.properties[7].available);  // gain: value unreadable
    EXPECT_FALSE(camera.properties[5].available);  // gamma: range unreadable
    for (int slot : {3, 4, 8, 9})
        EXPECT_FALSE(camera.properties[slot].available) << slot;
}

TEST_F(Adjustments, SetSnapsClampsAndStoresOnlyWhatTheDeviceTook)
{
    // 57 snaps down to 50 on contrast's 0..100 step 10 grid. Both the control and the cached slot
    // then hold 50, and the set is sent as manual.
    EXPECT_TRUE(SetPictureProperty(camera, PictureContrast, 57));
    EXPECT_EQ(controls->controls[PictureIdContrast].value, 50);
    EXPECT_EQ(camera.properties[1].value, 50);
    EXPECT_EQ(controls->setCalls.back().flags, PictureControls::FlagsManual);

    // 9000 is past white balance's 6500 maximum and is clamped to it. Sending the value as manual
    // turns off the control's automatic mode.
    EXPECT_TRUE(SetPictureProperty(camera, PictureWhiteBalance, 9000));
    EXPECT_EQ(camera.properties[6].value, 6500);
    EXPECT_FALSE(controls->controls[PictureIdWhiteBalance].automatic);

    // A control that refuses the set makes SetPictureProperty return false and leaves the cached
    // value at the 90 read in SetUp.
    controls->controls[PictureIdBrightness].settable = false;
    EXPECT_FALSE(SetPictureProperty(camera, PictureBrightness, 10));
    EXPECT_EQ(camera.properties[0].value, 90);

    // Saturation has no control, gain is unavailable because its value can't be read, and 42 is no
    // kind. The unchanged call count proves none of them reached the controls.
    const size_t calls = controls->setCalls.size();
    EXPECT_FALSE(SetPictureProperty(camera, PictureSaturation, 10));  // unavailable
    EXPECT_FALSE(SetPictureProperty(camera, PictureGain, 10));
    EXPECT_FALSE(SetPictureProperty(camera, PictureKind(42), 10));
    EXPECT_EQ(controls->setCalls.size(), calls);

    // Available slots alone are not enough: without a pictureAmp the set fails.
    CaptureDevice noControls;
    noControls.properties = camera.properties;
    EXPECT_FALSE(SetPictureProperty(noControls, PictureContrast, 10));
}

TEST_F(Adjustments, ResetHandsEveryAvailablePropertyBackToItsAutomaticDefault)
{
    // Brightness is moved off its default first, so the reset has something to restore.
    SetPictureProperty(camera, PictureBrightness, 10);
    controls->setCalls.clear();
    controls->controls[PictureIdHue].settable = false;  // a refusal does not stop the others
    EXPECT_TRUE(ResetPictureProperties(camera));

    std::vector<int> ids;
    for (const auto& call : controls->setCalls) {
        ids.push_back(call.id);
        EXPECT_EQ(call.flags, PictureControls::FlagsAuto);
        EXPECT_EQ(call.value, controls->controls[call.id].defaultValue);
    }
    // Only the four available slots are reset, in slot order 0, 1, 2, 6. Gain and gamma are
    // unavailable and get no call.
    EXPECT_EQ(ids, (std::vector<int>{PictureIdBrightness, PictureIdContrast, PictureIdHue, PictureIdWhiteBalance}));
    EXPECT_EQ(camera.properties[0].value, 128);
    EXPECT_EQ(camera.properties[2].value, 0);  // stored even though the device refused
    EXPECT_EQ(camera.properties[6].value, 4600);
}

TEST(Reset, WithoutControlsFailsAndWithNothingAvailableSetsNothing)
{
    CaptureDevice none;
    EXPECT_FALSE(ResetPictureProperties(none));

    CaptureDevice empty;
    auto controls = std::make_shared<FakeMediaControls>();
    empty.pictureAmp = controls;
    ReadPictureProperties(empty);
    // A control set with nothing in it leaves every slot unavailable, so the reset succeeds
    // without making any call.
    EXPECT_TRUE(ResetPictureProperties(empty));
    EXPECT_TRUE(controls->setCalls.empty());

    // Without controls every slot reads as unavailable, whatever was there before.
    CaptureDevice stale;
    stale.properties[0] = Range(0, 10, 1);
    ReadPictureProperties(stale);
    EXPECT_FALSE(stale.properties[0].available);
}

}  // namespace
