#pragma once
// Picture properties of a camera (brightness, contrast, ...): read into the device record,
// set from the settings panel's sliders, and reset to the driver's defaults.

#include "capture/core/CaptureTypes.h"

#include <array>
#include <cstdint>

// Property ids of PictureControls.
enum PicturePropertyId : int {
    PictureIdBrightness = 0,
    PictureIdContrast = 1,
    PictureIdHue = 2,
    PictureIdSaturation = 3,
    PictureIdSharpness = 4,
    PictureIdGamma = 5,
    PictureIdColorEnable = 6,
    PictureIdWhiteBalance = 7,
    PictureIdBacklightCompensation = 8,
    PictureIdGain = 9,
};

// One slot of CaptureDevice::properties: the property it holds and the kind that sets it.
struct PictureSlot {
    PicturePropertyId id;
    int kind;  // PictureKind, or -1 when the property cannot be set from the panel
};

inline constexpr std::array<PictureSlot, kPicturePropertySlots> kPictureSlots{{
    {PictureIdBrightness, PictureBrightness},
    {PictureIdContrast, PictureContrast},
    {PictureIdHue, -1},
    {PictureIdSaturation, PictureSaturation},
    {PictureIdSharpness, PictureSharpness},
    {PictureIdGamma, PictureGamma},
    {PictureIdWhiteBalance, PictureWhiteBalance},
    {PictureIdGain, PictureGain},
    {PictureIdBacklightCompensation, -1},
    {PictureIdColorEnable, -1},
}};

// The slot of a settable kind, or -1.
int PictureSlotOfKind(PictureKind kind);

// Reads range, step, default and value of all ten slots. Without controls every slot is
// unavailable.
void ReadPictureProperties(CaptureDevice& device);
// Snaps `value` down to the property's grid, clamps it to the range and sets it in manual
// mode. True when the device took the value (it is then stored in the slot).
bool SetPictureProperty(CaptureDevice& device, PictureKind kind, int32_t value);
// Puts every available property back to its default under the driver's automatic control.
// False only when the device has no picture controls.
bool ResetPictureProperties(CaptureDevice& device);
// The value of slider position 0..200 over the property's range.
int32_t SliderToPropertyValue(const PictureProperty& property, int position);
// The value SetPictureProperty would send for `value` (grid snap, then clamp).
int32_t SnapPropertyValue(const PictureProperty& property, int32_t value);
