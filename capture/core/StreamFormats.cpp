/*
 * Turns a camera's capabilities into StreamFormats and chooses the resolutions offered.
 * ClassifyOutputPins sets mainPin, which EnumerateStreamFormats reads into camera.formats through
 * StreamFormatOfCapability, each format carrying its place in that list as its index.
 * BuildResolutionList copies the best format of each size out of formats, index included, and
 * ApplyStreamFormat asks a pin for formats[index] through FillFormatRequest, keeping the caps the
 * pin accepted in appliedCaps.
 */
#include "capture/core/StreamFormats.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/DeviceEnumeration.h"
#include "capture/core/MediaBackend.h"
#include "capture/core/PictureProperties.h"

#include <algorithm>
#include <numeric>
#include <limits>

namespace {

constexpr int64_t kUnitsPerSecond = 10'000'000;  // frame intervals are in 100-ns units
// The rate a preset must reach to be offered, and the rate ServesBetter prefers among a camera's
// own sizes.
constexpr int32_t kOfferedMinimumRate = 25;
constexpr int kReadableAspectTerm = 21;  // 21:9 is the widest aspect people name

struct SubtypeRank {
    const char* subtype;
    int preference;
};

// Subtypes missing here all share kOtherSubtypePreference, which SubtypeNameOf takes as the sign
// of an unnamed subtype.
constexpr SubtypeRank kNamedSubtypes[] = {
    {"UYVY", 1}, {"YUY2", 2}, {"YV12", 3}, {"IYUV", 4},
    {"RGB32", 5}, {"RGB24", 6}, {"MJPG", 7}, {"MPEG2", 8},
};
constexpr int kOtherSubtypePreference = 10;

}  // namespace

int SubtypePreference(const QString& subtype)
{
    for (const SubtypeRank& rank : kNamedSubtypes)
        if (subtype == QLatin1String(rank.subtype))
            return rank.preference;
    return kOtherSubtypePreference;
}

// Media type alone decides for JPEG and MPEG, the raw format for raw video; an unknown media type
// comes back as itself, an unknown raw format as the format, so NV12 stays "NV12".
QString SubtypeOfMediaType(const QString& mediaType, const QString& format)
{
    if (mediaType == QLatin1String("image/jpeg"))
        return QStringLiteral("MJPG");
    if (mediaType == QLatin1String("video/mpeg"))
        return QStringLiteral("MPEG2");
    if (mediaType != QLatin1String("video/x-raw"))
        return mediaType;
    if (format == QLatin1String("I420"))
        return QStringLiteral("IYUV");
    if (format == QLatin1String("BGRx") || format == QLatin1String("xRGB"))
        return QStringLiteral("RGB32");
    if (format == QLatin1String("BGR"))
        return QStringLiteral("RGB24");
    return format;
}

QString SubtypeNameOf(const QString& subtype)
{
    return SubtypePreference(subtype) != kOtherSubtypePreference ? subtype : QString();
}

int PresetRowOf(int32_t width, int32_t height)
{
    for (size_t row = 0; row < kResolutionPresets.size(); ++row)
        if (kResolutionPresets[row].width == width && kResolutionPresets[row].height == height)
            return static_cast<int>(row);
    return -1;
}

QString ResolutionLabel(const StreamFormat& format)
{
    // A zero or negative side gives an empty label; it also spares the division below a gcd of 0
    // for a 0 x 0 size.
    if (format.width <= 0 || format.height <= 0)
        return QString();
    const int row = PresetRowOf(format.width, format.height);
    if (row >= 0) {
        const ResolutionPreset& preset = kResolutionPresets[row];
        return QString::asprintf("%d x %d (%s), %s", format.width, format.height, preset.aspect,
                                 preset.shortName);
    }
    // A size of the camera's own: its aspect when that reads as one (5:4, 4:3), else the size.
    const int divisor = std::gcd(format.width, format.height);
    const int across = format.width / divisor;
    const int down = format.height / divisor;
    // Both reduced terms must be at most 21: 1600 x 1200 divides by 400 to 4:3 and shows it, 1366
    // x 768 divides by 2 to 683:384 and shows the bare size.
    if (across <= kReadableAspectTerm && down <= kReadableAspectTerm)
        return QString::asprintf("%d x %d (%d:%d)", format.width, format.height, across, down);
    return QString::asprintf("%d x %d", format.width, format.height);
}

// Rates come from frame intervals by integer division: a shortest interval of 333333 gives 30 fps
// as maxRate, a longest of 2'000'000 gives 5 fps as minRate.
bool StreamFormatOfCapability(const MediaCapability& capability, int32_t index, StreamFormat& format)
{
    if (capability.result != kMediaOk || !capability.videoInfo)
        return false;
    // Sizes and intervals of zero would divide by zero below; such capabilities are unusable.
    if (capability.width <= 0 || capability.height <= 0)
        return false;
    if (capability.minFrameInterval <= 0 || capability.maxFrameInterval <= 0)
        return false;
    const int64_t maxRate = kUnitsPerSecond / capability.minFrameInterval;
    const int64_t minRate = kUnitsPerSecond / capability.maxFrameInterval;
    // A shortest interval above one second rounds the highest rate down to 0; such a capability is
    // refused before frameBytes divides by it.
    if (maxRate <= 0)
        return false;
    // Bytes per frame at the highest rate: 442'368'000 bit/s at 30 fps gives 442368000 / 8 / 30 =
    // 1'843'200 bytes.
    const int64_t frameBytes = capability.maxBitsPerSecond / 8 / maxRate;
    if (frameBytes < 0 || frameBytes > std::numeric_limits<int32_t>::max())
        return false;

    // format is reset only after every check passed, so a refused capability leaves the caller's
    // format as it was.
    format = StreamFormat{};
    format.index = index;
    format.width = capability.width;
    format.height = capability.height;
    format.minRate = static_cast<int32_t>(std::min<int64_t>(minRate, maxRate));
    format.maxRate = static_cast<int32_t>(std::min<int64_t>(maxRate, std::numeric_limits<int32_t>::max()));
    format.frameBytes = static_cast<int32_t>(frameBytes);
    format.subtype = SubtypeOfMediaType(capability.mediaType, capability.format);
    format.subtypeName = SubtypeNameOf(format.subtype);
    format.caps = capability.caps;
    return true;
}

// Returns kMediaFalse without a filter and the listing's failure when pins cannot be listed; pins
// set by an earlier call are never cleared here.
MediaResult ClassifyOutputPins(CaptureDevice& camera)
{
    if (!camera.filter)
        return kMediaFalse;
    std::vector<std::shared_ptr<MediaPin>> pins;
    const MediaResult listed = camera.filter->EnumPins(pins);
    if (MediaFailed(listed))
        return listed;
    for (const auto& pin : pins) {
        PinDirection direction = PinDirection::Input;
        if (!pin || pin->QueryDirection(direction) != kMediaOk || direction != PinDirection::Output)
            continue;
        // A pin whose category cannot be read is treated as a preview pin.
        PinCategory category = PinCategory::Preview;
        if (pin->QueryCategory(category) != kMediaOk)
            category = PinCategory::Preview;
        // The first preview or capture pin becomes mainPin; a later capture pin becomes
        // capturePin, the first still pin stillPin, and any other pin, such as a second preview
        // pin, is ignored.
        if (!camera.mainPin && !camera.capturePin
            && (category == PinCategory::Preview || category == PinCategory::Capture))
            camera.mainPin = pin;
        else if (!camera.capturePin && category == PinCategory::Capture)
            camera.capturePin = pin;
        else if (!camera.stillPin && category == PinCategory::Still)
            camera.stillPin = pin;
    }
    return camera.mainPin ? kMediaOk : kMediaFalse;
}

MediaResult EnumerateStreamFormats(CaptureDevice& camera)
{
    // formats is cleared first, so a camera without mainPin or whose listing fails ends with no
    // formats.
    camera.formats.clear();
    if (!camera.mainPin)
        return kMediaFalse;
    std::vector<MediaCapability> capabilities;
    const MediaResult listed = camera.mainPin->GetCapabilities(capabilities);
    if (listed != kMediaOk)
        return listed;
    // One unreadable capability does not make the others unusable: it is skipped, and only
    // a pin whose every capability failed reports the failure.
    MediaResult lastFailure = kMediaOk;
    // An empty list counts as read: the pin succeeds with no formats.
    bool anyRead = capabilities.empty();
    for (const MediaCapability& capability : capabilities) {
        if (capability.result != kMediaOk) {
            lastFailure = capability.result;
            continue;
        }
        anyRead = true;
        StreamFormat format;
        // The index is the format's place in formats, counted over accepted capabilities only, so
        // refused ones leave no gap.
        if (StreamFormatOfCapability(capability, static_cast<int32_t>(camera.formats.size()), format))
            camera.formats.push_back(std::move(format));
    }
    return anyRead ? kMediaOk : lastFailure;
}

void FillFormatRequest(const StreamFormat& format, int rate, MediaFormatRequest& request)
{
    // Rate 0 or above the top gives maxRate, below the bottom minRate: a 5 to 30 fps format asked
    // for 60 runs at 30, asked for 2 at 5.
    if (rate == 0 || rate > format.maxRate)
        rate = format.maxRate;
    if (rate < format.minRate)
        rate = format.minRate;
    if (rate < 1)  // a format that also runs below 1 fps still takes whole rates from 1 up
        rate = std::max(format.maxRate, 1);
    request.videoInfo = true;
    request.avgTimePerFrame = kUnitsPerSecond / rate;
    request.rateNumerator = rate;
    request.rateDenominator = 1;
    // bitRate follows the chosen rate: 1'843'200 bytes at 15 fps gives 221'184'000 bit/s.
    request.bitRate = int64_t(format.frameBytes) * rate * 8;
    request.width = format.width;
    request.height = format.height;
    // Bits per pixel: 1'843'200 bytes at 1280 x 720 gives 14'745'600 / 921'600 = 16.
    request.bitCount = (format.width > 0 && format.height > 0)
        ? static_cast<int32_t>(int64_t(format.frameBytes) * 8 / format.width / format.height)
        : 0;
    request.subtype = format.subtype;
    request.sampleSize = format.frameBytes;
    request.caps = format.caps;
}

MediaResult ApplyStreamFormat(CaptureDevice& camera, MediaPin* pin, int index, int rate)
{
    if (!pin || index < 0 || index >= static_cast<int>(camera.formats.size()))
        return kMediaFalse;
    MediaFormatRequest request;
    // The request starts from the pin's current format; fields FillFormatRequest does not set go
    // back as the pin reported them.
    const MediaResult current = pin->GetFormat(request);
    if (current != kMediaOk)
        return current;
    // A pin whose current format is not video is left as it is, and kMediaOk is returned.
    if (!request.videoInfo)
        return current;
    FillFormatRequest(camera.formats[index], rate, request);
    SharedCaps applied;
    const MediaResult result = pin->SetFormat(request, applied);
    // appliedCaps changes only on success, so after a refusal it still holds the caps last
    // accepted.
    if (result == kMediaOk)
        camera.appliedCaps = applied;
    else
        qCWarning(lcCapture) << "camera" << camera.friendlyName << "refused" << camera.formats[index].caps.ToString() << "at"
                             << request.rateNumerator << "fps ( result" << result << ")";
    return result;
}

namespace {

bool WiderThenTaller(const StreamFormat& a, const StreamFormat& b)
{
    if (a.width != b.width)
        return a.width > b.width;
    return a.height > b.height;
}

// Of two formats of one size, whether `candidate` serves better than `chosen`: among the presets
// only the subtype decides (both reach 25 fps); among a camera's own sizes a format that reaches
// 25 fps comes first, then the subtype, then the higher rate.
bool ServesBetter(const StreamFormat& candidate, const StreamFormat& chosen)
{
    const bool candidateFluent = candidate.maxRate >= kOfferedMinimumRate;
    const bool chosenFluent = chosen.maxRate >= kOfferedMinimumRate;
    if (candidateFluent != chosenFluent)
        return candidateFluent;
    const int candidatePreference = SubtypePreference(candidate.subtype);
    const int chosenPreference = SubtypePreference(chosen.subtype);
    if (candidatePreference != chosenPreference)
        return candidatePreference < chosenPreference;
    return candidate.maxRate > chosen.maxRate;
}

// One entry per size among the formats `offered` lets through, the best format of each size.
template <typename Offered>
std::vector<StreamFormat> OnePerSize(const std::vector<StreamFormat>& formats, Offered offered)
{
    std::vector<StreamFormat> sizes;
    for (const StreamFormat& format : formats) {
        if (!offered(format))
            continue;
        auto same = std::find_if(sizes.begin(), sizes.end(), [&](const StreamFormat& entry) {
            return entry.width == format.width && entry.height == format.height;
        });
        if (same == sizes.end())
            sizes.push_back(format);
        else if (ServesBetter(format, *same))
            *same = format;
    }
    std::stable_sort(sizes.begin(), sizes.end(), WiderThenTaller);
    return sizes;
}

}  // namespace

void BuildResolutionList(const CaptureDevice& camera, std::vector<StreamFormat>& resolutions)
{
    // resolutions is replaced, not added to; a preset reaching only 15 fps is left out here and
    // shows only when no preset qualifies.
    resolutions = OnePerSize(camera.formats, [](const StreamFormat& format) {
        return PresetRowOf(format.width, format.height) >= 0 && format.maxRate >= kOfferedMinimumRate;
    });
    // A camera none of whose formats is a preset (document and industrial cameras, a 720p camera
    // at 15 fps) offers its own sizes instead: without a size the camera could give, it would
    // show no picture at all.
    if (resolutions.empty())
        resolutions = OnePerSize(camera.formats, [](const StreamFormat&) { return true; });
}
