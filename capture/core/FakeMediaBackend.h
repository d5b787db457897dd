#pragma once
// An in-memory media platform for unit tests: devices, pins, capabilities and picture
// controls are tables the test fills; every call is counted so tests can check what the
// engine touched. Install it with ScopedMediaBackend.

#include "capture/core/MediaBackend.h"
#include "capture/core/PictureProperties.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Picture controls of a camera that exists only in memory: a table of controls by property
// id, a switch that makes the camera vanish (every call fails from then on), and a log of
// every Set call.
class FakeMediaControls final : public PictureControls {
public:
    // Property ids of the driver interface, under short names.
    enum Id : int {
        Brightness = PictureIdBrightness, Contrast = PictureIdContrast, Hue = PictureIdHue,
        Saturation = PictureIdSaturation, Sharpness = PictureIdSharpness, Gamma = PictureIdGamma,
        ColorEnable = PictureIdColorEnable, WhiteBalance = PictureIdWhiteBalance,
        BacklightCompensation = PictureIdBacklightCompensation, Gain = PictureIdGain,
    };
    struct Control {
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 1;
        int32_t defaultValue = 0;
        int32_t value = 0;
        bool rangeReadable = true;
        bool valueReadable = true;
        bool settable = true;
        bool automatic = false;
    };
    struct SetCall {
        int id;
        int32_t value;
        int flags;
        bool accepted;
    };

    Control& Add(int id, int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue, int32_t value);

    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step, int32_t& defaultValue) override;
    bool Get(int id, int32_t& value) override;
    bool Set(int id, int32_t value, int flags) override;

    std::map<int, Control> controls;
    bool vanished = false;
    std::vector<SetCall> setCalls;
    std::function<void(const SetCall&)> onSet;  // told of every Set call
};

class FakeMediaPin final : public MediaPin {
public:
    MediaResult QueryDirection(PinDirection& value) override;
    MediaResult QueryCategory(PinCategory& value) override;
    MediaResult GetCapabilities(std::vector<MediaCapability>& list) override;
    MediaResult GetFormat(MediaFormatRequest& format) override;
    // Accepts the request and answers with its caps at its rate (framerate=<rate>).
    MediaResult SetFormat(const MediaFormatRequest& format, SharedCaps& appliedCaps) override;

    PinDirection direction = PinDirection::Output;
    MediaResult categoryResult = kMediaOk;
    PinCategory category = PinCategory::Capture;
    MediaResult capabilitiesResult = kMediaOk;
    std::vector<MediaCapability> capabilities;
    MediaResult getFormatResult = kMediaOk;
    MediaFormatRequest current;
    MediaResult setFormatResult = kMediaOk;

    int capabilityReads = 0;
    std::vector<MediaFormatRequest> setRequests;
};

class FakeMediaFilter final : public MediaFilter {
public:
    GstElement* CreateSourceElement(const char*) const override { return nullptr; }
    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& list) const override;
    MediaResult QueryPictureControls(std::shared_ptr<PictureControls>& controls) const override;

    MediaResult enumPinsResult = kMediaOk;
    std::vector<std::shared_ptr<FakeMediaPin>> pins;
    std::shared_ptr<FakeMediaControls> pictureControls;  // empty: the camera has none
    mutable int pinEnumerations = 0;
    mutable int controlQueries = 0;
};

class FakeMediaDevice final : public MediaDeviceEntry {
public:
    MediaResult OpenProperties() override;
    MediaResult ReadProperty(DeviceProperty property, QString& value) override;
    MediaResult Bind(std::shared_ptr<MediaFilter>& bound) override;

    std::optional<QString> name;   // empty optional: the property cannot be read
    std::optional<QString> clsid;
    std::optional<QString> path;
    std::optional<QString> hardware;
    MediaResult openResult = kMediaOk;
    MediaResult bindResult = kMediaOk;
    std::shared_ptr<FakeMediaFilter> filter = std::make_shared<FakeMediaFilter>();
    int binds = 0;
};

class FakeMediaBackend final : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory category,
                            std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override;

    // A camera with one capture pin and no capabilities yet.
    std::shared_ptr<FakeMediaDevice> AddCamera(const QString& name, const QString& path);
    std::shared_ptr<FakeMediaDevice> AddMicrophone(const QString& name, const QString& path);

    MediaResult listResult = kMediaOk;  // a failure here: the platform cannot list devices
    std::vector<std::shared_ptr<FakeMediaDevice>> cameras;
    std::vector<std::shared_ptr<FakeMediaDevice>> microphones;
    int listings = 0;
};

// A capability as a camera would describe it: `subtype` is a raw format name or "MJPG";
// rates are whole frames per second; frame bytes follow the format (MJPG: 2 bytes a pixel).
// Its caps are GStreamer's, as a camera's are (GStreamer is initialised for them).
MediaCapability MakeVideoCapability(const QString& subtype, int32_t width, int32_t height,
                                    int32_t maxRate, int32_t minRate = 0);
