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
#include <utility>
#include <memory>

// How starting a recording's writer went; the reason says it for people and the log.
struct WriterStartOutcome {
    enum class Result {
        Writing,                 // the writer runs
        NoPicture,               // no file, or no camera format to record
        UnreadablePicture,       // the camera's format cannot be read
        UnconvertiblePicture,    // no conversion to a format the file can store
        UnreadableSound,         // the sound's format cannot be read
        NoWriter,                // the muxer is missing
        WriterDidNotStart,       // the writer's pipeline refused to run
    };
    Result result = Result::Writing;
    QString reason;

    bool Writing() const { return result == Result::Writing; }
    static WriterStartOutcome Failed(Result result, QString reason) { return {result, std::move(reason)}; }
};

class RecordedPicture {
public:
    RecordedPicture() = default;
    RecordedPicture(const RecordedPicture&) = delete;
    RecordedPicture& operator=(const RecordedPicture&) = delete;

    // Takes the camera's negotiated caps; Writing when they can be stored, else why not.
    // A camera that reports no rate is stored at 30 frames a second.
    WriterStartOutcome Configure(GstCaps* cameraCaps);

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
