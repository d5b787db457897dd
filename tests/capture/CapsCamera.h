#pragma once
// Test support: a camera whose only output offers fixed caps (a caps string as v4l2src reports
// a real webcam's modes), so opening it, building its offered list and applying formats take
// the same path as a GStreamer camera's; and a check of the caps a record carries.

#include "capture/core/CaptureTypes.h"
#include "capture/core/GstCapsFormats.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class CapsCamera final : public MediaFilter {
public:
    explicit CapsCamera(std::shared_ptr<MediaPin> pin) : pin(std::move(pin)) {}
    GstElement* CreateSourceElement(const char*) const override { return nullptr; }
    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& pins) const override
    {
        pins = {pin};
        return kMediaOk;
    }

private:
    std::shared_ptr<MediaPin> pin;
};

// Whether `caps` are the caps `expected` describes (its fields in any order).
inline ::testing::AssertionResult CapsAre(const SharedCaps& caps, const char* expected)
{
    const SharedCaps wanted = SharedCaps::Parse(QString::fromUtf8(expected));
    if (caps && wanted && gst_caps_is_equal(caps.get(), wanted.get()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the caps are \"" << caps.ToString().toStdString() << "\", not \""
                                         << expected << "\"";
}
