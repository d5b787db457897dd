// Recordings on slow storage: every write to the recording file is delayed for real (strace's
// fault injection, limited to that one file), while camera and microphone run at full speed.
// Picture and sound must stay equally long and as long as the recording; frames the disk could
// not take keep their places as empty chunks and are counted.

#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iostream>

using namespace sessiontest;

namespace {

const char* kDevices = R"(camera name="Камера" path=/dev/vistrel-synthetic/cam0 formats=YUY2:1280x720@30
microphone name="Микрофон" path=/dev/vistrel-synthetic/mic0 freq=440 rate=48000 channels=1
)";

struct SlowCase {
    const char* name;
    int delayMs;   // added to every write to the file
    bool losesFrames;  // the disk cannot take the stream however large the writes (with 40 and
                       // 100 ms the joined writes keep up: no frame is lost on an idle machine)
};

void PrintTo(const SlowCase& c, std::ostream* out) { *out << c.name; }

class SlowStorageTest : public ::testing::TestWithParam<SlowCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(SlowStorageTest, PictureAndSoundStayAsLongAsTheRecording)
{
    const SlowCase c = GetParam();
    const QString strace = QStandardPaths::findExecutable("strace");
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/setup installs it)";
    const QString devices = dir.filePath("slow.devices");
    QFile file(devices);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDevices);
    file.close();
    const QString path = dir.filePath("slow.avi");
    constexpr double kSeconds = 6.0;

    const QString writes = "write,pwrite64,writev,pwritev,pwritev2";
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The leak check cannot run under a tracer; in the sanitizer build it is left off there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    recorder.setProcessEnvironment(env);
    recorder.start(strace, {"-f", "--seccomp-bpf", "-qq", "-o", "/dev/null", "-e", "trace=" + writes,
                            "-e", QString("inject=%1:delay_exit=%2").arg(writes).arg(c.delayMs * 1000), "-P", path,
                            RECORD_ONCE, devices, path, "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1",
                            QString::number(kSeconds)});
    ASSERT_TRUE(recorder.waitForFinished(180000)) << "the recording did not finish";
    ASSERT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(recorder.exitCode(), 0);
    const QString report = QString::fromUtf8(recorder.readAllStandardOutput()).trimmed();
    const QRegularExpressionMatch m =
        QRegularExpression(R"(result=(-?\d+) written=(\d+) dropped=(\d+) recorded=([\d.]+))").match(report);
    ASSERT_TRUE(m.hasMatch()) << report.toStdString();
    const int result = m.captured(1).toInt();
    const int written = m.captured(2).toInt();
    const int dropped = m.captured(3).toInt();
    const double recorded = m.captured(4).toDouble();
    EXPECT_EQ(result, 0);

    // Every slot from the first frame to the stop is in the file: a frame, or an empty chunk
    // for each frame the disk could not take, and the session counted both right.
    const std::vector<int> sizes = VideoChunkSizes(path);
    ASSERT_FALSE(sizes.empty()) << "the file has no index";
    const int empty = int(std::count(sizes.begin(), sizes.end(), 0));
    EXPECT_EQ(int(sizes.size()), written + dropped);
    EXPECT_EQ(empty, dropped);

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const StreamFacts& video = streams[0].type == "video" ? streams[0] : streams[1];
    const double sound = DecodedAudioSeconds(path);
    std::cout << "[   NOTE   ] " << c.delayMs << " ms per write: " << written << " frames written, " << dropped
              << " marked lost; picture " << video.duration << " s, sound " << sound << " s, recorded " << recorded
              << " s\n";
    EXPECT_NEAR(video.duration, sound, 0.040);
    EXPECT_EQ(SilentBlocksIn(SilentSoundBlocks(path), 0), "") << "a slow disk cost sound";
    // The picture begins with the first frame after the writer is up, which takes a moment more
    // on a loaded machine (up to ~150 ms in the sanitizer build); frames the disk lost without a
    // place would cost seconds here.
    EXPECT_LE(video.duration, recorded + 0.05);
    EXPECT_GE(video.duration, recorded - 0.3);
    if (c.losesFrames) {
        EXPECT_GT(dropped, 0) << "the disk kept up after all";
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowStorageTest, ::testing::Values(
    SlowCase{"Writes40ms", 40, false},
    SlowCase{"Writes100ms", 100, false},
    // Two seconds a write: even the largest writes take less than the stream brings.
    SlowCase{"Writes2s", 2000, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
