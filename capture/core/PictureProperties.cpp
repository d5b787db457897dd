/*
 * Maps panel kinds to property slots and keeps each slot of CaptureDevice::properties in step with
 * the device's picture controls. ReadPictureProperties fills every slot's range, step, default and
 * value from pictureAmp. SetPictureProperty and ResetPictureProperties write through pictureAmp
 * and update the stored value. SnapPropertyValue and SliderToPropertyValue turn panel input into
 * values on the control's grid and within its range.
 */
#include "capture/core/PictureProperties.h"

#include <algorithm>

namespace {

// Drivers may report a step of 0 (or nonsense); such a property moves in units of 1.
int64_t UsableStep(const PictureProperty& property)
{
    return property.step > 0 ? property.step : 1;
}

// Rounds toward negative infinity: FloorDiv(-7, 3) is -3, where plain division gives -2.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t Clamp(int64_t value, const PictureProperty& property)
{
    if (value < property.minimum)
        value = property.minimum;
    if (value > property.maximum)
        value = property.maximum;
    return value;
}

}  // namespace

int PictureSlotOfKind(PictureKind kind)
{
    // Kinds outside PictureBrightness..PictureGain get -1 without a search of the table.
    if (kind < PictureBrightness || kind > PictureGain)
        return -1;
    for (size_t slot = 0; slot < kPictureSlots.size(); ++slot)
        if (kPictureSlots[slot].kind == kind)
            return static_cast<int>(slot);
    return -1;
}

void ReadPictureProperties(CaptureDevice& device)
{
    for (size_t slot = 0; slot < kPictureSlots.size(); ++slot) {
        PictureProperty& property = device.properties[slot];
        if (!device.pictureAmp) {
            property.available = false;
            continue;
        }
        const int id = kPictureSlots[slot].id;
        const bool ranged = device.pictureAmp->GetRange(id, property.minimum, property.maximum,
                                                        property.step, property.defaultValue);
        // A slot is available only when both its range and its current value were read.
        property.available = ranged && device.pictureAmp->Get(id, property.value);
    }
}

int32_t SnapPropertyValue(const PictureProperty& property, int32_t value)
{
    // Values land on the control's own grid minimum + k * step, rounding down.
    const int64_t step = UsableStep(property);
    const int64_t offset = int64_t(value) - property.minimum;
    // With minimum -10 and step 4, a value of 5 gives offset 15, floor 3, and so 2; a value of -12
    // gives -14, which Clamp lifts to -10.
    const int64_t snapped = property.minimum + FloorDiv(offset, step) * step;
    return static_cast<int32_t>(Clamp(snapped, property));
}

bool SetPictureProperty(CaptureDevice& device, PictureKind kind, int32_t value)
{
    const int slot = PictureSlotOfKind(kind);
    if (!device.pictureAmp || slot < 0)
        return false;
    PictureProperty& property = device.properties[slot];
    if (!property.available)
        return false;
    const int32_t snapped = SnapPropertyValue(property, value);
    if (!device.pictureAmp->Set(kPictureSlots[slot].id, snapped, PictureControls::FlagsManual))
        return false;
    // The slot stores the snapped value only after the device accepted it.
    property.value = snapped;
    return true;
}

bool ResetPictureProperties(CaptureDevice& device)
{
    if (!device.pictureAmp)
        return false;
    for (size_t slot = 0; slot < kPictureSlots.size(); ++slot) {
        PictureProperty& property = device.properties[slot];
        if (!property.available)
            continue;
        // The result of Set is not checked: the slot records the default either way, and the
        // function still returns true.
        device.pictureAmp->Set(kPictureSlots[slot].id, property.defaultValue, PictureControls::FlagsAuto);
        property.value = property.defaultValue;
    }
    return true;
}

int32_t SliderToPropertyValue(const PictureProperty& property, int position)
{
    // 64-bit throughout: a range of the full 32-bit span times 200 does not fit in 32 bits.
    const int64_t p = std::clamp(position, 0, 200);
    int64_t range = int64_t(property.maximum) - property.minimum;
    if (range == 0)
        range = 1;
    const int64_t product = p * range;
    int64_t value = property.minimum + product / 200;
    // The step is added when the remainder exceeds it: with range 0..255, step 1 and position 101,
    // the product is 25755, the value 128 and the remainder 155, so the result is 129.
    if (product % 200 > UsableStep(property))
        value += UsableStep(property);
    return static_cast<int32_t>(Clamp(value, property));
}
