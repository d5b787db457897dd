#pragma once
// Where each block of a microphone's sound goes in the file's sound stream.
//
// The file's sound is one run of samples: sample n plays n / rate after the first frame. A
// microphone delivers its samples one after another, so they are written one after another:
// a block's capture time only says whether that run is still in step with the picture.
// - In step within a few milliseconds: the block is written as it is.
// - Out of step by less than a gap (a microphone clock a little fast or slow, a source whose
//   times jitter): brought back gently, by leaving out or repeating single samples (at most
//   one in every 200), which nobody hears; nothing the microphone delivered is replaced.
// - Ahead by a gap or more (the microphone delivered nothing for that long): silence fills it,
//   and it is counted as sound that did not come.
// - Behind by a gap or more (the source's times went back, or its sound came after silence
//   already stood in for it): the samples whose time is already written are left out.
// The first block is placed by its time alone: sound that starts late is silence at the
// beginning, sound captured before the first frame is left out.
//
// Not thread-safe: the recorder uses it under its lock.

#include <cstdint>

class SoundPlacement {
public:
    // Out of step by at most this is left alone (a source's own rounding and jitter).
    static constexpr int kInStepMs = 2;
    // At most one sample in this many is left out or repeated to bring the sound back in step:
    // 0.5 %, five times the drift of a poor microphone clock.
    static constexpr int kSamplesPerCorrection = 200;
    // Out of step by this much is a gap, not drift.
    static constexpr int kGapMs = 200;

    struct Step {
        uint64_t silence = 0;   // samples of silence to write before the block
        uint64_t skip = 0;      // samples at the block's front to leave out
        uint64_t repeat = 0;    // samples to write again (the block's first) before it
        bool gap = false;       // the silence stands for sound the microphone did not deliver
    };

    explicit SoundPlacement(int rate) : rate(rate) {}

    // A block of `samples` whose first sample belongs at `stamped` (in samples from the first
    // frame; negative: before it), when `written` samples are in the file so far.
    Step Place(int64_t stamped, uint64_t written, uint64_t samples);
    // Whether a block of the microphone's has been placed: silence before it is its late start.
    bool Started() const { return placedAny; }

private:
    int64_t Samples(int ms) const { return int64_t(rate) * ms / 1000; }

    int rate;
    bool placedAny = false;
    static constexpr uint64_t kMostCredit = 8 * kSamplesPerCorrection;
    uint64_t correctionCredit = 0;  // samples written towards the next correction
    int64_t silenceUntil = -1;   // a gap or the late start being filled, maybe in several steps
    bool silenceIsGap = false;
    bool leavingOut = false;     // times went back: leaving out up to where the file is
};
