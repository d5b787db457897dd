#pragma once
// How a recording stores its camera's pictures. Compressed frames and raw frames already laid
// out as players read them go into the file as they are (sharing the camera's memory); other
// raw frames are packed (rows as long as their pixels need) or converted to I420 when the
// muxer does not take their format.
//
// Threads: Configure once before any frame; Stored from one thread at a time (the recording's
// frames come in order from one streaming thread), never under the recorder's lock.

#include "capture/core/GstOwned.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QString>

#include <cstdint>
#include <memory>

class RecordedPicture {
public:
    RecordedPicture() = default;
    RecordedPicture(const RecordedPicture&) = delete;
    RecordedPicture& operator=(const RecordedPicture&) = delete;

    // Takes the camera's negotiated caps; false (with `reason`) when they cannot be stored.
    // A camera that reports no rate is stored at 30 frames a second.
    bool Configure(GstCaps* cameraCaps, QString& reason);

    // What the file stores.
    GstCaps* StoredCaps() const { return storedCaps.get(); }
    int RateNumerator() const { return rateNumerator; }
    int RateDenominator() const { return rateDenominator; }
    GstClockTime FrameDuration() const { return frameDuration; }
    // The size of one stored frame, for raw pictures; an estimate for compressed ones.
    uint64_t FrameBytes() const;

    // `frame` as the file stores it, with its own timestamps free to set; null when it cannot
    // be read (or there is no memory).
    OwnedBuffer Stored(GstBuffer* frame) const;

private:
    OwnedCaps storedCaps;
    int rateNumerator = 30;
    int rateDenominator = 1;
    GstClockTime frameDuration = GST_SECOND / 30;
    bool raw = false;
    GstVideoInfo cameraInfo{};
    GstVideoInfo storedInfo{};               // rows packed tightly
    struct ConverterFree {
        void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
    };
    std::unique_ptr<GstVideoConverter, ConverterFree> converter;  // for raw formats the muxer does not take
};
