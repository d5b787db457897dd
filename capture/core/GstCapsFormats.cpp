#include "capture/core/GstCapsFormats.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstFrameRates.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;

// The estimated size of one frame: exact for raw video; compressed frames are given the
// size of an uncompressed 16-bit frame, the bound UVC drivers report for them.
int64_t FrameBytesOf(const GstStructure* structure, const QString& format, int width, int height)
{
    if (gst_structure_has_name(structure, "video/x-raw")) {
        GstVideoInfo info;
        const GstVideoFormat videoFormat = gst_video_format_from_string(format.toUtf8().constData());
        if (videoFormat != GST_VIDEO_FORMAT_UNKNOWN && gst_video_info_set_format(&info, videoFormat, width, height))
            return static_cast<int64_t>(GST_VIDEO_INFO_SIZE(&info));
    }
    return int64_t(width) * height * 2;
}

// Highest and lowest rate of a framerate field as 100-ns intervals (0: none usable).
void IntervalsOf(const GValue* rates, int64_t& minInterval, int64_t& maxInterval)
{
    minInterval = 0;
    maxInterval = 0;
    double best = 0, worst = -1;
    for (const auto& [n, d] : ListedRates(rates)) {
        if (d <= 0 || n < 0)
            continue;
        const double rate = double(n) / d;
        best = std::max(best, rate);
        worst = worst < 0 ? rate : std::min(worst, rate);
    }
    if (best > 0)
        minInterval = static_cast<int64_t>(kUnitsPerSecond / best);
    if (worst > 0)
        maxInterval = static_cast<int64_t>(kUnitsPerSecond / worst);
    else if (worst == 0)
        maxInterval = INT64_MAX;  // runs arbitrarily slowly
}

// Fixed sizes of a width or height field: the value itself or the values of a list.
std::vector<int> SizesOf(const GValue* value)
{
    std::vector<int> sizes;
    if (!value)
        return sizes;
    if (G_VALUE_HOLDS_INT(value)) {
        sizes.push_back(g_value_get_int(value));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            if (G_VALUE_HOLDS_INT(gst_value_list_get_value(value, i)))
                sizes.push_back(g_value_get_int(gst_value_list_get_value(value, i)));
    }
    return sizes;
}

bool InRange(const GValue* range, int size)
{
    const int step = std::max(1, gst_value_get_int_range_step(range));
    const int low = gst_value_get_int_range_min(range);
    return size >= low && size <= gst_value_get_int_range_max(range) && (size - low) % step == 0;
}

// The raw formats a structure names (one empty name when it names none: compressed video).
std::vector<QString> FormatsOf(const GstStructure* structure)
{
    std::vector<QString> formats;
    const GValue* value = gst_structure_get_value(structure, "format");
    if (value && G_VALUE_HOLDS_STRING(value))
        formats.push_back(QString::fromUtf8(g_value_get_string(value)));
    else if (value && GST_VALUE_HOLDS_LIST(value))
        for (guint f = 0; f < gst_value_list_get_size(value); ++f)
            formats.push_back(QString::fromUtf8(g_value_get_string(gst_value_list_get_value(value, f))));
    else
        formats.push_back(QString());
    return formats;
}

// The caps of one format and size of `structure`, rate left open.
SharedCaps FixedCaps(const GstStructure* structure, const QString& format, int width, int height)
{
    OwnedStructure fixed(gst_structure_new_empty(gst_structure_get_name(structure)));
    if (!format.isEmpty())
        gst_structure_set(fixed.get(), "format", G_TYPE_STRING, format.toUtf8().constData(), nullptr);
    gst_structure_set(fixed.get(), "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    for (const char* field : {"mpegversion", "systemstream"})
        if (const GValue* v = gst_structure_get_value(structure, field); v && gst_value_is_fixed(v))
            gst_structure_set_value(fixed.get(), field, v);
    return SharedCaps(OwnedCaps(gst_caps_new_full(fixed.release(), nullptr)));
}

void CapabilitiesOfStructure(const GstStructure* structure, std::vector<MediaCapability>& list)
{
    const QString mediaType = QString::fromUtf8(gst_structure_get_name(structure));
    int64_t minInterval = 0, maxInterval = 0;
    IntervalsOf(gst_structure_get_value(structure, "framerate"), minInterval, maxInterval);
    const int64_t maxRate = minInterval > 0 ? kUnitsPerSecond / minInterval : 0;
    const std::vector<std::pair<int, int>> sizes = FrameSizesOfCaps(structure);
    for (const QString& format : FormatsOf(structure)) {
        for (const auto& [frameWidth, frameHeight] : sizes) {
            MediaCapability capability;
            capability.videoInfo = mediaType == QLatin1String("video/x-raw") || mediaType == QLatin1String("image/jpeg")
                || mediaType == QLatin1String("video/mpeg");
            capability.mediaType = mediaType;
            capability.format = format;
            capability.width = frameWidth;
            capability.height = frameHeight;
            capability.minFrameInterval = minInterval;
            capability.maxFrameInterval = maxInterval;
            if (capability.width > 0 && capability.height > 0)
                capability.maxBitsPerSecond =
                    FrameBytesOf(structure, format, capability.width, capability.height) * 8 * maxRate;
            capability.caps = FixedCaps(structure, format, capability.width, capability.height);
            list.push_back(capability);
        }
    }
}

// The single output of a GStreamer camera: its formats are the device's caps.
class GstDevicePin final : public MediaPin {
public:
    explicit GstDevicePin(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device))) {}
    // An output offering fixed caps instead of a device's.
    explicit GstDevicePin(OwnedCaps offered) : fixedCaps(std::move(offered)) {}

    MediaResult QueryDirection(PinDirection& direction) override
    {
        direction = PinDirection::Output;
        return kMediaOk;
    }
    MediaResult QueryCategory(PinCategory& category) override
    {
        category = PinCategory::Capture;
        return kMediaOk;
    }
    MediaResult GetCapabilities(std::vector<MediaCapability>& list) override
    {
        list.clear();
        const OwnedCaps caps = OfferedCaps();
        if (!caps)
            return kMediaFail;
        CapabilitiesOfCaps(caps.get(), list);
        return kMediaOk;
    }
    MediaResult GetFormat(MediaFormatRequest& format) override
    {
        format = current;
        return kMediaOk;
    }
    MediaResult SetFormat(const MediaFormatRequest& format, SharedCaps& appliedCaps) override;

private:
    OwnedCaps OfferedCaps() const
    {
        return OwnedCaps(device ? gst_device_get_caps(device.get()) : gst_caps_ref(fixedCaps.get()));
    }

    OwnedDevice device;
    OwnedCaps fixedCaps;
    MediaFormatRequest current;
};

MediaResult GstDevicePin::SetFormat(const MediaFormatRequest& format, SharedCaps& appliedCaps)
{
    // A copy of the chosen capability's caps: the request's are shared and stay as they are.
    OwnedCaps wanted(format.caps ? gst_caps_copy(format.caps.get()) : nullptr);
    const OwnedCaps offered = OfferedCaps();
    if (!wanted || !offered || gst_caps_is_empty(wanted.get()))
        return kMediaFail;
    // The camera's rates at the chosen format and size: so that a camera offering 30, 24 and
    // 20 fps runs at 30 when 25 is asked.
    OwnedCaps common(gst_caps_intersect(offered.get(), wanted.get()));
    const std::optional<FrameRate> rate = ChooseFrameRate(common.get(), format.rateNumerator, format.rateDenominator);
    if (!rate) {
        qCWarning(lcCapture) << "the camera has no rate for" << format.caps.ToString();
        return kMediaFail;
    }
    gst_structure_set(gst_caps_get_structure(wanted.get(), 0), "framerate", GST_TYPE_FRACTION, rate->first,
                      rate->second, nullptr);
    appliedCaps = SharedCaps(std::move(wanted));
    current = format;
    return kMediaOk;
}

}  // namespace

std::vector<std::pair<int, int>> FrameSizesOfCaps(const GstStructure* structure)
{
    const GValue* width = gst_structure_get_value(structure, "width");
    const GValue* height = gst_structure_get_value(structure, "height");
    std::vector<std::pair<int, int>> sizes;
    if (width && height && GST_VALUE_HOLDS_INT_RANGE(width) && GST_VALUE_HOLDS_INT_RANGE(height)) {
        // A camera that scales to any size in a range: its smallest size and every size the
        // program offers that fits (the resolution list shows preset sizes only), and its largest.
        sizes.emplace_back(gst_value_get_int_range_min(width), gst_value_get_int_range_min(height));
        for (const ResolutionPreset& preset : kResolutionPresets)
            if (InRange(width, preset.width) && InRange(height, preset.height)
                && std::make_pair(preset.width, preset.height) != sizes.front())
                sizes.emplace_back(preset.width, preset.height);
        const std::pair<int, int> largest(gst_value_get_int_range_max(width), gst_value_get_int_range_max(height));
        if (largest != sizes.back() && largest != sizes.front())
            sizes.push_back(largest);
        return sizes;
    }
    // Fixed sizes: widths and heights pair up in order; a single height serves every width.
    const std::vector<int> widths = SizesOf(width);
    const std::vector<int> heights = SizesOf(height);
    for (size_t s = 0; s < widths.size() && !heights.empty(); ++s)
        sizes.emplace_back(widths[s], heights[std::min(s, heights.size() - 1)]);
    return sizes;
}

void CapabilitiesOfCaps(const GstCaps* caps, std::vector<MediaCapability>& list)
{
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i)
        CapabilitiesOfStructure(gst_caps_get_structure(caps, i), list);
}

std::shared_ptr<MediaPin> CreateDevicePin(GstDevice* device)
{
    return std::make_shared<GstDevicePin>(device);
}

std::shared_ptr<MediaPin> CreateCapsPin(const QString& caps)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    OwnedCaps offered(gst_caps_from_string(caps.toUtf8().constData()));
    if (!offered)
        return nullptr;
    return std::make_shared<GstDevicePin>(std::move(offered));
}
