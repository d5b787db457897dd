#pragma once
// The thin media interface: every call the capture engine makes of the media framework.
// The real implementation sits on GStreamer 1.0 and V4L2 (GstMediaBackend.h); unit tests
// install the in-memory one (FakeMediaBackend.h, a library of its own that the program never links). Discovery, formats, presets and picture
// properties are written against this interface only.

#include "capture/core/CaptureTypes.h"
#include "capture/core/MediaResult.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum class DeviceCategory { Video, Audio };

// The properties a listed device may describe about itself. Hardware: what the device is
// underneath, whichever way it is reached (a camera's V4L2 node "/dev/video0", a sound card's
// "alsa:0,0"): two devices naming the same hardware are one device listed twice (once by the
// sound server or PipeWire, once directly).
enum class DeviceProperty { FriendlyName, Clsid, DevicePath, Hardware };

// A device as the platform lists it (the moniker of the device).
class MediaDeviceEntry {
public:
    virtual ~MediaDeviceEntry() = default;
    // Opens the device's property store; a failure means no property can be read.
    virtual MediaResult OpenProperties() = 0;
    // Reads one property as text; a failure leaves `value` untouched.
    virtual MediaResult ReadProperty(DeviceProperty property, QString& value) = 0;
    // Binds the device: the filter that creates its source element.
    virtual MediaResult Bind(std::shared_ptr<MediaFilter>& filter) = 0;
};

enum class PinDirection { Input, Output };
enum class PinCategory { Preview, Capture, Still, Other };

// One capability of an output pin, in the units the capture engine computes with.
struct MediaCapability {
    MediaResult result = kMediaOk;  // reading this capability; anything but kMediaOk skips it
    bool videoInfo = true;          // a fixed-size video frame description the engine can use
    QString mediaType;              // "video/x-raw", "image/jpeg", "video/mpeg", ...
    QString format;                 // the raw format name ("YUY2", "I420", ...); empty when compressed
    int32_t width = 0;
    int32_t height = 0;
    int64_t minFrameInterval = 0;   // 100-ns units; of the highest frame rate
    int64_t maxFrameInterval = 0;   // 100-ns units; of the lowest frame rate
    int64_t maxBitsPerSecond = 0;
    SharedCaps caps;                // the platform's description at this size, rate left open
};

// The format a pin is asked to deliver: the fields of the old video-info block the
// engine fills, in its units.
struct MediaFormatRequest {
    bool videoInfo = true;
    QString subtype;
    SharedCaps caps;                // the chosen capability's description (rate left open)
    int64_t avgTimePerFrame = 0;    // 100-ns units
    int32_t rateNumerator = 0;      // the same rate as a fraction of frames per second
    int32_t rateDenominator = 1;
    int64_t bitRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    int32_t sampleSize = 0;
};

class MediaPin {
public:
    virtual ~MediaPin() = default;
    virtual MediaResult QueryDirection(PinDirection& direction) = 0;
    // The pin's category; a failure means the pin does not tell (it counts as a preview pin).
    virtual MediaResult QueryCategory(PinCategory& category) = 0;
    // All capabilities in the pin's order. A failure: the pin cannot be configured at all.
    virtual MediaResult GetCapabilities(std::vector<MediaCapability>& capabilities) = 0;
    virtual MediaResult GetFormat(MediaFormatRequest& format) = 0;
    // Sets the format; on success `appliedCaps` is what the device will be asked for.
    virtual MediaResult SetFormat(const MediaFormatRequest& format, SharedCaps& appliedCaps) = 0;
};

class MediaBackend {
public:
    virtual ~MediaBackend() = default;
    // The devices of a category in the platform's order. kMediaFalse when there are none,
    // negative when the devices cannot be listed.
    virtual MediaResult ListDevices(DeviceCategory category,
                                    std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) = 0;
};

// The backend the capture engine uses: the one installed (the program installs GStreamer's
// at start, tests their own); without one there are no devices.
MediaBackend& CurrentMediaBackend();
void InstallMediaBackend(MediaBackend& backend);

// Installs a backend for the lifetime of this object (tests install the fake).
class ScopedMediaBackend {
public:
    explicit ScopedMediaBackend(MediaBackend& backend);
    ~ScopedMediaBackend();
    ScopedMediaBackend(const ScopedMediaBackend&) = delete;
    ScopedMediaBackend& operator=(const ScopedMediaBackend&) = delete;

private:
    MediaBackend* previous;
};
