#pragma once
// Records of the capture engine shared by discovery, formats, picture properties and the session.

#include "capture/core/MediaResult.h"
#include "capture/core/SharedCaps.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

// An output of a camera's filter (a GStreamer source has exactly one); see MediaBackend.h.
class MediaPin;
// The picture-property controls of a camera (V4L2 controls or GstColorBalance channels).
class PictureControls;
// A device as the platform lists it, before and after binding; see MediaBackend.h.
class MediaDeviceEntry;

// A device bound for capture: the session asks it for the element that produces its stream.
class MediaFilter {
public:
    virtual ~MediaFilter() = default;
    // A new source element for this device (a floating reference), or nullptr when the
    // device can no longer be reached.
    virtual GstElement* CreateSourceElement(const char* name) const = 0;
    // The device's pins in the platform's order. Devices without pins say so with a failure.
    virtual MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& pins) const
    {
        pins.clear();
        return kMediaNotImplemented;
    }
    // The controls of the camera's picture properties; kMediaNoInterface when it has none.
    virtual MediaResult QueryPictureControls(std::shared_ptr<PictureControls>& controls) const
    {
        controls.reset();
        return kMediaNoInterface;
    }
};

// A discovered sound source or camera.
struct DeviceInfo {
    QString friendlyName;   // shown in the lists; cut to 30 characters + "..."
    QString clsidText;      // the kind of source element that produces the device's stream
    QString devicePath;     // V4L2 node or the sound server's object path; may be empty
    QString deviceKey;      // DeriveDeviceKey(devicePath)
    std::shared_ptr<MediaFilter> filter;  // empty until bound
    // The listed device this record was read from. A camera binds to it first, so two
    // identical cameras each give their own picture; the key is only the fallback.
    std::shared_ptr<MediaDeviceEntry> deviceEntry;
};

// Range and value of one picture property, in the driver's units.
struct PictureProperty {
    bool available = false;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 0;
    int32_t defaultValue = 0;
    int32_t value = 0;
};

// The settable properties; the settings panel offers 0..5.
enum PictureKind : int32_t {
    PictureBrightness = 0,
    PictureContrast = 1,
    PictureSaturation = 2,
    PictureSharpness = 3,
    PictureGamma = 4,
    PictureWhiteBalance = 5,
    PictureGain = 6,
};

inline constexpr int kPicturePropertySlots = 10;

// One usable video capability of a camera.
struct StreamFormat {
    int32_t index = 0;        // position in the device's formats list
    int32_t width = 0;
    int32_t height = 0;
    int32_t minRate = 0;      // whole frames per second
    int32_t maxRate = 0;
    int32_t frameBytes = 0;   // bytes of one frame (an estimate for compressed formats)
    QString subtype;          // "UYVY", "YUY2", "YV12", "IYUV", "RGB32", "RGB24", "MJPG", "MPEG2" or the raw format name
    QString subtypeName;      // subtype when it is one of the named ones, else empty
    SharedCaps caps;          // the GStreamer caps of this capability at one fixed size (rate left open)
};

struct CaptureDevice : DeviceInfo {
    std::shared_ptr<MediaPin> mainPin;
    std::shared_ptr<MediaPin> capturePin;
    std::shared_ptr<MediaPin> stillPin;
    std::shared_ptr<PictureControls> pictureAmp;
    bool opened = false;
    int32_t formatIndex = 0;
    int32_t frameRate = 25;
    std::array<PictureProperty, kPicturePropertySlots> properties{};
    std::vector<StreamFormat> formats;
    // The caps the session requests from the camera: set by ApplyStreamFormat, fixed size,
    // format and frame rate. Empty: the session lets the camera choose.
    SharedCaps appliedCaps;
};

// The picture-property controls of a camera. Property ids follow the slot table:
// brightness 0, contrast 1, hue 2, saturation 3, sharpness 4, gamma 5, colour enable 6,
// white balance 7, backlight compensation 8, gain 9.
class PictureControls {
public:
    enum Flags : int { FlagsAuto = 1, FlagsManual = 2 };
    virtual ~PictureControls() = default;
    // Range, step and default of a property; false when the device does not have it.
    virtual bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step,
                          int32_t& defaultValue) = 0;
    virtual bool Get(int id, int32_t& value) = 0;
    // Sets the value in manual mode, or hands the property to the driver's automatic control.
    virtual bool Set(int id, int32_t value, int flags) = 0;
};
