// Where a microphone's blocks go in the file, for microphones and sound servers as they are:
// exact, with a clock a little fast or slow, with jittery times, bursts, a slow start, a real
// gap and times that go back. A simulated writer follows every step; the checks are what a
// listener hears: how much of what the microphone delivered is in the file, how much silence
// stands in where, and how far the sound ever strays from where it was captured.

#include "SoundPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>

namespace {

constexpr int kRate = 48000;
constexpr int64_t kBlock = kRate / 100;   // 10 ms blocks, as sound servers deliver them

int64_t Ms(double ms) { return std::llround(ms * kRate / 1000); }

// One block as the microphone delivers it: its samples, and where its stamp says it belongs.
struct Block {
    int64_t stamped;
    int64_t samples;
};

struct MicrophoneCase {
    const char* name;
    double seconds;
    // Block `i`, given the samples delivered before it (a microphone's own count).
    std::function<Block(int64_t i, int64_t delivered)> block;
    double startSilenceMs;     // silence before the first sound (not a gap)
    double gapSilenceMs;       // silence standing in for sound not delivered
    double mostLeftOutPercent; // of the delivered samples, at most this many are not in the file
    double mostOffsetMs;       // after the first second: at most this far from where it was captured
};

void PrintTo(const MicrophoneCase& c, std::ostream* out) { *out << c.name; }

// A microphone whose clock runs `ppm` millionths fast: it delivers more samples than the
// pipeline's clock says time has passed, stamped by that clock.
Block Drifting(int64_t delivered, double ppm)
{
    return {std::llround(double(delivered) / (1.0 + ppm * 1e-6)), kBlock};
}

const MicrophoneCase kCases[] = {
    {"ExactStampsAreWrittenAsTheyCome", 60, [](int64_t, int64_t d) { return Block{d, kBlock}; }, 0, 0, 0, 0},
    {"AFastClockOverTenMinutesStaysInStep", 600, [](int64_t, int64_t d) { return Drifting(d, 1000); }, 0, 0, 0.11,
     3},
    {"ASlowClockOverTenMinutesStaysInStep", 600, [](int64_t, int64_t d) { return Drifting(d, -1000); }, 0, 0, 0, 3},
    {"JitteryStampsLeaveTheSoundWhole", 60,
     [](int64_t i, int64_t d) {
         // A source that stamps by arrival: up to 30 ms late, never early.
         static std::mt19937 random(7);
         return Block{d + (i == 0 ? 0 : int64_t(random() % uint32_t(Ms(30)))), kBlock};
     },
     0, 0, 1.0, 40},
    {"BurstsFromTheServerLeaveTheSoundWhole", 60,
     [](int64_t i, int64_t d) {
         // Ten blocks arrive together every 100 ms, all stamped when the first was due.
         return Block{d - (i % 10) * kBlock, kBlock};
     },
     0, 0, 1.0, 100},
    {"ASkewResyncOf20MsIsAbsorbed", 60,
     [](int64_t, int64_t d) { return Block{d + (d > Ms(10000) ? Ms(20) : 0), kBlock}; }, 0, 0, 0, 20},
    {"ASlowStartIsSilenceAtTheBeginning", 10, [](int64_t, int64_t d) { return Block{Ms(750) + d, kBlock}; }, 750, 0,
     0, 0},
    {"AGapTheMicrophoneLeftIsSilenceAndCounted", 10,
     [](int64_t, int64_t d) { return Block{d + (d >= Ms(4000) ? Ms(300) : 0), kBlock}; }, 0, 300, 0, 0},
    {"TimesThatGoBackLeaveOutWhatIsAlreadyWritten", 10,
     [](int64_t, int64_t d) { return Block{d - (d >= Ms(4000) ? Ms(500) : 0), kBlock}; }, 0, 0, 5.01, 0},
    {"SoundCapturedBeforeTheFirstFrameIsLeftOut", 10, [](int64_t, int64_t d) { return Block{d - Ms(200), kBlock}; },
     0, 0, 2.1, 0},
};

class SoundPlacementTest : public ::testing::TestWithParam<MicrophoneCase> {};

TEST_P(SoundPlacementTest, KeepsWhatTheMicrophoneDeliveredInStepWithThePicture)
{
    const MicrophoneCase& c = GetParam();
    SoundPlacement placement(kRate);
    uint64_t written = 0;
    int64_t delivered = 0, kept = 0, startSilence = 0, gapSilence = 0;
    double worstOffsetMs = 0;
    for (int64_t i = 0; delivered < int64_t(c.seconds * kRate); ++i) {
        const Block block = c.block(i, delivered);
        delivered += block.samples;
        if (block.stamped + block.samples <= 0)
            continue;   // wholly before the file's start: the recorder never places it
        for (;;) {
            const SoundPlacement::Step step = placement.Place(block.stamped, written, uint64_t(block.samples));
            if (step.silence > 0) {
                (step.gap ? gapSilence : startSilence) += int64_t(step.silence);
                written += step.silence;
                continue;
            }
            ASSERT_TRUE(step.repeat == 0 || step.skip == 0);
            const int64_t skip = std::min<int64_t>(int64_t(step.skip), block.samples);
            // Where the first kept sample lands against where it was captured.
            const int64_t landsAt = int64_t(written + step.repeat);
            const int64_t belongsAt = block.stamped + skip;
            if (belongsAt >= kRate && skip < block.samples)   // the first second is for coming in step
                worstOffsetMs = std::max(worstOffsetMs, std::abs(double(landsAt - belongsAt)) * 1000 / kRate);
            written += step.repeat + uint64_t(block.samples - skip);
            kept += block.samples - skip;
            break;
        }
    }
    const double leftOutPercent = 100.0 * double(delivered - kept) / double(delivered);
    std::printf("%s: %.3f %% of the delivered sound left out, start silence %.1f ms, gap silence %.1f ms, "
                "worst offset once in step %.2f ms\n",
                c.name, leftOutPercent, startSilence * 1000.0 / kRate, gapSilence * 1000.0 / kRate, worstOffsetMs);
    EXPECT_NEAR(startSilence * 1000.0 / kRate, c.startSilenceMs, 0.5);
    EXPECT_NEAR(gapSilence * 1000.0 / kRate, c.gapSilenceMs, 0.5);
    EXPECT_LE(leftOutPercent, c.mostLeftOutPercent);
    EXPECT_LE(worstOffsetMs, c.mostOffsetMs);
}

INSTANTIATE_TEST_SUITE_P(Microphones, SoundPlacementTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
