// The capture session on real pipelines with the synthetic camera and microphone:
// preview delivery, AVI recordings checked with ffprobe, photos, and devices or disks that fail.

#include "tests/common/PacedWrites.h"
#include "CaptureSession.h"
#include "PipelineParts.h"
#include "PreviewHost.h"
#include "StillImage.h"
#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <csignal>
#include <iostream>
#include <set>

using namespace sessiontest;

void PrintTo(SessionResult result, std::ostream* out)
{
    *out << "SessionResult(" << int(result) << ")";
}

namespace {

const char* kDescription = R"(# devices of the session tests
camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30,MJPG:640x480@30,I420:320x240@30,UYVY:320x240@30,YUY2:320x240@30,YUY2:1280x720@30,NV12:320x240@30,I420:854x480@30,NV12:854x480@30,YUY2:854x480@30,I420:640x480@30
camera name="Отключаемая" path=/dev/vistrel-synthetic/cam1 formats=YUY2:320x240@30 fail-after=45
microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0 freq=440 rate=48000 channels=1
microphone name="Отключаемый" path=/dev/vistrel-synthetic/mic1 rate=48000 channels=1 fail-after-ms=1500
camera name="Медленная" path=/dev/vistrel-synthetic/cam2 formats=YUY2:320x240@1
camera name="Гаснущая" path=/dev/vistrel-synthetic/cam3 formats=YUY2:320x240@1 fail-after=1
microphone name="Запаздывающий" path=/dev/vistrel-synthetic/mic2 rate=48000 channels=1 silent-first-ms=1500
camera name="Неторопливая" path=/dev/vistrel-synthetic/cam4 formats=YUY2:320x240@30 start-delay-ms=700
)";

// Frame numbers run on by one: nothing repeated, nothing missing, every frame stamped.
::testing::AssertionResult Consecutive(const std::vector<int>& stamps)
{
    if (stamps.empty())
        return ::testing::AssertionFailure() << "no frames decoded";
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (stamps[i] < 0)
            return ::testing::AssertionFailure() << "frame " << i << " has no stamp";
        if (i > 0 && stamps[i] != stamps[i - 1] + 1)
            return ::testing::AssertionFailure()
                << "frame " << i << " is number " << stamps[i] << " after " << stamps[i - 1];
    }
    return ::testing::AssertionSuccess();
}

class SessionPipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devicesDir = new QTemporaryDir;
        const QString file = devicesDir->filePath("session.devices");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kDescription);
        out.close();
        UseSyntheticDevicesOnly(file, devicesDir->filePath("registry.bin"));
    }
    static void TearDownTestSuite()
    {
        delete devicesDir;
        devicesDir = nullptr;
    }

    void SetUp() override
    {
        cameras = ListDevices("Video/Source");
        microphones = ListDevices("Audio/Source");
        ASSERT_EQ(cameras.size(), 5u) << "synthetic cameras not found (is the test plugin built?)";
        ASSERT_EQ(microphones.size(), 3u);
        // Without a pipeline the size waits for the next preview (the first test sees it used).
        ASSERT_EQ(session.ResizeVideoWindow(320, 240), CaptureSession::ResizeOutcome::Remembered);
    }

    void TearDown() override { session.ReleaseGraph(); }

    // Builds and starts the preview of camera `index` in the given caps.
    void StartCamera(int index, const QString& caps)
    {
        camera.filter = cameras[index];
        camera.appliedCaps = SharedCaps::Parse(caps);
        ASSERT_EQ(session.BuildGraph(&camera), SessionResult::Ok);
        QSignalSpy started(&session, &CaptureSession::previewStarted);
        ASSERT_EQ(session.StartPreview(&host), SessionResult::Ok);
        ASSERT_TRUE(WaitUntil([&] { return started.count() > 0; }, 5000)) << "the preview did not start";
        const PreviewOutcome outcome = started[0][0].value<PreviewOutcome>();
        ASSERT_EQ(outcome.result, SessionResult::Ok) << outcome.reason.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !host.latestFrame().isNull(); }, 5000)) << "no preview frame";
    }

    // Creates `path` as the window does (new, never through a link) and hands it to the session
    // to record into; a name that cannot be created is refused here.
    SessionResult StartRecordingAt(const QString& path, std::shared_ptr<MediaFilter> sound)
    {
        int error = 0;
        OwnedFile file = OwnedFile::CreateNew(path, error);
        if (!file.valid())
            return ResultOfErrno(error);
        return session.StartRecording(std::move(file), std::move(sound));
    }

    // Starts a recording and waits until it is written (or refused): the result announced.
    std::optional<SessionResult> Record(const QString& path, std::shared_ptr<MediaFilter> sound)
    {
        QSignalSpy started(&session, &CaptureSession::recordingStarted);
        const SessionResult result = StartRecordingAt(path, std::move(sound));
        if (result != SessionResult::Ok)
            return result;
        if (!WaitUntil([&] { return started.count() > 0; }, 5000))
            return std::nullopt;
        const RecordingStartOutcome outcome = StartedOf(started, 0);
        EXPECT_EQ(outcome.path, path);
        return outcome.result;
    }

    static RecordingStartOutcome StartedOf(const QSignalSpy& spy, int index)
    {
        return spy.at(index).at(0).value<RecordingStartOutcome>();
    }

    // What recordingFinished said about the last recording.
    struct Finished {
        std::optional<SessionResult> result;
        QString path;
        QString reason;
        quint64 written = 0;
        quint64 dropped = 0;
        bool endedBySession = false;
        qint64 soundMissingMs = 0;
    };
    static Finished FinishedOf(const QSignalSpy& spy)
    {
        Finished f;
        if (spy.isEmpty())
            return f;
        const RecordingOutcome outcome = spy.last().at(0).value<RecordingOutcome>();
        f.result = outcome.result;
        f.path = outcome.path;
        f.reason = outcome.reason;
        f.written = outcome.framesWritten;
        f.dropped = outcome.FramesMissing();
        f.endedBySession = outcome.endedBySession;
        f.soundMissingMs = outcome.soundMissingMs;
        return f;
    }

    // Takes a photo of `size` through the session as the window does and waits for it: the
    // picture in its file, or a null image.
    QImage TakePhotoAndRead(QSize size)
    {
        const QString path = OutputPath(QString("photo-%1.jpg").arg(++photosTaken));
        int error = 0;
        OwnedFile file = OwnedFile::CreateNew(path, error);
        if (!file.valid())
            return {};
        QSignalSpy taken(&session, &CaptureSession::photoTaken);
        if (session.TakePhoto(size, std::move(file), "jpeg") != SessionResult::Ok)
            return {};
        if (!WaitUntil([&] { return taken.count() > 0; }, 5000))
            return {};
        if (taken[0][0].value<PhotoOutcome>().result != SessionResult::Ok)
            return {};
        return QImage(path, "JPEG").convertToFormat(QImage::Format_RGB888);
    }

    // Stops the recording and waits (with the event loop running) until its file is finished.
    Finished Stop(int timeoutMs = 10000)
    {
        QSignalSpy finished(&session, &CaptureSession::recordingFinished);
        EXPECT_EQ(session.StopRecording(), SessionResult::Ok);
        EXPECT_TRUE(WaitUntil([&] { return finished.count() > 0; }, timeoutMs)) << "the file was not finished";
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(session.IsRecording());
        return FinishedOf(finished);
    }

    QString OutputPath(const QString& name) const { return outputDir.filePath(name); }

    static inline QTemporaryDir* devicesDir = nullptr;
    std::vector<std::shared_ptr<MediaFilter>> cameras;
    std::vector<std::shared_ptr<MediaFilter>> microphones;
    QTemporaryDir outputDir;
    CaptureDevice camera;
    PreviewHost host;
    CaptureSession session;
    int photosTaken = 0;
};

TEST_F(SessionPipelineTest, PreviewFramesReachTheUiThreadAtThePictureSizeAndFollowResizes)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"));
    int notified = 0;
    bool offUiThread = false;
    QObject::connect(&host, &PreviewHost::frameReady, [&] {
        ++notified;
        offUiThread |= QThread::currentThread() != qApp->thread();
    });
    std::vector<int> seen;
    QObject::connect(&host, &PreviewHost::frameReady, [&] { seen.push_back(DecodeFrameStamp(host.latestFrame())); });
    ASSERT_TRUE(WaitUntil([&] { return notified >= 20; }, 5000));
    EXPECT_FALSE(offUiThread);
    EXPECT_EQ(host.latestFrame().size(), QSize(320, 240));
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]) << "the slot went back to an older frame";

    ASSERT_EQ(session.ResizeVideoWindow(200, 150), CaptureSession::ResizeOutcome::Applied);
    EXPECT_TRUE(WaitUntil([&] { return host.latestFrame().size() == QSize(200, 150); }, 3000));
    EXPECT_EQ(session.ResizeVideoWindow(0, 150), CaptureSession::ResizeOutcome::EmptySize);
    EXPECT_EQ(host.latestFrame().size(), QSize(200, 150)) << "an empty size changed the picture";
    EXPECT_FALSE(session.SignalLost());
}

// The window hands preview frames to the X server by their memory: every frame must lie in
// shareable memory holding exactly its pixels, and the few buffers of the pool must come round
// again (a fresh memory per frame would cost a page fault per 4 KiB, thirty times a second).
TEST_F(SessionPipelineTest, PreviewFramesLieInSharedMemoryThatComesRoundAgain)
{
    for (const char* caps : {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1",
                             "image/jpeg,width=640,height=480,framerate=30/1"}) {
        SCOPED_TRACE(caps);
        ASSERT_NO_FATAL_FAILURE(StartCamera(0, caps));
        std::set<std::pair<dev_t, ino_t>> memories;
        int frames = 0;
        bool allMatch = true;
        auto connection = QObject::connect(&host, &PreviewHost::frameReady, [&] {
            FrameMemory memory;
            const QImage frame = host.latestFrame(&memory);
            ++frames;
            struct stat status {};
            if (memory.fd < 0 || fstat(memory.fd, &status) != 0 ||
                memory.offset + qint64(frame.bytesPerLine()) * frame.height() > memory.size) {
                allMatch = false;
                return;
            }
            memories.insert({status.st_dev, status.st_ino});
            // What another process mapping the fd would see.
            void* mapped = mmap(nullptr, size_t(memory.size), PROT_READ, MAP_SHARED, memory.fd, 0);
            if (mapped == MAP_FAILED) {
                allMatch = false;
                return;
            }
            const auto* pixels = static_cast<const uchar*>(mapped) + memory.offset;
            for (int y = 0; y < frame.height(); y += 37)
                allMatch &= memcmp(pixels + qsizetype(y) * frame.bytesPerLine(), frame.constScanLine(y),
                                   size_t(frame.width()) * 4) == 0;
            munmap(mapped, size_t(memory.size));
        });
        EXPECT_TRUE(WaitUntil([&] { return frames >= 40; }, 8000));
        QObject::disconnect(connection);
        EXPECT_TRUE(allMatch) << "a frame was not in shared memory, or its memory held other pixels";
        EXPECT_LE(memories.size(), 4u) << "the frames' memories are not reused";
        session.ReleaseGraph();
        host.clear();
    }
}

TEST_F(SessionPipelineTest, TheCapturedFrameCountRunsOnThroughRestartsAndOtherCameras)
{
    const QString caps = "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1";
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, caps));
    ASSERT_TRUE(WaitUntil([&] { return session.FramesCaptured() >= 5; }, 5000));
    const uint64_t firstStart = session.FramesCaptured();

    // The same camera's preview started again, then another camera in a new pipeline.
    ASSERT_EQ(session.StartPreview(&host), SessionResult::Ok);
    EXPECT_GE(session.FramesCaptured(), firstStart) << "a restart forgot the frames before it";
    ASSERT_TRUE(WaitUntil([&] { return session.FramesCaptured() >= firstStart + 5; }, 5000));
    const uint64_t secondStart = session.FramesCaptured();
    ASSERT_NO_FATAL_FAILURE(StartCamera(1, caps));
    EXPECT_GE(session.FramesCaptured(), secondStart) << "a new camera forgot the frames before it";
    EXPECT_TRUE(WaitUntil([&] { return session.FramesCaptured() >= secondStart + 5; }, 5000));
}

struct RecordingCase {
    const char* caps;
    const char* tag;
    int width;
    int height;
    int seconds;
};

void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.caps; }

class SilentRecordingTest : public SessionPipelineTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(SilentRecordingTest, WritesOneVideoStreamInTheCameraFormatWithEveryFrame)
{
    const RecordingCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, c.caps));
    const QString path = OutputPath("silent.avi");
    ASSERT_EQ(Record(path, nullptr), SessionResult::Ok);
    RunEventsFor(c.seconds * 1000);
    EXPECT_FALSE(host.latestFrame().isNull());
    const Finished finished = Stop();
    ASSERT_EQ(finished.result, SessionResult::Ok);
    EXPECT_EQ(finished.dropped, 0u);
    EXPECT_FALSE(finished.endedBySession);
    EXPECT_EQ(session.FramesDroppedInRecording(), 0u);

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].tag, c.tag);
    EXPECT_EQ(streams[0].width, c.width);
    EXPECT_EQ(streams[0].height, c.height);
    EXPECT_NEAR(streams[0].frames, c.seconds * 30, 2);
    const auto stamps = DecodeStamps(path, c.width, c.height);
    EXPECT_EQ(int(stamps.size()), streams[0].frames);
    EXPECT_TRUE(Consecutive(stamps));

    // The preview went on through the recording and after it.
    const uint64_t before = host.framesStored();
    EXPECT_TRUE(WaitUntil([&] { return host.framesStored() > before + 5; }, 2000));
}

INSTANTIATE_TEST_SUITE_P(CameraFormats, SilentRecordingTest, ::testing::Values(
    RecordingCase{"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", "YUY2", 640, 480, 5},
    RecordingCase{"image/jpeg,width=640,height=480,framerate=30/1", "MJPG", 640, 480, 2},
    RecordingCase{"video/x-raw,format=I420,width=320,height=240,framerate=30/1", "I420", 320, 240, 2},
    RecordingCase{"video/x-raw,format=UYVY,width=320,height=240,framerate=30/1", "UYVY", 320, 240, 2},
    // Stored as I420: the AVI writer takes no NV12.
    RecordingCase{"video/x-raw,format=NV12,width=320,height=240,framerate=30/1", "I420", 320, 240, 2}),
    [](const auto& info) { return std::string(QString(info.param.caps).section(',', 1, 1).section('=', 1).toLatin1()); });

struct PackingCase {
    const char* caps;
    const char* tag;     // how the file stores it
    int width;
    int height;
    int frameBytes;      // one picture with rows packed tightly, as every player reads it
};

void PrintTo(const PackingCase& c, std::ostream* out) { *out << c.caps; }

class PackedRowsTest : public SessionPipelineTest, public ::testing::WithParamInterface<PackingCase> {};

// Rows GStreamer pads in memory (854 wide: 856 and 428 bytes) must not reach the file.
TEST_P(PackedRowsTest, EveryFrameIsStoredTightlyPackedAndDecodesToItsStamp)
{
    const PackingCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, c.caps));
    const QString path = OutputPath("packed.avi");
    ASSERT_EQ(Record(path, nullptr), SessionResult::Ok);
    RunEventsFor(1000);
    ASSERT_EQ(Stop().result, SessionResult::Ok);

    const std::vector<int> sizes = VideoChunkSizes(path);
    ASSERT_GE(sizes.size(), 20u);
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_EQ(sizes[i], c.frameBytes) << "frame " << i;
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].tag, c.tag);
    EXPECT_EQ(streams[0].width, c.width);
    EXPECT_EQ(streams[0].height, c.height);
    const auto stamps = DecodeStamps(path, c.width, c.height);
    EXPECT_EQ(stamps.size(), sizes.size());
    EXPECT_TRUE(Consecutive(stamps));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackedRowsTest, ::testing::Values(
    PackingCase{"video/x-raw,format=I420,width=854,height=480,framerate=30/1", "I420", 854, 480, 614880},
    // The AVI writer takes no NV12: it is stored as I420.
    PackingCase{"video/x-raw,format=NV12,width=854,height=480,framerate=30/1", "I420", 854, 480, 614880},
    PackingCase{"video/x-raw,format=YUY2,width=854,height=480,framerate=30/1", "YUY2", 854, 480, 819840},
    PackingCase{"video/x-raw,format=I420,width=640,height=480,framerate=30/1", "I420", 640, 480, 460800}),
    [](const auto& info) {
        const QString caps(info.param.caps);
        return (caps.section(',', 1, 1).section('=', 1) + caps.section(',', 2, 2).section('=', 1)).toStdString();
    });

TEST_F(SessionPipelineTest, RecordingWithSoundHasPcmAudioAsLongAsThePictureAndAPhotoDoesNotPauseIt)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    const QString path = OutputPath("sound.avi");
    // The sound source chosen now is recorded, whatever the pipeline was built with.
    ASSERT_EQ(Record(path, microphones[0]), SessionResult::Ok);
    RunEventsFor(1500);
    EXPECT_FALSE(TakePhotoAndRead(QSize(640, 480)).isNull());
    RunEventsFor(1500);
    ASSERT_EQ(Stop().result, SessionResult::Ok);

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const StreamFacts& video = streams[0].type == "video" ? streams[0] : streams[1];
    const StreamFacts& audio = streams[0].type == "audio" ? streams[0] : streams[1];
    ASSERT_EQ(video.type, "video");
    ASSERT_EQ(audio.type, "audio");
    EXPECT_EQ(audio.codec, "pcm_s16le");
    // The header of a PCM stream gives no duration: the decoded sound says how long it is.
    EXPECT_NEAR(video.duration, DecodedAudioSeconds(path), 0.040);
    EXPECT_NEAR(video.start, audio.start, 0.040);
    EXPECT_NEAR(video.duration, 3.0, 0.3);
    EXPECT_TRUE(Consecutive(DecodeStamps(path, 640, 480)));
    EXPECT_EQ(SilentBlocksIn(SilentSoundBlocks(path), 0), "") << "the tone has holes";
}

TEST_F(SessionPipelineTest, TwoRecordingsInARowGiveTwoCompleteFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=I420,width=320,height=240,framerate=30/1"));
    const QStringList paths{OutputPath("first.avi"), OutputPath("second.avi")};
    for (const QString& path : paths) {
        ASSERT_EQ(Record(path, microphones[0]), SessionResult::Ok);
        RunEventsFor(1000);
        ASSERT_EQ(Stop().result, SessionResult::Ok);
    }
    EXPECT_EQ(session.StopRecording(), SessionResult::NothingToDo);
    for (const QString& path : paths) {
        const auto streams = ProbeStreams(path);
        ASSERT_EQ(streams.size(), 2u) << path.toStdString();
        EXPECT_NEAR(streams[0].frames, 30, 4);
        EXPECT_TRUE(Consecutive(DecodeStamps(path, 320, 240)));
    }
}

// The capture times of the frames the preview host got, read by a thread of its own, so a
// busy UI thread does not hide any.
class PreviewFrameTimes {
public:
    explicit PreviewFrameTimes(const PreviewHost& host)
        : sampler([this, &host] {
              while (!done) {
                  const int64_t time = host.latestFrameTime();
                  {
                      std::lock_guard guard(lock);
                      if (time >= 0 && (times.empty() || times.back() != time))
                          times.push_back(time);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~PreviewFrameTimes()
    {
        done = true;
        sampler.join();
    }
    // The longest time between frames captured from `from` to `to` (running time, ns), in ms.
    int64_t LongestGapMs(int64_t from, int64_t to)
    {
        std::lock_guard guard(lock);
        int64_t last = from, longest = 0;
        for (int64_t t : times) {
            if (t < from || t > to)
                continue;
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::max(longest, to - last) / 1000000;
    }

private:
    std::mutex lock;
    std::vector<int64_t> times;
    std::atomic<bool> done{false};
    std::thread sampler;
};

// A camera that takes 0.7 s to stream after each start, as USB cameras do: the picture goes on
// through the stop of a recording, and the next recording may start while the last file is
// still being finished; both files are complete, and the second begins where the first ended.
TEST_F(SessionPipelineTest, TheCameraRunsOnThroughAStopAndTheNextRecordingMayStartAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(4, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    PreviewFrameTimes previewFrames(host);
    const QStringList paths{OutputPath("first.avi"), OutputPath("second.avi")};
    QSignalSpy started(&session, &CaptureSession::recordingStarted);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    ASSERT_EQ(StartRecordingAt(paths[0], microphones[0]), SessionResult::Ok);
    RunEventsFor(3000);
    const int64_t stoppedAt = session.RunningTime();
    ASSERT_EQ(session.StopRecording(), SessionResult::Ok);
    RunEventsFor(50);
    ASSERT_EQ(StartRecordingAt(paths[1], microphones[0]), SessionResult::Ok) << session.LastError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return started.count() == 2 && finished.count() == 1; }, 5000));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(StartedOf(started, i).result, SessionResult::Ok) << StartedOf(started, i).reason.toStdString();
        EXPECT_EQ(StartedOf(started, i).path, paths[i]);
    }
    EXPECT_EQ(FinishedOf(finished).path, paths[0]);
    EXPECT_EQ(FinishedOf(finished).result, SessionResult::Ok);
    RunEventsFor(1000);
    const int64_t until = session.RunningTime() - 200'000'000;   // frames still on their way
    ASSERT_EQ(session.StopRecording(), SessionResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }, 5000));
    EXPECT_EQ(FinishedOf(finished).result, SessionResult::Ok);
    EXPECT_LE(previewFrames.LongestGapMs(stoppedAt - 500'000'000, until), 100)
        << "the picture stood still across the stop";

    const std::vector<double> seconds{3.0, 1.0};
    std::vector<std::vector<int>> stamps;
    for (int i = 0; i < 2; ++i) {
        const auto streams = ProbeStreams(paths[i]);
        ASSERT_EQ(streams.size(), 2u) << paths[i].toStdString();
        EXPECT_NEAR(streams[0].frames, seconds[i] * 30, 6) << paths[i].toStdString();
        stamps.push_back(DecodeStamps(paths[i], 320, 240));
        EXPECT_TRUE(Consecutive(stamps.back())) << paths[i].toStdString();
    }
    ASSERT_FALSE(stamps[0].empty());
    ASSERT_FALSE(stamps[1].empty());
    EXPECT_GT(stamps[1].front(), stamps[0].back()) << "the camera was started again";
    EXPECT_LT(stamps[1].front(), stamps[0].back() + 10) << "the second recording began late";
}

// The writer needs the formats of picture and sound before it can begin, and a busy UI thread
// makes it late: the frames captured since the press wait for it, so the file starts with the
// frame of the press however late the writer comes.
TEST_F(SessionPipelineTest, ARecordingStartsWithTheFrameOfThePressWhenItsWriterComesLate)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    const QString path = OutputPath("late-writer.avi");
    QSignalSpy started(&session, &CaptureSession::recordingStarted);
    ASSERT_EQ(StartRecordingAt(path, microphones[0]), SessionResult::Ok);
    // The newest frame right after the press, as a photo takes it: the file may begin no later
    // than with it.
    const QString photo = OutputPath("at-press.jpg");
    int error = 0;
    OwnedFile photoFile = OwnedFile::CreateNew(photo, error);
    ASSERT_TRUE(photoFile.valid()) << error;
    QSignalSpy taken(&session, &CaptureSession::photoTaken);
    ASSERT_EQ(session.TakePhoto(QSize(320, 240), std::move(photoFile), "jpeg"), SessionResult::Ok);
    QThread::msleep(300);   // the UI thread is held up before it can make the writer
    ASSERT_TRUE(WaitUntil([&] { return started.count() > 0 && taken.count() > 0; }, 5000));
    const int pressed = DecodeFrameStamp(QImage(photo, "JPEG").convertToFormat(QImage::Format_RGB888));
    ASSERT_GE(pressed, 0);
    ASSERT_EQ(StartedOf(started, 0).result, SessionResult::Ok);
    RunEventsFor(700);
    ASSERT_EQ(Stop().result, SessionResult::Ok);
    const std::vector<int> stamps = DecodeStamps(path, 320, 240);
    ASSERT_TRUE(Consecutive(stamps));
    EXPECT_LE(stamps.front(), pressed + 1) << "the frames before the writer were lost";
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].frames, 30, 5);
}

// Standard IJG luminance table in the zig-zag order a file stores it, scaled the way libjpeg
// scales it for a quality setting.
std::vector<int> ExpectedLuminanceTable(int quality)
{
    static const int base[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                 26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> table;
    for (int v : base)
        table.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
    return table;
}

// The first quantisation table of a JPEG file, in zig-zag order as stored.
std::vector<int> FirstQuantisationTable(const QByteArray& jpeg)
{
    for (int i = 0; i + 4 < jpeg.size(); ++i) {
        if (uchar(jpeg[i]) == 0xFF && uchar(jpeg[i + 1]) == 0xDB) {
            std::vector<int> table;
            for (int k = 0; k < 64; ++k)
                table.push_back(uchar(jpeg[i + 5 + k]));
            return table;
        }
    }
    return {};
}

TEST_F(SessionPipelineTest, PhotoIsAQuality90JpegOfTheEntrySizeShowingTheCameraFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "image/jpeg,width=640,height=480,framerate=30/1"));
    QByteArray encoder;
    ASSERT_TRUE(FindJpegEncoder(encoder));
    QImage frozen;
    ASSERT_TRUE(GrabWindowImage(&host, frozen));
    EXPECT_EQ(frozen.size(), QSize(320, 240));

    struct { QSize asked; QSize saved; } sizes[] = {
        {QSize(640, 480), QSize(640, 480)},   // the entry's own size
        {QSize(854, 480), QSize(854, 480)},   // another entry: scaled to it exactly
        {QSize(), QSize(1024, 768)},          // no entry
    };
    int index = 0;
    for (const auto& size : sizes) {
        const QString path = OutputPath(QString("img_%1.jpg").arg(++index));
        int error = 0;
        OwnedFile output = OwnedFile::CreateNew(path, error);
        ASSERT_TRUE(output.valid()) << error;
        QSignalSpy taken(&session, &CaptureSession::photoTaken);
        // The preview's newest frame as the photo is taken: the photo shows the same moment.
        const int shown = DecodeFrameStamp(host.latestFrame().convertToFormat(QImage::Format_RGB888));
        ASSERT_EQ(session.TakePhoto(size.asked, std::move(output), encoder), SessionResult::Ok);
        ASSERT_TRUE(WaitUntil([&] { return taken.count() > 0; }, 5000)) << "no outcome";
        ASSERT_EQ(taken[0][0].value<PhotoOutcome>().result, SessionResult::Ok);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QImage saved = QImage::fromData(bytes, "JPEG");
        EXPECT_EQ(saved.size(), size.saved);
        EXPECT_EQ(FirstQuantisationTable(bytes), ExpectedLuminanceTable(90));
        // The camera frame of that moment: its stamp survives the encoding.
        const int stamp = DecodeFrameStamp(saved.convertToFormat(QImage::Format_RGB888));
        EXPECT_GE(stamp, 0);
        if (shown >= 0) {
            EXPECT_NEAR(stamp, shown, 3) << "the photo is not of the moment it was taken";
        }
    }
}

TEST_F(SessionPipelineTest, ReleasingTheGraphDuringARecordingCompletesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=I420,width=320,height=240,framerate=30/1"));
    const QString path = OutputPath("teardown.avi");
    ASSERT_EQ(Record(path, microphones[0]), SessionResult::Ok);
    RunEventsFor(1000);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    session.ReleaseGraph();
    EXPECT_EQ(StartRecordingAt(OutputPath("after.avi"), nullptr), SessionResult::NoCamera);
    ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }, 5000));
    EXPECT_EQ(FinishedOf(finished).result, SessionResult::Ok);
    EXPECT_FALSE(FinishedOf(finished).endedBySession);
    EXPECT_FALSE(session.IsRecording());

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].frames, 30, 4);
    EXPECT_TRUE(Consecutive(DecodeStamps(path, 320, 240)));
}

// A photo is converted, encoded and written on the photo worker; its outcome comes as a signal
// on the UI thread with the file, the size and, for a failure, the reason, and a photo that
// could not be written leaves no file.
TEST_F(SessionPipelineTest, APhotoIsWrittenOffTheUiThreadAndItsOutcomeComesAsASignal)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    struct Case {
        const char* name;
        int openFlags;           // how the file handed over is open
        const char* encoder;
        SessionResult result;
    };
    const Case cases[] = {
        {"written", O_WRONLY, "jpeg", SessionResult::Ok},
        {"a file that cannot be written", O_RDONLY, "jpeg", SessionResult::FileFailed},
        {"no encoder", O_WRONLY, "", SessionResult::FileFailed},
    };
    const QSize size(854, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = OutputPath(QString("photo %1.jpg").arg(c.name));
        const int fd = ::open(QFile::encodeName(path).constData(), c.openFlags | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        QSignalSpy taken(&session, &CaptureSession::photoTaken);
        ASSERT_EQ(session.TakePhoto(size, OwnedFile(fd, path), c.encoder), SessionResult::Ok);
        ASSERT_TRUE(WaitUntil([&] { return taken.count() > 0; }, 5000)) << "no outcome";
        RunEventsFor(50);
        ASSERT_EQ(taken.count(), 1);
        const PhotoOutcome outcome = taken[0][0].value<PhotoOutcome>();
        EXPECT_EQ(outcome.result, c.result) << outcome.reason.toStdString();
        EXPECT_EQ(outcome.path, path);
        EXPECT_EQ(outcome.size, size);
        if (c.result == SessionResult::Ok) {
            EXPECT_TRUE(outcome.reason.isEmpty());
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), "jpeg");
            EXPECT_EQ(reader.size(), size);
        } else {
            EXPECT_FALSE(outcome.reason.isEmpty()) << "a failure without its reason";
            EXPECT_FALSE(QFileInfo::exists(path)) << "a photo that failed left its file";
        }
    }
}

TEST_F(SessionPipelineTest, NoStillFrameWithoutARunningCamera)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    session.ReleaseGraph();
    EXPECT_EQ(StartRecordingAt(OutputPath("none.avi"), nullptr), SessionResult::NoCamera);
    EXPECT_FALSE(QFileInfo::exists(OutputPath("none.avi")));
    EXPECT_FALSE(session.HasStillFrame());
    const QString photo = OutputPath("none.jpg");
    const int fd = ::open(QFile::encodeName(photo).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    QSignalSpy taken(&session, &CaptureSession::photoTaken);
    EXPECT_EQ(session.TakePhoto(QSize(640, 480), OwnedFile(fd, photo), "jpeg"), SessionResult::NoCamera);
    EXPECT_FALSE(QFileInfo::exists(photo));
    RunEventsFor(100);
    EXPECT_EQ(taken.count(), 0) << "a refused photo has no outcome to come";
}

// A folder nobody may write in: its mode says so, and for root (whom modes do not stop) it is
// a read-only filesystem where mounting is allowed.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : path(folder)
    {
        QDir().mkpath(folder);
        if (geteuid() == 0)
            mounted = mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        else
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~ReadOnlyFolder()
    {
        if (mounted)
            umount2(path.toUtf8().constData(), MNT_DETACH);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Whether writing there really fails on this machine.
    bool Ready() const
    {
        QFile probe(path + "/probe");
        const bool writable = probe.open(QIODevice::WriteOnly);
        if (writable)
            probe.remove();
        return !writable;
    }

    const QString path;

private:
    bool mounted = false;
};

TEST_F(SessionPipelineTest, ARecordingThatCannotStartLeavesNoFileAndAPlainPreview)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    const QString taken = OutputPath("taken.avi");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    struct { QString path; std::shared_ptr<MediaFilter> sound; SessionResult result; } cases[] = {
        {OutputPath("missing/video.avi"), nullptr, SessionResult::FileFailed},
        {"/proc/vistrel-video.avi", nullptr, SessionResult::FileFailed},
        {taken, nullptr, SessionResult::FileExists},
        {OutputPath("no-sound.avi"), std::make_shared<GoneFilter>(), SessionResult::SoundFailed},
        {OutputPath("missing/with-sound.avi"), microphones[0], SessionResult::FileFailed},
        {OutputPath("read-only/video.avi"), microphones[0], SessionResult::FileFailed},
    };
    const ReadOnlyFolder readOnly(OutputPath("read-only"));
    for (const auto& c : cases) {
        if (c.path.startsWith(readOnly.path) && !readOnly.Ready()) {
            std::cout << "[   NOTE   ] no read-only folder can be made here; that case is left out\n";
            continue;
        }
        EXPECT_EQ(StartRecordingAt(c.path, c.sound), c.result) << c.path.toStdString();
        EXPECT_FALSE(session.IsRecording());
        if (c.path != taken) {
            EXPECT_FALSE(QFileInfo::exists(c.path)) << c.path.toStdString();
        }
    }
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");

    // Still a preview, and the next recording works.
    const uint64_t before = host.framesStored();
    EXPECT_TRUE(WaitUntil([&] { return host.framesStored() > before + 5; }, 2000));
    const QString good = OutputPath("good.avi");
    ASSERT_EQ(Record(good, microphones[0]), SessionResult::Ok);
    RunEventsFor(700);
    EXPECT_EQ(Stop().result, SessionResult::Ok);
    EXPECT_EQ(ProbeStreams(good).size(), 2u);
}

struct DeviceLossCase {
    const char* name;
    int camera;
    int microphone;   // -1: none
    bool signalLost;
};

void PrintTo(const DeviceLossCase& c, std::ostream* out) { *out << c.name; }

class DeviceLossTest : public SessionPipelineTest, public ::testing::WithParamInterface<DeviceLossCase> {};

TEST_P(DeviceLossTest, EndsTheRecordingWithAPlayableFileAndSaysSo)
{
    const DeviceLossCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartCamera(c.camera, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    QSignalSpy stopped(&session, &CaptureSession::recordingFinished);
    QSignalSpy lost(&session, &CaptureSession::signalLostChanged);
    const QString path = OutputPath("lost.avi");
    ASSERT_EQ(Record(path, c.microphone >= 0 ? microphones[c.microphone] : nullptr), SessionResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return stopped.count() > 0; }, 8000)) << "the recording did not end";
    const Finished finished = FinishedOf(stopped);
    EXPECT_EQ(finished.result, SessionResult::DeviceLost);
    EXPECT_EQ(finished.path, path);
    EXPECT_TRUE(finished.endedBySession);
    EXPECT_FALSE(finished.reason.isEmpty());
    EXPECT_FALSE(session.IsRecording());
    EXPECT_EQ(session.StopRecording(), SessionResult::NothingToDo);
    EXPECT_EQ(session.SignalLost(), c.signalLost);
    EXPECT_EQ(lost.count(), c.signalLost ? 1 : 0);

    const auto streams = ProbeStreams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_GT(streams[0].frames, 10);
    EXPECT_TRUE(Consecutive(DecodeStamps(path, 320, 240)));
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceLossTest, ::testing::Values(
    DeviceLossCase{"CameraUnplugged", 1, -1, true},
    DeviceLossCase{"CameraUnpluggedWithSound", 1, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A microphone unplugged during a recording: the recording goes on with the picture, its sound
// silent from that moment and as long as the picture; the window is told once, and no frame
// is counted as lost to the disk.
TEST_F(SessionPipelineTest, AMicrophoneThatStopsLeavesThePictureGoingOnWithSilence)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    QSignalSpy soundLost(&session, &CaptureSession::soundLost);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    const QString path = OutputPath("unplugged.avi");
    ASSERT_EQ(Record(path, microphones[1]), SessionResult::Ok);   // unplugged after 1.5 s
    ASSERT_TRUE(WaitUntil([&] { return soundLost.count() > 0; }, 6000)) << "the lost microphone was not told";
    EXPECT_EQ(soundLost[0][0].toString(), path);
    EXPECT_FALSE(soundLost[0][1].toString().isEmpty());
    EXPECT_TRUE(session.IsRecording()) << "the picture stopped with the sound";
    RunEventsFor(1500);
    EXPECT_EQ(finished.count(), 0);
    const Finished f = Stop();
    EXPECT_EQ(f.result, SessionResult::Ok);
    EXPECT_EQ(f.dropped, 0u) << "frames were lost while the sound was missing";
    EXPECT_EQ(soundLost.count(), 1);

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration, DecodedAudioSeconds(path), 1.0 / 30);
    EXPECT_TRUE(Consecutive(DecodeStamps(path, 320, 240)));
    const std::vector<bool> silent = SilentSoundBlocks(path);
    EXPECT_EQ(SilentBlocksIn(silent, 0, 14), "") << "the sound before the unplugging has holes";
    EXPECT_EQ(SilentBlocksIn(silent, 16), SilentBlocksIn(std::vector<bool>(silent.size(), true), 16))
        << "sound after the unplugging";
}

// A microphone slow to open (silent for its first 1.5 s, as Bluetooth and USB ones are) is not
// taken for a lost one: the recording starts with silence, then the tone, unbroken.
TEST_F(SessionPipelineTest, AMicrophoneSlowToOpenStartsTheSoundWithSilence)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    QSignalSpy soundLost(&session, &CaptureSession::soundLost);
    const QString path = OutputPath("slow.avi");
    ASSERT_EQ(Record(path, microphones[2]), SessionResult::Ok);
    RunEventsFor(3500);
    const Finished f = Stop();
    EXPECT_EQ(f.result, SessionResult::Ok);
    EXPECT_EQ(f.dropped, 0u);
    EXPECT_EQ(soundLost.count(), 0) << "a slow microphone was taken for a lost one";
    EXPECT_EQ(f.soundMissingMs, 0) << "its start was told as missing sound";

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration, DecodedAudioSeconds(path), 1.0 / 30);
    const std::vector<bool> silent = SilentSoundBlocks(path);
    EXPECT_TRUE(silent.at(5)) << "sound where the microphone was still opening";
    EXPECT_EQ(SilentBlocksIn(silent, 17), "") << "the tone has holes once it began";
}

// A disk that fills up during the recording: a small filesystem, or a limit on the size of
// the files the process writes (writes then fail with EFBIG instead of ENOSPC).
enum class Shortage { SmallFilesystem, FileSizeLimit };

class FullDisk {
public:
    static constexpr rlim_t kBytes = 4 * 1024 * 1024;

    FullDisk(Shortage kind, const QString& folder) : path(folder)
    {
        QDir().mkpath(folder);
        if (kind == Shortage::SmallFilesystem) {
            mounted = mount("tmpfs", folder.toUtf8().constData(), "tmpfs", 0, "size=4m") == 0;
            return;
        }
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited{std::min(saved.rlim_max, kBytes), saved.rlim_max};
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        limitedFiles = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FullDisk()
    {
        Free();
        if (mounted)
            umount2(path.toUtf8().constData(), MNT_DETACH);
    }
    // Lifts a file size limit (the file stays), so the tools that check it can run.
    void Free()
    {
        if (!limitedFiles)
            return;
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
        limitedFiles = false;
    }
    bool Ready() const { return mounted || limitedFiles; }

    const QString path;

private:
    bool mounted = false;
    bool limitedFiles = false;
    rlimit saved{};
    sighandler_t previousHandler = SIG_DFL;
};

class FullDiskTest : public SessionPipelineTest, public ::testing::WithParamInterface<Shortage> {};

TEST_P(FullDiskTest, EndsTheRecordingAsAFailureWithTheFramesWrittenSoFar)
{
    FullDisk disk(GetParam(), OutputPath("small"));
    if (!disk.Ready())
        GTEST_SKIP() << "this machine does not let the test make a small disk";
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    QSignalSpy stopped(&session, &CaptureSession::recordingFinished);
    const QString path = disk.path + "/full.avi";
    // 320x240 YUY2 is 150 KiB a frame: 4 MiB holds about 27 frames.
    ASSERT_EQ(Record(path, microphones[0]), SessionResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return stopped.count() > 0; }, 8000)) << "the write error went unnoticed";
    const Finished finished = FinishedOf(stopped);
    EXPECT_EQ(finished.result, GetParam() == Shortage::SmallFilesystem ? SessionResult::NoSpace : SessionResult::FileFailed)
        << finished.reason.toStdString();
    EXPECT_TRUE(finished.endedBySession);
    EXPECT_FALSE(session.IsRecording());
    EXPECT_EQ(session.StopRecording(), SessionResult::NothingToDo);
    EXPECT_FALSE(session.SignalLost());
    disk.Free();

    const auto streams = ProbeStreams(path);
    ASSERT_FALSE(streams.empty());
    const auto stamps = DecodeStamps(path, 320, 240);
    EXPECT_GT(stamps.size(), 5u);
    EXPECT_TRUE(Consecutive(stamps));
    // The header was finished too: players see how long the picture runs, not an empty file.
    const auto video = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.type == "video"; });
    ASSERT_NE(video, streams.end());
    EXPECT_NEAR(video->duration, stamps.size() / 30.0, 0.2);
    // What the file claims is what it holds: its header counts the places its index names, the
    // frames in them are the ones reported written, and the sound ends with the picture.
    const std::vector<int> places = VideoChunkSizes(path);
    ASSERT_FALSE(places.empty()) << "the file has no index";
    EXPECT_EQ(AviHeaderFrames(path), int(places.size()));
    const auto framesThere = size_t(std::count_if(places.begin(), places.end(), [](int size) { return size > 0; }));
    EXPECT_EQ(framesThere, stamps.size());
    EXPECT_EQ(finished.written, framesThere);
    EXPECT_GE(finished.dropped, places.size() - framesThere) << "the marked places are counted as lost";
    EXPECT_NEAR(video->duration, DecodedAudioSeconds(path), 1.0 / 30 + 0.001);

    // The preview is untouched by the failed writer.
    const uint64_t before = host.framesStored();
    EXPECT_TRUE(WaitUntil([&] { return host.framesStored() > before + 5; }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Shortages, FullDiskTest,
    ::testing::Values(Shortage::SmallFilesystem, Shortage::FileSizeLimit),
    [](const auto& info) {
        return std::string(info.param == Shortage::SmallFilesystem ? "SmallFilesystem" : "FileSizeLimit");
    });


// The longest time the UI thread went without running its events while `during` ran and
// until `until` held.
qint64 LongestUiBlockMs(const std::function<void()>& during, const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(1);
    last = clock.elapsed();
    during();
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
    WaitUntil(until, timeoutMs);
    return longest;
}

TEST_F(SessionPipelineTest, ADiskSlowerThanTheStreamKeepsPictureAndSoundInStepAndCountsTheLostFrames)
{
    // 320x240 YUY2 at 30 fps is 4.6 MB/s; the disk takes 2 MB/s. What waits for it soon
    // reaches two seconds of its pace; from then on frames are taken as the disk makes room,
    // and the ones between are lost with their places kept.
    PacedWrites slowDisk(OutputPath(""), 2000000);
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    const QString path = OutputPath("slow.avi");
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    ASSERT_EQ(Record(path, microphones[0]), SessionResult::Ok);
    RunEventsFor(6000);  // the recording's length
    EXPECT_GT(session.FramesDroppedInRecording(), 0u) << "the disk kept up after all";
    // Finishing waits for the disk, never the UI thread: the call returns and the events run.
    const qint64 blocked = LongestUiBlockMs([&] { EXPECT_EQ(session.StopRecording(), SessionResult::Ok); },
                                            [&] { return finished.count() > 0; }, 30000);
    ASSERT_EQ(finished.count(), 1) << "the file was not finished";
    std::cout << "[   NOTE   ] longest UI-thread block while the file was finished: " << blocked << " ms\n";
    const Finished f = FinishedOf(finished);
    EXPECT_EQ(f.result, SessionResult::Ok) << f.reason.toStdString();
    EXPECT_GT(f.dropped, 0u);
    EXPECT_EQ(f.dropped, session.FramesDroppedInRecording());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("idx1")) << "the file has no index";
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const StreamFacts& video = streams[0].type == "video" ? streams[0] : streams[1];
    // Lost frames keep their places: the picture lasts as long as the sound and the recording,
    // and every place is either a frame or a marked loss, as the session counted them.
    EXPECT_NEAR(video.duration, DecodedAudioSeconds(path), 0.040);
    EXPECT_EQ(SilentBlocksIn(SilentSoundBlocks(path), 0), "") << "a slow disk cost sound";
    const std::vector<int> places = VideoChunkSizes(path);
    EXPECT_EQ(places.size(), f.written + f.dropped);
    EXPECT_EQ(quint64(std::count(places.begin(), places.end(), 0)), f.dropped);
    EXPECT_NEAR(video.duration, 6.0, 0.4);
    const auto stamps = DecodeStamps(path, 320, 240);
    ASSERT_FALSE(stamps.empty());
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GE(stamps[i], stamps[i - 1]) << "frame " << i << " went back in time";
    // Every frame written is there; the places of the lost ones are empty (shown as the frame before).
    EXPECT_EQ(stamps.size(), f.written);
    EXPECT_GT(stamps.back() - stamps.front() + 1, int(stamps.size()));
}

TEST_F(SessionPipelineTest, ARecordingStoppedAtOnceHoldsItsFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=I420,width=320,height=240,framerate=30/1"));
    const QString path = OutputPath("short.avi");
    QSignalSpy started(&session, &CaptureSession::recordingStarted);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    ASSERT_EQ(StartRecordingAt(path, microphones[0]), SessionResult::Ok);
    ASSERT_EQ(session.StopRecording(), SessionResult::Ok);
    ASSERT_TRUE(WaitUntil([&] {
        return finished.count() > 0 || (started.count() > 0 && StartedOf(started, 0).result != SessionResult::Ok);
    }, 5000));
    ASSERT_EQ(started.count(), 1);
    if (StartedOf(started, 0).result != SessionResult::Ok) {
        // Undone: then nothing is on disk and no finish is announced.
        EXPECT_FALSE(QFileInfo::exists(path));
        RunEventsFor(200);
        EXPECT_EQ(finished.count(), 0);
        return;
    }
    const Finished f = FinishedOf(finished);
    EXPECT_EQ(f.result, SessionResult::Ok);
    EXPECT_GE(f.written, 1u);
    const auto streams = ProbeStreams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_GE(streams[0].frames, 1);
    EXPECT_EQ(session.StopRecording(), SessionResult::NothingToDo);
}

// How a start ends, by the moment its stop comes. A stop right after the start races the
// sound's first caps: the writer may exist by then or not, and either way one outcome follows.
enum class Outcome { NotStarted, Finished, NotStartedOrFinished, CameraLost };

struct StopMomentCase {
    const char* name;
    int camera;              // 0: 30 fps; 2: one frame a second; 3: one frame, then it fails
    int microphone;          // -1: no sound; 2: silent for its first 1.5 s
    int stopAfterMs;         // -1: no stop (the camera ends it)
    Outcome outcome;
};

void PrintTo(const StopMomentCase& c, std::ostream* out) { *out << c.name; }

class StopMomentTest : public SessionPipelineTest, public ::testing::WithParamInterface<StopMomentCase> {};

// Every start ends in exactly one outcome the window can act on, whenever the stop comes, and
// the next recording works.
TEST_P(StopMomentTest, EveryStartEndsInExactlyOneOutcome)
{
    const StopMomentCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartCamera(c.camera, "video/x-raw,format=YUY2,width=320,height=240"));
    const QString path = OutputPath("moment.avi");
    QSignalSpy started(&session, &CaptureSession::recordingStarted);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    ASSERT_EQ(StartRecordingAt(path, c.microphone >= 0 ? microphones[c.microphone] : nullptr), SessionResult::Ok);
    if (c.stopAfterMs > 0)
        RunEventsFor(c.stopAfterMs);
    if (c.stopAfterMs >= 0) {
        EXPECT_EQ(session.StopRecording(), SessionResult::Ok);
    }
    auto failedStarts = [&] {
        int count = 0;
        for (const auto& args : started)
            count += args[0].value<RecordingStartOutcome>().result != SessionResult::Ok;
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0 || failedStarts() > 0; }, 8000)) << "no outcome";
    RunEventsFor(500);  // nothing more may follow
    EXPECT_FALSE(session.IsRecording());
    EXPECT_EQ(failedStarts() + finished.count(), 1) << "outcomes: " << failedStarts() << " failed starts, "
                                                      << finished.count() << " finishes";
    Outcome outcome = c.outcome;
    if (outcome == Outcome::NotStartedOrFinished)
        outcome = finished.count() > 0 ? Outcome::Finished : Outcome::NotStarted;
    switch (outcome) {
    case Outcome::NotStarted:
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(StartedOf(started, 0).result, SessionResult::NothingToDo);
        EXPECT_FALSE(QFileInfo::exists(path));
        break;
    case Outcome::Finished:
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(FinishedOf(finished).result, SessionResult::Ok);
        EXPECT_GE(FinishedOf(finished).written, 1u);
        EXPECT_GE(ProbeStreams(path).size(), 1u);
        break;
    case Outcome::NotStartedOrFinished:
        break;
    case Outcome::CameraLost:
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(StartedOf(started, 0).result, SessionResult::DeviceLost);
        EXPECT_TRUE(session.SignalLost());
        EXPECT_FALSE(QFileInfo::exists(path));
        break;
    }
    EXPECT_EQ(session.StopRecording(), SessionResult::NothingToDo);

    // The next recording works.
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    const QString next = OutputPath("next.avi");
    ASSERT_EQ(Record(next, microphones[0]), SessionResult::Ok);
    RunEventsFor(700);
    ASSERT_EQ(Stop().result, SessionResult::Ok);
    EXPECT_EQ(ProbeStreams(next).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Moments, StopMomentTest, ::testing::Values(
    StopMomentCase{"StopRightAfterTheStart", 0, 0, 0, Outcome::NotStartedOrFinished},
    StopMomentCase{"StopBeforeTheFirstSound", 0, 2, 300, Outcome::Finished},
    StopMomentCase{"StopBeforeTheFirstFrame", 2, -1, 0, Outcome::Finished},
    StopMomentCase{"CameraLostBeforeTheFirstFrame", 3, -1, -1, Outcome::CameraLost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionPipelineTest, ARecordingNeverWritesThroughALinkOrOverAnythingThere)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=I420,width=320,height=240,framerate=30/1"));
    const QString target = OutputPath("elsewhere.avi");
    const QString dangling = OutputPath("dangling.avi");
    const QString folder = OutputPath("folder.avi");
    ASSERT_TRUE(QFile::link(target, dangling));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {dangling, folder}) {
        EXPECT_EQ(StartRecordingAt(path, nullptr), SessionResult::FileExists) << path.toStdString();
        EXPECT_FALSE(session.IsRecording());
    }
    EXPECT_FALSE(QFileInfo::exists(target)) << "the link was followed";
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

// A source that counts how many of its elements are still alive.
class CountingFilter : public MediaFilter {
public:
    CountingFilter(std::shared_ptr<MediaFilter> inner, std::atomic<int>& alive) : inner(std::move(inner)), alive(alive) {}
    GstElement* CreateSourceElement(const char* name) const override
    {
        GstElement* element = inner->CreateSourceElement(name);
        if (element) {
            ++alive;
            g_object_weak_ref(G_OBJECT(element), [](gpointer counter, GObject*) {
                --*static_cast<std::atomic<int>*>(counter);
            }, &alive);
        }
        return element;
    }

private:
    std::shared_ptr<MediaFilter> inner;
    std::atomic<int>& alive;
};

TEST_F(SessionPipelineTest, TheSoundBranchOfAFinishedRecordingIsFreedWhileThePreviewRuns)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=I420,width=320,height=240,framerate=30/1"));
    std::atomic<int> alive{0};
    auto microphone = std::make_shared<CountingFilter>(microphones[0], alive);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Record(OutputPath(QString("sound-%1.avi").arg(i)), microphone), SessionResult::Ok);
        RunEventsFor(300);
        EXPECT_EQ(alive.load(), 1);
        ASSERT_EQ(Stop().result, SessionResult::Ok);
        EXPECT_TRUE(WaitUntil([&] { return alive.load() == 0; }, 2000))
            << "recording " << i << " left its sound source alive";
    }
}


TEST_F(SessionPipelineTest, ARecordingOnAFullDiskFailsToStartAndLeavesNoFile)
{
    const QString folder = OutputPath("full");
    QDir().mkpath(folder);
    if (mount("tmpfs", folder.toUtf8().constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "this machine does not let the test make a small disk";
    {
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1"));
    const QString path = folder + "/full.avi";
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    EXPECT_EQ(Record(path, microphones[0]), SessionResult::NoSpace);
    EXPECT_FALSE(session.IsRecording());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(session.LastError().isEmpty());
    RunEventsFor(200);
    EXPECT_EQ(finished.count(), 0) << "a recording that never started cannot finish";
    umount2(folder.toUtf8().constData(), MNT_DETACH);
}


TEST_F(SessionPipelineTest, ACameraThatCannotDeliverTheChosenFormatSaysWhy)
{
    camera.filter = cameras[0];
    camera.appliedCaps = SharedCaps::Parse("video/x-raw,format=YUY2,width=1000,height=100,framerate=30/1");
    ASSERT_EQ(session.BuildGraph(&camera), SessionResult::Ok);
    QSignalSpy started(&session, &CaptureSession::previewStarted);
    QSignalSpy lost(&session, &CaptureSession::signalLostChanged);
    // Refused at once, or a start that then reports the failure: either way with the reason.
    const SessionResult result = session.StartPreview(&host);
    if (result == SessionResult::Ok) {
        ASSERT_TRUE(WaitUntil([&] { return started.count() > 0; }, 5000));
        const PreviewOutcome outcome = started[0][0].value<PreviewOutcome>();
        EXPECT_EQ(outcome.result, SessionResult::NoCamera);
        EXPECT_TRUE(outcome.reason.contains("format")) << outcome.reason.toStdString();
        EXPECT_EQ(lost.count(), 1);
    } else {
        EXPECT_EQ(result, SessionResult::NoCamera);
        EXPECT_TRUE(session.LastError().contains("format")) << session.LastError().toStdString();
    }
    EXPECT_TRUE(session.SignalLost());
    EXPECT_EQ(StartRecordingAt(OutputPath("none.avi"), nullptr), SessionResult::NoCamera);
    EXPECT_FALSE(session.LastError().isEmpty());
}


TEST_F(SessionPipelineTest, APhotoOfARawCameraIsTheCameraFrameAtTheAskedSize)
{
    ASSERT_NO_FATAL_FAILURE(StartCamera(0, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    for (const QSize size : {QSize(640, 480), QSize(854, 480), QSize(1024, 768)}) {
        const QImage still = TakePhotoAndRead(size);
        ASSERT_FALSE(still.isNull()) << size.width();
        EXPECT_EQ(still.size(), size);
        EXPECT_GE(DecodeFrameStamp(still), 0) << "the picture is not the camera's frame at " << size.width();
    }
}

}  // namespace
