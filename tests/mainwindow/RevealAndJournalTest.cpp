// Showing files in the file manager over a private D-Bus, and the journal of the recording in
// progress.
#include "FakeFileManager.h"
#include "PrivateBus.h"

#include "mainwindow/FileReveal.h"
#include "mainwindow/RecordingJournal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Gathers the URLs handed to the fallback opener. An empty list means the fallback was not taken.
struct RevealRecord {
    QList<QUrl> openedFolders;
};

// The revealer asks the fake file manager on the private bus to show the file. The outcome arrives
// later through `revealed`, whose second argument is true when the manager showed the file.
TEST(FileReveal, FileManagerShowsTheFile)
{
    PrivateBus bus;
    // An empty address means the private bus did not start, so no connection below could work.
    ASSERT_FALSE(bus.address.isEmpty());
    FakeFileManager manager;
    ASSERT_TRUE(manager.Register(bus.Connect("manager")));
    RevealRecord record;
    // The lambda captures `record` by reference, so `record` is declared before the revealer and
    // outlives it.
    FileRevealer revealer(bus.Connect("program"), [&](const QUrl& url) { record.openedFolders << url; });
    // The spy is made before the call so that an emission during the call is not missed.
    QSignalSpy revealed(&revealer, &FileRevealer::revealed);

    QElapsedTimer call;
    call.start();
    // Non-ASCII letters, spaces and parentheses test that the path survives the round trip to a
    // URL and back.
    revealer.RevealInExplorer("/home/user/Видео/video_09.12.2026_0001 (copy).avi");
    EXPECT_LT(call.elapsed(), 50) << "the call must not wait for the file manager";
    ASSERT_TRUE(revealed.wait(5000));
    EXPECT_TRUE(revealed.at(0).at(1).toBool());
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(QUrl(manager.shown[0]).toLocalFile(), "/home/user/Видео/video_09.12.2026_0001 (copy).avi");
    EXPECT_TRUE(manager.shown[0].startsWith("file:///home/user/"));
    // The fallback stays unused when the manager answers.
    EXPECT_TRUE(record.openedFolders.isEmpty());
}

// No file manager is registered here, so the call fails. `revealed` then reports false and the
// parent folder opens instead.
TEST(FileReveal, WithoutAFileManagerTheFolderOpens)
{
    PrivateBus bus;
    RevealRecord record;
    FileRevealer noService(bus.Connect("program"), [&](const QUrl& url) { record.openedFolders << url; });
    QSignalSpy revealed(&noService, &FileRevealer::revealed);
    noService.RevealInExplorer("/home/user/Videos/video_09.12.2026_0002.avi");
    ASSERT_TRUE(revealed.wait(5000));
    EXPECT_FALSE(revealed.at(0).at(1).toBool());
    ASSERT_EQ(record.openedFolders.size(), 1);
    // The folder opened is the file's parent: `/home/user/Videos`.
    EXPECT_EQ(record.openedFolders[0], QUrl::fromLocalFile("/home/user/Videos"));

    // No bus at all: the same fallback, still answered later from the event loop.
    FileRevealer noBus(QDBusConnection(QStringLiteral("never-connected")),
                       [&](const QUrl& url) { record.openedFolders << url; });
    QSignalSpy fallback(&noBus, &FileRevealer::revealed);
    noBus.RevealInExplorer("/tmp/img_09.12.2026_0001.jpg");
    // An empty spy right after the call shows that even the immediate failure is reported from the
    // event loop, not inside the call.
    EXPECT_EQ(fallback.size(), 0);
    ASSERT_TRUE(fallback.wait(2000));
    // `last()` because `record` also holds the first revealer's folder.
    EXPECT_EQ(record.openedFolders.last(), QUrl::fromLocalFile("/tmp"));
}

// Each test gets a fresh temporary directory, removed afterwards. The journal folder is `vistrel`
// inside it and does not exist until something creates it.
class RecordingJournalTest : public ::testing::Test {
protected:
    QString NoteFile(const QString& name) { return state.filePath("vistrel/" + name); }
    void WriteNote(const QString& name, const QByteArray& content)
    {
        // `WriteNote` writes notes before any journal exists, so it creates the folder itself.
        QDir().mkpath(state.filePath("vistrel"));
        QFile note(NoteFile(name));
        // An assertion failing inside this helper only leaves the helper; the test goes on.
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(content);
    }
    QString folder() { return state.filePath("vistrel"); }
    QTemporaryDir state;
};

TEST_F(RecordingJournalTest, NoteLivesExactlyAsLongAsTheRecording)
{
    // The folder does not exist yet, so the journal must create it for `Begin` to succeed.
    RecordingJournal journal(folder());
    ASSERT_TRUE(journal.Begin("/v/video_09.12.2026_0001.avi"));
    // Only the count and content of the note are checked, not its name.
    const QStringList notes = QDir(folder()).entryList(QDir::Files);
    ASSERT_EQ(notes.size(), 1);
    QFile note(folder() + "/" + notes[0]);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    // `trimmed` allows the note to end with a newline.
    EXPECT_EQ(note.readAll().trimmed(), "/v/video_09.12.2026_0001.avi");
    // A running recording is nobody's orphan, not even for another start in this process.
    EXPECT_TRUE(RecordingJournal::TakeOrphans(folder()).empty());

    journal.End();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(journal.Active());
}

TEST_F(RecordingJournalTest, NotesOfGoneProgramsAreTakenOnce)
{
    // Only the files named as recording notes are taken; `unrelated.txt` must stay untouched.
    WriteNote("recording-4242.note", "/v/video_09.12.2026_0007.avi\n");
    WriteNote("recording-4243.note", "/v/Видео с пробелом.avi\n");
    WriteNote("unrelated.txt", "/v/other.avi\n");

    auto orphans = RecordingJournal::TakeOrphans(folder());
    // The order of orphans is not fixed, hence the sort.
    ASSERT_EQ(orphans.size(), 2u);
    QStringList paths{orphans[0].recordingPath, orphans[1].recordingPath};
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/v/video_09.12.2026_0007.avi", "/v/Видео с пробелом.avi"}));
    // While this start holds them, another start does not take them too.
    EXPECT_TRUE(RecordingJournal::TakeOrphans(folder()).empty());

    // `Forget` deletes the note. `Release` only gives it back, so the next `TakeOrphans` finds it
    // again.
    RecordingJournal::Forget(orphans[0]);
    RecordingJournal::Release(orphans[1]);
    EXPECT_FALSE(QFile::exists(orphans[0].notePath));
    auto again = RecordingJournal::TakeOrphans(folder());
    ASSERT_EQ(again.size(), 1u) << "a released note is tried again at the next start";
    EXPECT_EQ(again[0].notePath, orphans[1].notePath);
    RecordingJournal::Forget(again[0]);
    EXPECT_TRUE(QFile::exists(NoteFile("unrelated.txt")));
}

TEST_F(RecordingJournalTest, StateFolderFromTheEnvironment)
{
    // The environment is process-wide, so it is saved and restored. `isNull` tells an unset
    // variable from one set to empty.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(RecordingJournal::DefaultFolder(), "/somewhere/state/vistrel");
    // Only an absolute `XDG_STATE_HOME` is used; anything else falls back to `~/.local/state`.
    qputenv("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(RecordingJournal::DefaultFolder(), QDir::homePath() + "/.local/state/vistrel");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RecordingJournal::DefaultFolder(), QDir::homePath() + "/.local/state/vistrel");
    // If the variable was unset before, it stays unset after `qunsetenv`.
    if (!saved.isNull())
        qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
