// The AVI writer fed with buffers of chosen capture times (no clock runs): which frames and
// how much sound reach the file, where lost frames are marked, where the sound starts and ends.

#include "AviRecorder.h"
#include "capture/core/GstOwned.h"
#include "capture/core/OwnedFile.h"
#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace sessiontest;

namespace {

constexpr GstClockTime kFrame = 100 * GST_MSECOND;   // 10 frames a second
constexpr int kRate = 8000;                           // mono 16-bit sound
constexpr GstClockTime kBlock = 100 * GST_MSECOND;   // sound comes in blocks of 800 samples

GstBuffer* Stamped(GstBuffer* buffer, GstClockTime pts)
{
    GST_BUFFER_PTS(buffer) = pts;
    return buffer;
}

GstBuffer* Frame(GstClockTime pts)
{
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 32 * 32 * 3 / 2, nullptr);
    gst_buffer_memset(buffer, 0, 0x80, gst_buffer_get_size(buffer));
    GST_BUFFER_DURATION(buffer) = kFrame;
    return Stamped(buffer, pts);
}

GstBuffer* Sound(GstClockTime pts)
{
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kRate / 10 * 2, nullptr);
    gst_buffer_memset(buffer, 0, 0x10, gst_buffer_get_size(buffer));
    GST_BUFFER_DURATION(buffer) = kBlock;
    return Stamped(buffer, pts);
}

struct WriterCase {
    const char* name;
    GstClockTime start;                  // buffers before it are not recorded
    std::vector<double> frames;          // capture times of the frames, in frame intervals
    int soundFrom, soundTo;              // sound blocks cover [from, to) frame intervals
    GstClockTime stop;                   // the stop request
    int framesWritten;
    std::vector<int> markedPlaces;       // places in the file left empty
    double seconds;                      // length of picture and of sound
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class AviRecorderTest : public ::testing::TestWithParam<WriterCase> {
protected:
    static void SetUpTestSuite()
    {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    }
    QTemporaryDir dir;
};

TEST_P(AviRecorderTest, WritesFramesSoundAndMarksWhereTheyBelong)
{
    const WriterCase c = GetParam();
    const QString path = dir.filePath("case.avi");
    int errorNumber = 0;
    OwnedFile file = OwnedFile::CreateNew(path, errorNumber);
    ASSERT_TRUE(file.valid()) << strerror(errorNumber);

    std::mutex lock;
    std::condition_variable changed;
    bool started = false, finished = false;
    AviRecorder::Outcome outcome;
    AviRecorder::Callbacks callbacks;
    callbacks.started = [&] {
        std::lock_guard guard(lock);
        started = true;
    };
    callbacks.finished = [&](const AviRecorder::Outcome& result) {
        std::lock_guard guard(lock);
        outcome = result;
        finished = true;
        changed.notify_all();
    };
    const OwnedCaps video(gst_caps_from_string("video/x-raw,format=I420,width=32,height=32,framerate=10/1"));
    const OwnedCaps audio(gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1"));
    AviRecorder recorder;
    const WriterStartOutcome start = recorder.Start(std::move(file), video.get(), audio.get(), c.start, callbacks);
    ASSERT_TRUE(start.Writing()) << start.reason.toStdString();

    // Sound and picture arrive interleaved by capture time, as from a camera and a microphone.
    // The stop is asked for just before the first frame captured at or after it arrives.
    size_t nextFrame = 0;
    bool stopAsked = false;
    for (int block = c.soundFrom; block < c.soundTo || nextFrame < c.frames.size(); ++block) {
        while (nextFrame < c.frames.size() && c.frames[nextFrame] <= block) {
            if (!stopAsked && c.frames[nextFrame] * kFrame >= c.stop) {
                recorder.RequestStop(c.stop);
                stopAsked = true;
            }
            GstBuffer* frame = Frame(GstClockTime(c.frames[nextFrame++] * kFrame));
            recorder.PushVideo(frame);
            gst_buffer_unref(frame);
        }
        if (block < c.soundTo) {
            GstBuffer* sound = Sound(block * kBlock);
            recorder.PushAudio(sound);
            gst_buffer_unref(sound);
        }
    }
    recorder.CloseStreams();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return finished; }));
    }
    recorder.Teardown();
    EXPECT_TRUE(outcome.complete) << outcome.reason.toStdString();
    EXPECT_TRUE(started);
    EXPECT_EQ(int(recorder.framesWritten()), c.framesWritten);
    EXPECT_EQ(recorder.framesDropped(), c.markedPlaces.size());

    const std::vector<int> sizes = VideoChunkSizes(path);
    ASSERT_EQ(int(sizes.size()), c.framesWritten + int(c.markedPlaces.size()));
    for (size_t place = 0; place < sizes.size(); ++place) {
        const bool marked = std::find(c.markedPlaces.begin(), c.markedPlaces.end(), int(place)) != c.markedPlaces.end();
        EXPECT_EQ(sizes[place] == 0, marked) << "place " << place;
    }
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const StreamFacts& picture = streams[0].type == "video" ? streams[0] : streams[1];
    EXPECT_NEAR(picture.duration, c.seconds, 0.001);
    EXPECT_NEAR(DecodedAudioSeconds(path), c.seconds, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Cases, AviRecorderTest, ::testing::Values(
    WriterCase{"FramesInARow", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame, 10, {}, 1.0},
    WriterCase{"ALostFrameKeepsItsPlace", 0, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame, 9, {4}, 1.0},
    WriterCase{"ThreeLostInARow", 0, {0, 1, 5, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame, 7, {2, 3, 4}, 1.0},
    WriterCase{"SoundStartsWithTheFirstFrame", 0, {3, 4, 5, 6, 7, 8}, 0, 10, 8 * kFrame, 5, {}, 0.5},
    WriterCase{"NothingBeforeTheStart", 4 * kFrame, {0, 1, 2, 3, 4, 5, 6, 7}, 0, 9, 7 * kFrame, 3, {}, 0.3},
    WriterCase{"SoundEndsWithTheLastFrame", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 12, 6 * kFrame + kFrame / 2, 7, {},
               0.7},
    WriterCase{"AStopBeforeAnyFrameKeepsTheFirst", 0, {2, 3}, 0, 5, 0, 1, {}, 0.1},
    // Frames stamped by their arrival come late by the delivery's jitter: a frame late by most
    // of a frame keeps its place, and a first frame that came late does not push every later
    // one into the next place.
    WriterCase{"AFrameLateByMostOfAFrameKeepsItsPlace", 0, {0, 1, 2, 3.9, 4, 5, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame,
               10, {}, 1.0},
    WriterCase{"AFirstFrameThatCameLateMovesThePlaces", 0, {0.4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame,
               10, {}, 1.0},
    // A stall on the way (a busy machine) brings frames late and close together: they take the
    // places they were late for, and no place is left empty.
    WriterCase{"FramesHeldUpTogetherKeepTheirPlaces", 0, {0, 1, 2, 3, 5.2, 5.3, 6, 7, 8, 9, 10}, 0, 12, 10 * kFrame,
               10, {}, 1.0},
    WriterCase{"AStallOfSeveralFramesLeavesNoHole", 0, {0, 1, 4.1, 4.15, 4.2, 5, 6, 7, 8, 9, 10}, 0, 12,
               10 * kFrame, 10, {}, 1.0},
    WriterCase{"FramesThatCatchUpOnlyLaterLeaveNoHole", 0, {0, 1, 3.4, 4, 4.03, 5, 6, 7, 8, 9, 10}, 0, 12,
               10 * kFrame, 10, {}, 1.0},
    // The frame of the last place came after the stop was asked for: it is the picture at the stop.
    WriterCase{"AFrameJustAfterTheStopFillsTheLastPlace", 0, {0, 1, 2, 3, 4, 5, 6.7}, 0, 12, 6 * kFrame + kFrame / 2,
               7, {}, 0.7},
    // A sound source that starts late (a PipeWire node connecting) or goes quiet (its node
    // taken away): silence keeps its place, so the sound still lasts as long as the picture.
    WriterCase{"SoundStartingLateIsPaddedWithSilence", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 12, 10 * kFrame,
               10, {}, 1.0},
    WriterCase{"SoundEndingEarlyIsPaddedWithSilence", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 5, 10 * kFrame,
               10, {}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
