#pragma once
// Where each camera frame and each block of sound of one recording goes in its file.
//
// Frames keep their place in time: the file runs at a constant rate, and every place from the
// first frame to the stop holds either its frame or, for a frame that never reached the file
// (the disk could not keep up, the camera skipped one), an empty mark, which players show as
// the previous frame. Sound starts at the first frame, never runs ahead of the places already
// given to the picture, and ends with the last one, so picture and sound stay in step and have
// the same length however slow the disk.
//
// Threads: every call takes the timeline's lock; frames come from one streaming thread, sound
// from another, the stop and the ends from the UI thread and the writer's threads. The outputs
// are called with the lock held, must return at once and must not call back. Nothing that
// takes time (converting a frame) happens under the lock: a frame is made ready for the file
// between Wants and PlaceFrame.

#include "capture/core/GstOwned.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SoundPlacement;

class RecordingTimeline {
public:
    // Where placed buffers go: the muxer's two inputs.
    struct Output {
        std::function<void(OwnedBuffer)> frame;   // a frame or an empty mark, stamped with its place
        std::function<void(OwnedBuffer)> sound;   // a block of sound, stamped with its place
        std::function<void()> pictureEnded;
        std::function<void()> soundEnded;          // only with a sound stream
        // True when what waits for the disk is all it may be: the frame now is left out.
        std::function<bool()> diskIsBehind;
    };
    // Buffers captured before `startTime` are not recorded; `audio` is the sound's format, or
    // nullptr for a silent file.
    RecordingTimeline(GstClockTime startTime, GstClockTime frameDuration, const GstAudioInfo* audio, Output output);
    ~RecordingTimeline();
    RecordingTimeline(const RecordingTimeline&) = delete;
    RecordingTimeline& operator=(const RecordingTimeline&) = delete;

    // Camera's streaming thread, before a frame captured at `pts` is made ready for the file:
    // false when it is not taken (before the start, after the end, or the disk is behind: its
    // place is marked then, and counted as lost to the disk).
    bool Wants(GstClockTime pts);
    // The frame captured at `pts`, ready for the file (null: it could not be made ready).
    void PlaceFrame(OwnedBuffer frame, GstClockTime pts);
    // A block of sound as the microphone delivered it, capture time in running time.
    void PlaceSound(GstBuffer* block);

    // Ends the picture at `stopTime`: the places up to it are filled (with frames, or marked
    // where none came) once the first frame captured at or after it arrives.
    void RequestStop(GstClockTime stopTime);
    // Ends both streams now; after a stop request the places up to the stop are marked.
    void CloseStreams();
    // The sound source is gone: silence from here to the picture's end.
    void EndSound();
    // Writing failed: nothing more is placed, the streams end as they are (CloseStreams).
    void Fail();
    // The writer is going away: the outputs are never called again.
    void Abandon();

    // Real frames placed.
    uint64_t FramesPlaced() const { return framesPlaced.load(); }
    // Places marked empty: every frame lost, before the writer or at it.
    uint64_t PlacesMarked() const { return placesMarked.load(); }
    // Of those, frames left out because what waited for the disk was all it may be.
    uint64_t FramesLostToDisk() const { return framesLostToDisk.load(); }
    // Frames left out as the picture ran ahead of its time.
    uint64_t FramesSkipped() const { return framesSkipped.load(); }
    uint64_t SilenceBlocks() const { return silenceBlocks.load(); }
    // Sound the microphone did not deliver once it had started, filled with silence.
    std::chrono::milliseconds SoundMissing() const;

private:
    struct HeldFrame {
        OwnedBuffer frame;
        GstClockTime pts;   // capture time
    };

    // Frames; all with `lock` held.
    void PlacePastTheStop(OwnedBuffer frame, GstClockTime pts);
    // A frame's place in the file; none when the picture is ahead of its time and it is left out.
    std::optional<uint64_t> PlaceOf(GstClockTime pts);
    // The frames held after a late one go in as far as the later ones tell where; all of them
    // with `noneFollow` (no more frames come before the stop or a mark).
    void PlaceHeldFrames(bool noneFollow);
    void WriteFrame(OwnedBuffer frame);   // into the next place
    void MarkUntil(uint64_t slot);        // empty places up to `slot` (exclusive)
    uint64_t PlaceByTime(GstClockTime pts) const;
    uint64_t StopSlot() const;            // the first place at or after the stop
    void CloseVideo();
    void CloseAudio();

    // Sound; all with `lock` held.
    void PlacePendingSound();
    guint64 PictureSamples() const;   // the samples as long as the places filled
    void WriteSound(OwnedBuffer block, guint64 samples);
    // Silence up to `untilSample`; `gap`: it stands for sound the microphone did not deliver
    // (not the time before it started).
    void WriteSilence(guint64 untilSample, bool gap);
    void FillSoundBehindPicture();
    void WriteRepeated(GstBuffer* block, guint64 samples);   // its first sample again
    // A new block of `samples` whose bytes `fill` writes; null when there is no memory.
    OwnedBuffer NewSoundBlock(guint64 samples, const std::function<void(guint8*, gsize)>& fill) const;

    const Output output;
    const GstClockTime requestedStart;
    const GstClockTime frameDuration;
    const bool withSound;
    GstAudioInfo audioInfo{};
    int audioRate = 0;
    int audioFrameBytes = 0;

    std::mutex lock;
    bool failed = false;
    bool videoClosed = false;
    bool audioClosed = false;
    bool soundEnded = false;                             // no more sound comes: silence follows the picture
    GstClockTime firstVideoTime = GST_CLOCK_TIME_NONE;  // capture time of the first frame placed
    GstClockTime stopRequest = GST_CLOCK_TIME_NONE;
    uint64_t nextSlot = 0;                               // the place of the next frame
    int earlyFrames = 0;                                 // frames in a row early for their places
    std::deque<HeldFrame> heldFrames;                    // a frame a whole frame late and the ones after it
    guint64 audioSamplesWritten = 0;                     // counted from the first frame
    std::unique_ptr<SoundPlacement> soundPlacement;      // with a sound stream
    std::deque<OwnedBuffer> pendingSound;

    std::atomic<uint64_t> framesPlaced{0};
    std::atomic<uint64_t> placesMarked{0};
    std::atomic<uint64_t> framesLostToDisk{0};
    std::atomic<uint64_t> framesSkipped{0};
    std::atomic<uint64_t> silenceBlocks{0};
    std::atomic<uint64_t> soundMissingSamples{0};
};
