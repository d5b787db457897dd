// At start-up, recordings named in notes of a gone program are repaired in the background and
// announced once; what cannot be repaired is left as it was.
#include "mainwindow/InterruptedRecordings.h"

#include "KilledRecording.h"
#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Writes one note into the journal folder: the recording's path as UTF-8 and a newline. The folder
// is made first because the journal path under the state directory does not exist yet.
void WriteNote(const QString& folder, const QString& name, const QString& recording)
{
    QDir().mkpath(folder);
    QFile note(folder + "/" + name);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(recording.toUtf8() + "\n");
}

TEST(InterruptedRecordings, RepairedInTheBackgroundAndAnnouncedOnce)
{
    QTemporaryDir registry;
    UseSyntheticDevicePlugin(registry);
    QTemporaryDir videos;
    QTemporaryDir state;
    // Only the path is chosen here; the folder appears with the first WriteNote.
    const QString journal = state.filePath("vistrel");
    const QString killed = videos.filePath("video_09.12.2026_0001.avi");
    const double recorded = RecordAndKill(killed, 1.5);
    ASSERT_GT(recorded, 0);
    const QString garbage = videos.filePath("video_09.12.2026_0002.avi");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10000, 'z'));
    }
    // Three notes with three outcomes: a killed recording that can be repaired, a file of filler
    // bytes that cannot be read, and a path where no file was ever written.
    WriteNote(journal, "recording-1001.note", killed);
    WriteNote(journal, "recording-1002.note", garbage);
    WriteNote(journal, "recording-1003.note", videos.filePath("never-created.avi"));

    InterruptedRecordings recovery(journal);
    QSignalSpy recovered(&recovery, &InterruptedRecordings::recovered);
    QSignalSpy done(&recovery, &InterruptedRecordings::allDone);
    // Start returns one count per note found, here 3, and leaves the repairs running, so Busy
    // already holds before allDone arrives.
    EXPECT_EQ(recovery.Start(), 3);
    EXPECT_TRUE(recovery.Busy());
    ASSERT_TRUE(done.wait(30000));

    // Only the repaired recording is announced, with its path and its length in milliseconds. The
    // unreadable and the missing file send no recovered signal.
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered.at(0).at(0).toString(), killed);
    EXPECT_NEAR(recovered.at(0).at(1).toLongLong() / 1000.0, recorded, 1.0);
    const auto streams = sessiontest::ProbeStreams(killed);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration, recorded, 1.0);
    EXPECT_EQ(QFileInfo(garbage).size(), 10000) << "an unreadable file is left as it was";
    // Notes are removed whatever their outcome, so a failed repair is not retried at the next
    // start.
    EXPECT_TRUE(QDir(journal).entryList(QDir::Files).isEmpty()) << "every note was dealt with";

    // A later start finds nothing more to do.
    InterruptedRecordings nextStart(journal);
    // With the journal now empty there is nothing to start, and Busy is false at once.
    EXPECT_EQ(nextStart.Start(), 0);
    EXPECT_FALSE(nextStart.Busy());
}

}  // namespace
