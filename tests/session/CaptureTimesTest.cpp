// Capture times of frames and sound in the pipeline's running time, whatever a source stamps:
// its own times while plausible, times of another clock carried over with their spacing, and
// arrival times (sound following on without gaps) for buffers without a time.

#include "CaptureTimes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr GstClockTime kNone = GST_CLOCK_TIME_NONE;
constexpr GstClockTime ms(long long value) { return GstClockTime(value) * GST_MSECOND; }

struct Buffer {
    GstClockTime pts;
    GstClockTime duration;
    GstClockTime arrival;
    GstClockTime expected;
};

struct Case {
    std::string name;
    CaptureTimeline::Kind kind;
    std::vector<Buffer> buffers;
};

using Picture = CaptureTimeline::Kind;

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CaptureTimes : public testing::TestWithParam<Case> {};

TEST_P(CaptureTimes, BuffersGetTheirCaptureTimeInTheRunningTime)
{
    const Case& c = GetParam();
    CaptureTimeline timeline(c.kind);
    for (size_t i = 0; i < c.buffers.size(); ++i) {
        const Buffer& b = c.buffers[i];
        EXPECT_EQ(timeline.CaptureTime(b.pts, b.duration, b.arrival), b.expected) << "buffer " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CaptureTimes,
    testing::Values(
        // A V4L2 camera: frames stamped at capture, arriving a little later.
        Case{"OwnTimesInTheRunningTime", Picture::Picture,
             {{ms(1000), ms(33), ms(1030), ms(1000)}, {ms(1033), ms(33), ms(1070), ms(1033)},
              {ms(1066), ms(33), ms(1900), ms(1066)}}},
        // PipeWire's source of 0.3: the first buffer stamped 0 by the base class, then none.
        Case{"NoTimesGetTheirArrival", Picture::Picture,
             {{0, kNone, ms(300), 0}, {kNone, kNone, ms(333), ms(333)}, {kNone, kNone, ms(372), ms(372)},
              {kNone, kNone, ms(399), ms(399)}}},
        // Sound without times: where the first sample was taken, then block after block.
        Case{"SoundWithoutTimesFollowsOn", Picture::Sound,
             {{kNone, ms(20), ms(520), ms(500)}, {kNone, ms(20), ms(545), ms(520)},
              {kNone, ms(20), ms(555), ms(540)}, {kNone, ms(20), ms(600), ms(560)}}},
        // After a real pause (more than the slack), sound starts again where it arrived.
        Case{"SoundAfterAPauseStartsAgainAtItsArrival", Picture::Sound,
             {{kNone, ms(20), ms(520), ms(500)}, {kNone, ms(20), ms(1300), ms(1280)}}},
        // Sound arriving in bursts (a fifth of a second late, then all at once) keeps its turn.
        Case{"SoundInBurstsKeepsItsTurn", Picture::Sound,
             {{kNone, ms(20), ms(520), ms(500)}, {kNone, ms(20), ms(740), ms(520)}, {kNone, ms(20), ms(741), ms(540)},
              {kNone, ms(20), ms(742), ms(560)}}},
        // A clock of the device's own: its times carried over, their spacing kept.
        Case{"AnotherClockIsCarriedOver", Picture::Picture,
             {{ms(5'000'000), ms(33), ms(2033), ms(2000)}, {ms(5'000'033), ms(33), ms(2080), ms(2033)},
              {ms(5'000'066), ms(33), ms(2100), ms(2066)}}},
        // Times ahead of their arrival cannot be capture times.
        Case{"TimesInTheFutureAreCarriedOver", Picture::Picture,
             {{ms(3000), ms(33), ms(1000), ms(967)}, {ms(3033), ms(33), ms(1040), ms(1000)}}},
        // A count that started again (a device reset) moves on from its arrival.
        Case{"ACountStartingAgainNeverGoesBack", Picture::Picture,
             {{ms(4000), ms(33), ms(4010), ms(4000)}, {ms(10), ms(33), ms(4050), ms(4017)},
              {ms(43), ms(33), ms(4080), ms(4050)}}},
        // Small jitter of a source's own times is its own business, but never backwards.
        Case{"NeverBackInTime", Picture::Picture,
             {{ms(1000), ms(33), ms(1010), ms(1000)}, {ms(990), ms(33), ms(1020), ms(1000)}}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
