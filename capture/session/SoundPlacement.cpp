#include "SoundPlacement.h"

#include <algorithm>

SoundPlacement::Step SoundPlacement::Place(int64_t stamped, uint64_t written, uint64_t samples)
{
    Step step;
    // The file may take less than the whole silence at once (it never runs ahead of the
    // picture): what is still owed is filled before anything else.
    if (int64_t(written) < silenceUntil) {
        step.silence = uint64_t(silenceUntil - int64_t(written));
        step.gap = silenceIsGap;
        return step;
    }
    const int64_t drift = stamped - int64_t(written);   // > 0: the block belongs after the end
    const bool first = !placedAny;
    placedAny = true;
    if (first || drift >= Samples(kGapMs)) {
        if (drift > 0) {
            silenceUntil = stamped;
            silenceIsGap = !first;
            step.silence = uint64_t(drift);
            step.gap = silenceIsGap;
        } else {
            step.skip = uint64_t(-drift);
        }
        return step;
    }
    // Times that went back by a gap or more: everything up to where the file is leaves out,
    // over as many blocks as that takes.
    leavingOut = drift <= -Samples(kGapMs) || (leavingOut && drift < -Samples(kInStepMs));
    if (leavingOut) {
        step.skip = uint64_t(-drift);
        return step;
    }
    // Every sample written earns a share of a correction, so small blocks correct as gently as
    // large ones; what is not used does not pile up into a burst later.
    correctionCredit = std::min<uint64_t>(correctionCredit + samples, kMostCredit);
    const int64_t inStep = Samples(kInStepMs);
    const int64_t allowed = int64_t(correctionCredit / kSamplesPerCorrection);
    if (std::abs(drift) <= inStep || allowed == 0)
        return step;
    const int64_t correction = std::min(std::abs(drift) - inStep, allowed);
    correctionCredit -= uint64_t(correction) * kSamplesPerCorrection;
    (drift > 0 ? step.repeat : step.skip) = uint64_t(correction);
    return step;
}
