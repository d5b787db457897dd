#pragma once
// Picture properties of a camera without V4L2 controls, through the GstColorBalance of its
// source element (brightness, contrast, hue and saturation).

#include "capture/core/CaptureTypes.h"
#include "capture/core/GstOwned.h"

#include <gst/gst.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// The colour balance of one camera device across the source elements made of it. Values set are
// kept and applied again to every later element, as a driver keeps its settings; defaults are
// the values of a fresh element. Any thread (one lock guards the kept values).
class DeviceColorBalance final {
public:
    explicit DeviceColorBalance(GstDevice* device);
    ~DeviceColorBalance();
    DeviceColorBalance(const DeviceColorBalance&) = delete;
    DeviceColorBalance& operator=(const DeviceColorBalance&) = delete;

    // A new live element of the device: the controls act on it from now on, and the values set
    // so far are applied to it. Any thread (the session's, as it builds its pipeline).
    void Adopt(GstElement* element);

    // The live element, or (before the session made one) a probe element that is never
    // started; nullptr when the device makes none. Any thread.
    OwnedElement ControlElement() const;

    // The value a fresh element had for the channel named `label`, once remembered; false
    // before. Any thread.
    bool DefaultOf(const char* label, int32_t& value) const;
    // Remembers a fresh element's value (the first one remembered stays). Any thread.
    void RememberDefault(const char* label, int32_t value) const;
    // Keeps a value set, for every later element. Any thread.
    void Keep(const char* label, int32_t value) const;

private:
    OwnedDevice device;
    mutable GWeakRef lastElement;
    mutable std::mutex guard;
    mutable OwnedElement probe;
    mutable std::map<std::string, int32_t> defaults;
    mutable std::map<std::string, int32_t> kept;
};

// Controls acting on `balance`'s newest element; nullptr when the device's element has no colour
// balance. Any thread; the controls are used by one thread at a time (the UI thread's panel).
std::shared_ptr<PictureControls> ColorBalanceControlsOf(std::shared_ptr<DeviceColorBalance> balance);
