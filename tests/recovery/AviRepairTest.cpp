// Repair of AVI files left without an index: a real gst-launch-1.0 recording of the synthetic
// camera and microphone is killed with SIGKILL, then repaired and checked with ffprobe.
#include "capture/recovery/AviRepair.h"

#include "KilledRecording.h"
#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace sessiontest;

namespace {

class AviRepairTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registryDir = new QTemporaryDir;
        UseSyntheticDevicePlugin(*registryDir);
    }
    static void TearDownTestSuite()
    {
        delete registryDir;
        registryDir = nullptr;
    }

    static inline QTemporaryDir* registryDir = nullptr;
    QTemporaryDir folder;
};

TEST_F(AviRepairTest, KilledRecordingPlaysToWithinASecondOfTheKill)
{
    const QString path = folder.filePath("video_09.12.2026_0001.avi");
    const double recorded = RecordAndKill(path, 2.0);
    ASSERT_GT(recorded, 0);
    const qint64 sizeBefore = QFileInfo(path).size();

    const AviRepairResult result = RepairInterruptedAvi(path);
    ASSERT_EQ(result.outcome, AviRepairResult::Repaired) << result.reason.toStdString();
    EXPECT_NEAR(result.durationMs / 1000.0, recorded, 1.0);

    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].width, 320);
    EXPECT_NEAR(streams[0].duration, recorded, 1.0);
    EXPECT_NEAR(streams[0].frames / 30.0, recorded, 1.0);
    EXPECT_EQ(streams[1].type, "audio");
    EXPECT_NEAR(DecodedAudioSeconds(path), recorded, 1.0);
    // Every frame written before the kill is still there, in order.
    const std::vector<int> stamps = DecodeStamps(path, 320, 240);
    ASSERT_FALSE(stamps.empty());
    for (size_t i = 1; i < stamps.size(); ++i)
        ASSERT_EQ(stamps[i], stamps[i - 1] + 1) << "at frame " << i;
    // Only the index and the header sizes were added; no hidden copy is left behind.
    EXPECT_GE(QFileInfo(path).size(), sizeBefore - 400 * 1024);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A second repair of a complete file keeps it as it is.
    const AviRepairResult again = RepairInterruptedAvi(path);
    EXPECT_EQ(again.outcome, AviRepairResult::Repaired);
    EXPECT_EQ(again.durationMs, result.durationMs);
}

// A killed writer's last frames may never have reached the file while their sound did: the
// repaired file marks their places, so picture and sound last equally long.
TEST_F(AviRepairTest, APictureEndingBeforeItsSoundGetsItsPlacesMarked)
{
    const QString path = folder.filePath("video_09.12.2026_0002.avi");
    constexpr int kFramesInFile = 45;
    const double recorded = RecordAndKill(path, 2.5, kFramesInFile);
    ASSERT_GT(recorded, 0);

    const AviRepairResult result = RepairInterruptedAvi(path);
    ASSERT_EQ(result.outcome, AviRepairResult::Repaired) << result.reason.toStdString();
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const double sound = DecodedAudioSeconds(path);
    EXPECT_GT(sound, kFramesInFile / 30.0 + 0.5) << "the fixture's sound goes on after its picture";
    EXPECT_NEAR(streams[0].duration, sound, 1.0 / 30);
    EXPECT_NEAR(result.durationMs / 1000.0, sound, 1.0 / 30);
    // The frames that are there keep their places; the rest are marked, not made up.
    // (The kill may cut the last frame the writer had begun.)
    const std::vector<int> sizes = VideoChunkSizes(path);
    const auto framesThere = size_t(std::count_if(sizes.begin(), sizes.end(), [](int size) { return size > 0; }));
    EXPECT_GE(framesThere, size_t(kFramesInFile - 2));
    EXPECT_LE(framesThere, size_t(kFramesInFile));
    for (size_t place = 0; place < sizes.size(); ++place)
        EXPECT_EQ(sizes[place] > 0, place < framesThere) << "place " << place;
}

TEST_F(AviRepairTest, WhatCannotBeRepairedIsLeftAsItWas)
{
    struct Case {
        const char* name;
        QByteArray content;   // empty: no file at all
        AviRepairResult::Outcome outcome;
    };
    const Case cases[] = {
        {"missing.avi", {}, AviRepairResult::NothingThere},
        {"garbage.avi", QByteArray(64 * 1024, 'x'), AviRepairResult::Unreadable},
        {"header-only.avi", QByteArray("RIFF\0\0\0\0AVI LIST", 16), AviRepairResult::Unreadable},
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath(c.name);
        if (!c.content.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        const AviRepairResult result = RepairInterruptedAvi(path);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_FALSE(result.reason.isEmpty()) << c.name;
        if (!c.content.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.content) << c.name;
        }
    }
    // A link is never followed: its target stays untouched.
    const QString target = folder.filePath("garbage.avi");
    const QString link = folder.filePath("link.avi");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(RepairInterruptedAvi(link).outcome, AviRepairResult::NothingThere);
    // No hidden copies are left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST_F(AviRepairTest, JobReportsOnTheCallersThread)
{
    const QString path = folder.filePath("short.avi");
    ASSERT_GT(RecordAndKill(path, 0.5), 0);
    AviRepairJob job;
    QSignalSpy finished(&job, &AviRepairJob::finished);
    job.Start(path);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.at(0).at(0).toString(), path);
    EXPECT_EQ(finished.at(0).at(1).value<AviRepairResult>().outcome, AviRepairResult::Repaired);
}

}  // namespace
