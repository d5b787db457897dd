#pragma once
// Opening a camera, its stream formats, and the resolutions offered to the user.

#include "capture/core/CaptureTypes.h"
#include "capture/core/DeviceEnumeration.h"
#include "capture/core/MediaResult.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct MediaCapability;

struct ResolutionPreset {
    int32_t width;
    int32_t height;
    const char* name;
    const char* shortName;
    const char* aspect;
};

// The only frame sizes the program offers, smallest first.
inline constexpr std::array<ResolutionPreset, 9> kResolutionPresets{{
    {320, 240, "QVGA", "QVGA", "4:3"},
    {640, 360, "SD", "360p", "16:9"},
    {640, 480, "VGA", "VGA", "4:3"},
    {800, 600, "SVGA", "SVGA", "4:3"},
    {854, 480, "FWVGA", "480p", "16:9"},
    {1024, 768, "XGA", "XGA", "4:3"},
    {1280, 720, "HD", "720p", "16:9"},
    {1280, 960, "SXGA", "SXGA", "4:3"},
    {1920, 1080, "Full HD", "1080p", "16:9"},
}};

// Lower is better: UYVY 1, YUY2 2, YV12 3, IYUV 4, RGB32 5, RGB24 6, MJPG 7, MPEG2 8, others 10.
int SubtypePreference(const QString& subtype);
// The program's subtype of a GStreamer media type and raw format ("I420" is "IYUV", ...).
QString SubtypeOfMediaType(const QString& mediaType, const QString& format);
// The subtype's name when it is one of the named ones, else empty.
QString SubtypeNameOf(const QString& subtype);

// Sorts the filter's output pins into mainPin, capturePin and stillPin. 0 when mainPin
// was found, 1 when not.
MediaResult ClassifyOutputPins(CaptureDevice& camera);
// Reads the usable capabilities of mainPin into formats.
MediaResult EnumerateStreamFormats(CaptureDevice& camera);
// Asks `pin` for formats[index] at `rate` frames per second (0: the format's highest; others
// are clamped to the format's range). On success appliedCaps holds what the camera is asked for.
MediaResult ApplyStreamFormat(CaptureDevice& camera, MediaPin* pin, int index, int rate);
// The request ApplyStreamFormat sends for `format` at `rate` (after clamping).
struct MediaFormatRequest;
void FillFormatRequest(const StreamFormat& format, int rate, MediaFormatRequest& request);

// The StreamFormat of a capability; false for one the program cannot use (not video,
// zero size, zero frame interval, highest rate below 1 fps, absurd frame size).
bool StreamFormatOfCapability(const MediaCapability& capability, int32_t index, StreamFormat& format);

// The offered resolutions: preset sizes reaching 25 fps, one per size (the preferred
// subtype wins), wider first, then taller. A camera with no such format offers each of its
// own sizes instead (a format reaching 25 fps wins, then the subtype, then the rate).
void BuildResolutionList(const CaptureDevice& camera, std::vector<StreamFormat>& resolutions);
// The preset row of a frame size, or -1.
int PresetRowOf(int32_t width, int32_t height);
// "1280 x 720 (16:9), 720p" for a preset size, "1600 x 1200 (4:3)" or "1366 x 768" for
// another; empty for no size.
QString ResolutionLabel(const StreamFormat& format);
