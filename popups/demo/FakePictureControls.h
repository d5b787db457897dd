#pragma once
// Picture controls of a camera that exists only in memory: a table of controls by property id,
// a switch that makes the camera vanish (every call fails from then on), and a log of every
// Set call. Used by the popup demo and by the popup tests in place of a real camera driver.

#include "capture/core/CaptureTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class FakePictureControls : public PictureControls {
public:
    struct Control {
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 1;
        int32_t defaultValue = 0;
        int32_t value = 0;
        int flags = FlagsManual;
    };
    struct SetCall {
        int id;
        int32_t value;
        int flags;
        bool accepted;
    };

    // Property ids of the driver interface.
    enum Id : int {
        Brightness = 0, Contrast = 1, Hue = 2, Saturation = 3, Sharpness = 4, Gamma = 5,
        ColorEnable = 6, WhiteBalance = 7, BacklightCompensation = 8, Gain = 9,
    };

    std::map<int, Control> controls;
    bool vanished = false;
    std::vector<SetCall> setCalls;
    std::function<void(const SetCall&)> onSet;  // told of every Set call

    void Add(int id, int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue,
             int32_t value)
    {
        controls[id] = Control{minimum, maximum, step, defaultValue, value, FlagsManual};
    }

    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step,
                  int32_t& defaultValue) override
    {
        const auto it = controls.find(id);
        if (vanished || it == controls.end())
            return false;
        minimum = it->second.minimum;
        maximum = it->second.maximum;
        step = it->second.step;
        defaultValue = it->second.defaultValue;
        return true;
    }

    bool Get(int id, int32_t& value) override
    {
        const auto it = controls.find(id);
        if (vanished || it == controls.end())
            return false;
        value = it->second.value;
        return true;
    }

    bool Set(int id, int32_t value, int flags) override
    {
        const auto it = controls.find(id);
        const bool accepted = !vanished && it != controls.end();
        if (accepted) {
            it->second.value = value;
            it->second.flags = flags;
        }
        setCalls.push_back(SetCall{id, value, flags, accepted});
        if (onSet)
            onSet(setCalls.back());
        return accepted;
    }
};
