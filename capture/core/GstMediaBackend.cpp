#include "capture/core/GstMediaBackend.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"

#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"
#include "capture/core/V4l2PictureControls.h"

#include <gst/gst.h>
#include <gst/video/colorbalance.h>
#include <gst/video/video.h>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;

QString StringProperty(GstStructure* properties, const char* key)
{
    const GValue* value = properties ? gst_structure_get_value(properties, key) : nullptr;
    if (!value)
        return {};
    if (G_VALUE_HOLDS_STRING(value))
        return QString::fromUtf8(g_value_get_string(value));
    // Providers give numbers (a card's index) as text, but a number is read as one too.
    OwnedString text(gst_value_serialize(value));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// The device node or the sound server's object path, whichever the provider gives.
QString DevicePathOf(GstDevice* device)
{
    GstStructure* properties = gst_device_get_properties(device);
    QString path;
    for (const char* key : {"api.v4l2.path", "device.path", "object.path", "node.name", "device.string",
                            "api.alsa.path", "udev.id"}) {
        path = StringProperty(properties, key);
        if (!path.isEmpty())
            break;
    }
    if (properties)
        gst_structure_free(properties);
    return path;
}

}  // namespace

QString V4l2NodeOf(const GstStructure* properties)
{
    QString node;
    if (properties) {
        node = StringProperty(const_cast<GstStructure*>(properties), "api.v4l2.path");
        const QString path = StringProperty(const_cast<GstStructure*>(properties), "device.path");
        const QString object = StringProperty(const_cast<GstStructure*>(properties), "object.path");
        if (node.isEmpty() && path.startsWith(QLatin1String("/dev/video")))
            node = path;
        if (node.isEmpty() && object.startsWith(QLatin1String("v4l2:/dev/")))
            node = object.mid(5);
    }
    // One node under several names (/dev/v4l/by-id/... links) is one camera.
    const QString canonical = node.isEmpty() ? QString() : QFileInfo(node).canonicalFilePath();
    return canonical.isEmpty() ? node : canonical;
}

QString HardwareOfDevice(const GstStructure* properties, bool video)
{
    if (video)
        return V4l2NodeOf(properties);
    if (!properties)
        return {};
    // PulseAudio names the card and device as "alsa.card"/"alsa.device", PipeWire as well
    // or as "api.alsa.pcm.card"/"api.alsa.pcm.device".
    for (const auto& [cardKey, deviceKey] : {std::pair{"alsa.card", "alsa.device"},
                                             std::pair{"api.alsa.pcm.card", "api.alsa.pcm.device"}}) {
        const QString card = StringProperty(const_cast<GstStructure*>(properties), cardKey);
        if (card.isEmpty())
            continue;
        QString device = StringProperty(const_cast<GstStructure*>(properties), deviceKey);
        return QStringLiteral("alsa:%1,%2").arg(card, device.isEmpty() ? QStringLiteral("0") : device);
    }
    return {};
}

namespace {

// The GstColorBalance of a live source element (the element itself or one inside its bin).
GstColorBalance* BalanceOf(GstElement* element)
{
    if (!element)
        return nullptr;
    if (GST_IS_COLOR_BALANCE(element))
        return GST_COLOR_BALANCE(gst_object_ref(element));
    if (GST_IS_BIN(element))
        if (GstElement* inner = gst_bin_get_by_interface(GST_BIN(element), GST_TYPE_COLOR_BALANCE))
            return GST_COLOR_BALANCE(inner);
    return nullptr;
}

const char* ChannelOfId(int id)
{
    switch (id) {
    case PictureIdBrightness: return "BRIGHTNESS";
    case PictureIdContrast: return "CONTRAST";
    case PictureIdHue: return "HUE";
    case PictureIdSaturation: return "SATURATION";
    default: return nullptr;
    }
}

GstColorBalanceChannel* FindChannel(GstColorBalance* balance, const char* label)
{
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        if (channel->label && g_ascii_strcasecmp(channel->label, label) == 0)
            return channel;
        // Drivers often prefix the label ("V4L2_BRIGHTNESS" and the like).
        if (channel->label && g_str_has_suffix(channel->label, label))
            return channel;
    }
    return nullptr;
}

// A source that lends out memory its device may take back at any moment (PipeWire's source
// hands out the daemon's buffers, which go when the node renegotiates or disappears) is asked
// to copy each frame: the session keeps frames for photos, the preview converts them and a
// recording writes them after the source has moved on.
void KeepFramesOwn(GstElement* element)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "always-copy"))
        g_object_set(element, "always-copy", TRUE, nullptr);
}

class GstDeviceFilter;

// Picture controls acting on the newest live element the filter created. Values set are
// kept and applied again to every later element, as a driver keeps its settings.
class ColorBalanceControls final : public PictureControls {
public:
    explicit ColorBalanceControls(std::shared_ptr<const GstDeviceFilter> filter) : filter(std::move(filter)) {}
    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step, int32_t& defaultValue) override;
    bool Get(int id, int32_t& value) override;
    bool Set(int id, int32_t value, int flags) override;

private:
    // Runs `use` with the camera's colour balance and the channel named `label`; false (and
    // `use` not run) when the camera or the channel is not there.
    bool WithChannel(const char* label,
                     const std::function<void(GstColorBalance*, GstColorBalanceChannel*)>& use) const;

    std::shared_ptr<const GstDeviceFilter> filter;
};

class GstDeviceFilter final : public MediaFilter, public std::enable_shared_from_this<GstDeviceFilter> {
public:
    explicit GstDeviceFilter(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device)))
    {
        g_weak_ref_init(&lastElement, nullptr);
    }
    ~GstDeviceFilter() override
    {
        g_weak_ref_clear(&lastElement);
        if (probe)
            gst_object_unref(probe);
        gst_object_unref(device);
    }

    GstElement* CreateSourceElement(const char* name) const override
    {
        GstElement* element = gst_device_create_element(device, name);
        if (!element)
            return nullptr;
        KeepFramesOwn(element);
        g_weak_ref_set(&lastElement, element);
        ApplyKeptValues(element);
        return element;
    }

    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& pins) const override;

    MediaResult QueryPictureControls(std::shared_ptr<PictureControls>& controls) const override
    {
        // The V4L2 node the device names (a PipeWire camera names its node as well), else
        // its path.
        GstStructure* properties = gst_device_get_properties(device);
        QString path = V4l2NodeOf(properties);
        if (properties)
            gst_structure_free(properties);
        if (path.isEmpty())
            path = DevicePathOf(device);
        if (auto v4l2 = OpenV4l2PictureControls(path)) {
            controls = std::move(v4l2);
            return kMediaOk;
        }
        GstElement* element = ControlElement();
        GstColorBalance* balance = BalanceOf(element);
        if (element)
            gst_object_unref(element);
        if (!balance) {
            controls.reset();
            return kMediaNoInterface;
        }
        gst_object_unref(balance);
        controls = std::make_shared<ColorBalanceControls>(shared_from_this());
        return kMediaOk;
    }

    // The live element, or (before the session made one) a probe element that is never
    // started; a new reference or nullptr.
    GstElement* ControlElement() const
    {
        if (auto* live = static_cast<GstElement*>(g_weak_ref_get(&lastElement)))
            return live;
        std::lock_guard lock(guard);
        if (!probe) {
            probe = gst_device_create_element(device, nullptr);
            if (probe)
                gst_object_ref_sink(probe);
        }
        return probe ? GST_ELEMENT(gst_object_ref(probe)) : nullptr;
    }

    // Defaults are the values of a fresh element.
    bool DefaultOf(const char* label, int32_t& value) const
    {
        std::lock_guard lock(guard);
        const auto found = defaults.find(label);
        if (found == defaults.end())
            return false;
        value = found->second;
        return true;
    }
    void RememberDefault(const char* label, int32_t value) const
    {
        std::lock_guard lock(guard);
        defaults.emplace(label, value);
    }
    void Keep(const char* label, int32_t value) const
    {
        std::lock_guard lock(guard);
        kept[label] = value;
    }

    GstDevice* device;

private:
    void ApplyKeptValues(GstElement* element) const
    {
        std::map<std::string, int32_t> values;
        {
            std::lock_guard lock(guard);
            values = kept;
        }
        if (values.empty())
            return;
        GstColorBalance* balance = BalanceOf(element);
        if (!balance)
            return;
        for (const auto& [label, value] : values)
            if (GstColorBalanceChannel* channel = FindChannel(balance, label.c_str()))
                gst_color_balance_set_value(balance, channel, value);
        gst_object_unref(balance);
    }

    mutable GWeakRef lastElement;
    mutable std::mutex guard;
    mutable GstElement* probe = nullptr;
    mutable std::map<std::string, int32_t> defaults;
    mutable std::map<std::string, int32_t> kept;
};

bool ColorBalanceControls::WithChannel(
    const char* label, const std::function<void(GstColorBalance*, GstColorBalanceChannel*)>& use) const
{
    GstElement* element = filter->ControlElement();
    GstColorBalance* balance = BalanceOf(element);
    bool found = false;
    if (balance) {
        if (GstColorBalanceChannel* channel = FindChannel(balance, label)) {
            use(balance, channel);
            found = true;
        }
        gst_object_unref(balance);
    }
    if (element)
        gst_object_unref(element);
    return found;
}

bool ColorBalanceControls::GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step,
                                    int32_t& defaultValue)
{
    const char* label = ChannelOfId(id);
    return label && WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        minimum = channel->min_value;
        maximum = channel->max_value;
        step = 1;
        int32_t fresh = 0;
        if (!filter->DefaultOf(label, fresh)) {
            fresh = gst_color_balance_get_value(balance, channel);
            filter->RememberDefault(label, fresh);
        }
        defaultValue = fresh;
    });
}

bool ColorBalanceControls::Get(int id, int32_t& value)
{
    const char* label = ChannelOfId(id);
    return label && WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        value = gst_color_balance_get_value(balance, channel);
    });
}

bool ColorBalanceControls::Set(int id, int32_t value, int flags)
{
    const char* label = ChannelOfId(id);
    if (!label)
        return false;
    // Colour balance has no automatic mode: automatic means the element's default.
    if (flags & FlagsAuto) {
        int32_t fresh = 0;
        if (filter->DefaultOf(label, fresh))
            value = fresh;
    }
    return WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        gst_color_balance_set_value(balance, channel, value);
        filter->Keep(label, value);
    });
}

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

// Calls visit(numerator, denominator) for each rate a framerate field lists: the rate itself,
// each rate of a list, or both ends of a range.
template <typename Visit>
void ForEachListedRate(const GValue* rates, Visit visit)
{
    if (!rates) {
        return;
    } else if (GST_VALUE_HOLDS_FRACTION(rates)) {
        visit(gst_value_get_fraction_numerator(rates), gst_value_get_fraction_denominator(rates));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rates)) {
        const GValue* low = gst_value_get_fraction_range_min(rates);
        const GValue* high = gst_value_get_fraction_range_max(rates);
        visit(gst_value_get_fraction_numerator(low), gst_value_get_fraction_denominator(low));
        visit(gst_value_get_fraction_numerator(high), gst_value_get_fraction_denominator(high));
    } else if (GST_VALUE_HOLDS_LIST(rates)) {
        for (guint i = 0; i < gst_value_list_get_size(rates); ++i) {
            const GValue* one = gst_value_list_get_value(rates, i);
            if (GST_VALUE_HOLDS_FRACTION(one))
                visit(gst_value_get_fraction_numerator(one), gst_value_get_fraction_denominator(one));
        }
    }
}

// Highest and lowest rate of a framerate field as 100-ns intervals (0: none usable).
void IntervalsOf(const GValue* rates, int64_t& minInterval, int64_t& maxInterval)
{
    minInterval = 0;
    maxInterval = 0;
    double best = 0, worst = -1;
    ForEachListedRate(rates, [&](int n, int d) {
        if (d <= 0 || n < 0)
            return;
        const double rate = double(n) / d;
        best = std::max(best, rate);
        worst = worst < 0 ? rate : std::min(worst, rate);
    });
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

namespace {

// One capability per format and size of the device's caps.
void CapabilitiesOf(GstCaps* caps, std::vector<MediaCapability>& list)
{
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        const QString mediaType = QString::fromUtf8(gst_structure_get_name(structure));
        std::vector<QString> formats;
        const GValue* formatValue = gst_structure_get_value(structure, "format");
        if (formatValue && G_VALUE_HOLDS_STRING(formatValue))
            formats.push_back(QString::fromUtf8(g_value_get_string(formatValue)));
        else if (formatValue && GST_VALUE_HOLDS_LIST(formatValue))
            for (guint f = 0; f < gst_value_list_get_size(formatValue); ++f)
                formats.push_back(QString::fromUtf8(g_value_get_string(gst_value_list_get_value(formatValue, f))));
        else
            formats.push_back(QString());
        int64_t minInterval = 0, maxInterval = 0;
        IntervalsOf(gst_structure_get_value(structure, "framerate"), minInterval, maxInterval);
        const std::vector<std::pair<int, int>> sizes = FrameSizesOfCaps(structure);
        for (const QString& format : formats) {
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
                const int64_t maxRate = minInterval > 0 ? kUnitsPerSecond / minInterval : 0;
                if (capability.width > 0 && capability.height > 0)
                    capability.maxBitsPerSecond =
                        FrameBytesOf(structure, format, capability.width, capability.height) * 8 * maxRate;
                GstStructure* fixed = gst_structure_new_empty(gst_structure_get_name(structure));
                if (!format.isEmpty())
                    gst_structure_set(fixed, "format", G_TYPE_STRING, format.toUtf8().constData(), nullptr);
                gst_structure_set(fixed, "width", G_TYPE_INT, capability.width, "height", G_TYPE_INT,
                                  capability.height, nullptr);
                for (const char* field : {"mpegversion", "systemstream"})
                    if (const GValue* v = gst_structure_get_value(structure, field); v && gst_value_is_fixed(v))
                        gst_structure_set_value(fixed, field, v);
                gchar* text = gst_structure_to_string(fixed);
                capability.caps = QString::fromUtf8(text);
                g_free(text);
                gst_structure_free(fixed);
                list.push_back(capability);
            }
        }
    }
}

// The rates a framerate field lets a camera run at, for a request of n/d: each listed rate, and
// of a range its ends and the rate asked for when it lies inside. Zero rates are left out.
std::vector<std::pair<int, int>> RatesToChooseFrom(const GValue* rates, int n, int d)
{
    std::vector<std::pair<int, int>> out;
    ForEachListedRate(rates, [&](int rn, int rd) {
        if (rn > 0 && rd > 0)
            out.emplace_back(rn, rd);
    });
    if (rates && GST_VALUE_HOLDS_FRACTION_RANGE(rates) && d > 0) {
        const GValue* low = gst_value_get_fraction_range_min(rates);
        const GValue* high = gst_value_get_fraction_range_max(rates);
        const int ln = gst_value_get_fraction_numerator(low), ld = gst_value_get_fraction_denominator(low);
        const int hn = gst_value_get_fraction_numerator(high), hd = gst_value_get_fraction_denominator(high);
        if (n > 0 && int64_t(n) * ld >= int64_t(ln) * d && int64_t(n) * hd <= int64_t(hn) * d)
            out.emplace_back(n, d);
    }
    return out;
}

// Whether rate a (an/ad) suits a request of n/d better than rate b: a rate that reaches the
// request beats one that does not; of two that reach it the lower, of two that do not the higher.
bool BetterRate(int an, int ad, int bn, int bd, int n, int d)
{
    const auto reaches = [&](int rn, int rd) { return int64_t(rn) * d >= int64_t(n) * rd; };
    const bool aReaches = reaches(an, ad), bReaches = reaches(bn, bd);
    if (aReaches != bReaches)
        return aReaches;
    const bool aLower = int64_t(an) * bd < int64_t(bn) * ad;
    return aReaches ? aLower : (!aLower && int64_t(an) * bd != int64_t(bn) * ad);
}

// The single output of a GStreamer camera: its formats are the device's caps.
class GstDevicePin final : public MediaPin {
public:
    explicit GstDevicePin(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device))) {}
    // An output offering fixed caps instead of a device's (takes the reference).
    explicit GstDevicePin(GstCaps* offered) : fixedCaps(offered) {}
    ~GstDevicePin() override
    {
        if (device)
            gst_object_unref(device);
        if (fixedCaps)
            gst_caps_unref(fixedCaps);
    }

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
        GstCaps* caps = OfferedCaps();
        if (!caps)
            return kMediaFail;
        CapabilitiesOf(caps, list);
        gst_caps_unref(caps);
        return kMediaOk;
    }
    MediaResult GetFormat(MediaFormatRequest& format) override
    {
        format = current;
        return kMediaOk;
    }
    MediaResult SetFormat(const MediaFormatRequest& format, QString& appliedCaps) override
    {
        GstCaps* wanted = gst_caps_from_string(format.caps.toUtf8().constData());
        GstCaps* offered = OfferedCaps();
        MediaResult result = kMediaFail;
        if (wanted && offered && !gst_caps_is_empty(wanted)) {
            GstCaps* common = gst_caps_intersect(offered, wanted);
            // The camera may list the size more than once, with lists or ranges of rates: of
            // all its rates, the lowest that reaches the one asked for wins, so that a camera
            // offering 30, 24 and 20 fps runs at 30 when 25 is asked; a camera that cannot
            // reach it runs at its fastest. A zero rate (variable) is never chosen.
            const int numerator = format.rateNumerator, denominator = std::max(1, format.rateDenominator);
            int bestN = 0, bestD = 1;
            bool found = false;
            for (guint i = 0; i < gst_caps_get_size(common); ++i) {
                const GValue* rates = gst_structure_get_value(gst_caps_get_structure(common, i), "framerate");
                for (const auto& [n, d] : RatesToChooseFrom(rates, numerator, denominator)) {
                    if (!found || BetterRate(n, d, bestN, bestD, numerator, denominator)) {
                        bestN = n;
                        bestD = d;
                        found = true;
                    }
                }
            }
            if (found) {
                GstStructure* chosen = gst_caps_get_structure(wanted, 0);
                gst_structure_set(chosen, "framerate", GST_TYPE_FRACTION, bestN, bestD, nullptr);
                OwnedString text(gst_caps_to_string(wanted));
                appliedCaps = QString::fromUtf8(text.get());
                current = format;
                result = kMediaOk;
            } else {
                qCWarning(lcCapture) << "the camera has no rate for" << format.caps;
            }
            gst_caps_unref(common);
        }
        if (wanted)
            gst_caps_unref(wanted);
        if (offered)
            gst_caps_unref(offered);
        return result;
    }

private:
    GstCaps* OfferedCaps() const { return device ? gst_device_get_caps(device) : gst_caps_ref(fixedCaps); }

    GstDevice* device = nullptr;
    GstCaps* fixedCaps = nullptr;
    MediaFormatRequest current;
};

MediaResult GstDeviceFilter::EnumPins(std::vector<std::shared_ptr<MediaPin>>& pins) const
{
    pins.clear();
    pins.push_back(std::make_shared<GstDevicePin>(device));
    return kMediaOk;
}

class GstDeviceEntry final : public MediaDeviceEntry {
public:
    explicit GstDeviceEntry(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device))) {}
    ~GstDeviceEntry() override { gst_object_unref(device); }

    MediaResult OpenProperties() override { return kMediaOk; }
    MediaResult ReadProperty(DeviceProperty property, QString& value) override
    {
        switch (property) {
        case DeviceProperty::FriendlyName: {
            gchar* name = gst_device_get_display_name(device);
            if (!name)
                return kMediaFail;
            value = QString::fromUtf8(name);
            g_free(name);
            return kMediaOk;
        }
        case DeviceProperty::Clsid: {
            // The kind of element the device makes, named after its factory.
            OwnedElement element = AdoptFloating(gst_device_create_element(device, nullptr));
            if (!element)
                return kMediaFail;
            GstElementFactory* factory = gst_element_get_factory(element.get());
            value = factory ? QString::fromUtf8(GST_OBJECT_NAME(factory))
                            : QString::fromUtf8(G_OBJECT_TYPE_NAME(element.get()));
            return kMediaOk;
        }
        case DeviceProperty::Hardware: {
            GstStructure* properties = gst_device_get_properties(device);
            value = HardwareOfDevice(properties, gst_device_has_classes(device, "Video"));
            if (properties)
                gst_structure_free(properties);
            return value.isEmpty() ? kMediaFail : kMediaOk;
        }
        case DeviceProperty::DevicePath: {
            const QString path = DevicePathOf(device);
            if (path.isEmpty())
                return kMediaFail;
            value = path;
            return kMediaOk;
        }
        }
        return kMediaFail;
    }
    MediaResult Bind(std::shared_ptr<MediaFilter>& filter) override
    {
        // A device that cannot make its element any more is not bindable.
        if (!AdoptFloating(gst_device_create_element(device, nullptr))) {
            OwnedString name(gst_device_get_display_name(device));
            qCWarning(lcCapture) << "device" << (name ? name.get() : "?") << "cannot be bound: it makes no element";
            return kMediaDeviceGone;
        }
        filter = std::make_shared<GstDeviceFilter>(device);
        return kMediaOk;
    }

private:
    GstDevice* device;
};

class GstBackend final : public MediaBackend {
public:
    MediaResult ListDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices) override
    {
        devices.clear();
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        if (!monitor) {
            qCWarning(lcCapture) << "devices cannot be listed: GStreamer made no device monitor";
            return kMediaFail;
        }
        gst_device_monitor_add_filter(monitor, category == DeviceCategory::Video ? "Video/Source" : "Audio/Source",
                                      nullptr);
        GList* list = gst_device_monitor_get_devices(monitor);
        for (GList* item = list; item; item = item->next)
            devices.push_back(std::make_shared<GstDeviceEntry>(GST_DEVICE(item->data)));
        g_list_free_full(list, gst_object_unref);
        gst_object_unref(monitor);
        return devices.empty() ? kMediaFalse : kMediaOk;
    }
};

}  // namespace

std::shared_ptr<MediaPin> CreateCapsPin(const QString& caps)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstCaps* offered = gst_caps_from_string(caps.toUtf8().constData());
    if (!offered)
        return nullptr;
    return std::make_shared<GstDevicePin>(offered);
}

MediaBackend& GstreamerMediaBackend()
{
    static GstBackend backend;
    return backend;
}
