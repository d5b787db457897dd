// Recording and photos through the window itself, offscreen, with the in-memory platform's
// test-picture camera, an injected free-space query and a file manager that is never there
// (so every reveal is the folder fallback, recorded in order).
#include "app/CVistrelDlg.h"
#include "tests/common/PacedWrites.h"
#include "mainwindow/OutputFileNames.h"

#include "PatternPlatform.h"
#include "WindowParts.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

using namespace mainwindow;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

class RecordingWorkflowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseTemporaryStateFolder();
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    }

    void SetUp() override
    {
        camera = platform.AddCamera();
        platform.AddCamera();
        Open();
    }

    // A window (again) on the platform's devices.
    void Open()
    {
        dlg.reset();
        dlg = std::make_unique<CVistrelDlg>();
        dlg->OnInitDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
        // The tests give the timer's ticks themselves; the pointer of an offscreen test is
        // outside the window, which would hide the controls at once.
        dlg->KillTimer(CVistrelDlg::kUiTimerId);
        Parts(dlg).input.RevealControls();
        Parts(dlg).workflow.SetVideoFolder(folders.filePath("Videos") + "/");
        Parts(dlg).workflow.SetPhotoFolder(folders.filePath("Pictures") + "/");
        Parts(dlg).workflow.freeSpace = [this](const QString&) { return freeBytes; };
        Parts(dlg).workflow.SetJournalFolder(folders.filePath("state"));
        auto revealer = std::make_unique<FileRevealer>(QDBusConnection(QStringLiteral("no-bus")), nullptr);
        QObject::connect(revealer.get(), &FileRevealer::revealed, [this](const QString& path, bool) {
            revealed << path;
        });
        Parts(dlg).workflow.SetRevealer(std::move(revealer));
    }

    QMessageBox* Box(const char* name) { return dlg->findChild<QMessageBox*>(QString::fromLatin1(name)); }
    QStringList Files(const char* folder) { return QDir(folders.filePath(folder)).entryList(QDir::Files, QDir::Name); }
    QString PathOf(const char* folder, int n, const char* kind = "video", const char* ext = "avi")
    {
        return folders.filePath(folder) + "/" + DatedPrefix(kind == QByteArray("video") ? kVideoPrefixFormat
                                                                                          : kPhotoPrefixFormat,
                                                            QDate::currentDate()) +
               QString::asprintf("%04d.%s", n, ext);
    }
    // Lets time pass with the event loop running: a recording's length, or a while in which
    // nothing may happen. Never a wait for something that tells when it has happened.
    void RunFor(int ms) { QTest::qWait(ms); }
    // Records for `ms` and stops; waits until the window is back in a steady state.
    // Takes a photo and waits for its outcome (photos are written off the UI thread); true when
    // the photo was written.
    bool TakePhotoAndWait()
    {
        std::optional<SessionResult> outcome;
        const auto connection = QObject::connect(&Parts(dlg).captureSession, &CaptureSession::photoTaken,
                                                 [&](const PhotoOutcome& photo) { outcome = photo.result; });
        const bool underWay = dlg->TakePhoto() == PhotoStart::UnderWay;
        if (underWay) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000)) << "the photo had no outcome";
        }
        QObject::disconnect(connection);
        return underWay && outcome == SessionResult::Ok;
    }

    void RecordFor(int ms)
    {
        ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
        RunFor(ms);  // the recording's length
        ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    }

    PatternPlatform platform;
    ScopedMediaBackend installed{platform};
    std::shared_ptr<PatternCamera> camera;
    std::unique_ptr<CVistrelDlg> dlg;
    QTemporaryDir folders;
    std::optional<uint64_t> freeBytes = 10'000 * MiB;
    QStringList revealed;
};

TEST_F(RecordingWorkflowTest, FreeSpaceDecidesWhetherARecordingStarts)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> freeBytes;
        int stateAfterPress;
        bool warned;
    };
    const Case cases[] = {
        {"99 MiB", 99 * MiB, CapturePreview, true},
        {"one byte short of 100 MiB", 100 * MiB - 1, CapturePreview, true},
        {"100 MiB", 100 * MiB, CaptureRecording, false},
        {"query failed", std::nullopt, CaptureRecording, false},
    };
    int recordings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeBytes = c.freeBytes;
        EXPECT_EQ(dlg->ToggleRecording().state, c.stateAfterPress);
        QMessageBox* warning = Box("lowDiskWarning");
        EXPECT_EQ(warning != nullptr, c.warned);
        if (warning) {
            EXPECT_TRUE(warning->isVisible());
            warning->done(QMessageBox::Ok);
            ASSERT_TRUE(WaitUntil([&] { return Box("lowDiskWarning") == nullptr; }, "the closed warning to go"));
        }
        if (c.stateAfterPress == CaptureRecording) {
            ++recordings;
            RunFor(400);  // the recording's length
            EXPECT_EQ(dlg->ToggleRecording().state, CaptureIdle);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
            EXPECT_EQ(Parts(dlg).buttons[recordButton].state, 0);
        }
        EXPECT_EQ(Files("Videos").size(), size_t(recordings));
    }
    // Every finished recording was shown, in order.
    EXPECT_TRUE(WaitUntil([&] { return revealed.size() >= 2; }, "both recordings to be shown"));
    EXPECT_EQ(revealed, (QStringList{PathOf("Videos", 1), PathOf("Videos", 2)}));
}

TEST_F(RecordingWorkflowTest, FolderThatCannotBeMadeIsReportedOnce)
{
    QFile blocker(folders.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Parts(dlg).workflow.SetVideoFolder(folders.filePath("blocker/Videos/"));   // a file stands where a folder should be
    EXPECT_EQ(dlg->ToggleRecording().state, CapturePreview);
    EXPECT_EQ(Parts(dlg).buttons[recordButton].state, 0);
    QMessageBox* box = Box("fileNotCreated");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(folders.filePath("blocker/Videos/")));
    EXPECT_EQ(dlg->findChildren<QMessageBox*>().size(), 1);

    Parts(dlg).workflow.SetPhotoFolder(folders.filePath("blocker/Pictures/"));
    EXPECT_NE(dlg->TakePhoto(), PhotoStart::UnderWay);
    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
    EXPECT_EQ(dlg->findChildren<QMessageBox*>().size(), 2);
    EXPECT_TRUE(revealed.isEmpty());
}

// Folders whose file paths are longer than PATH_MAX: no name in them can be checked. A press
// of record and a photo each end at once with the message, for recordings and photos alike.
TEST_F(RecordingWorkflowTest, FolderWhoseNamesCannotBeCheckedIsReportedAtOnce)
{
    QString folder = folders.filePath("long");
    while (folder.size() < PATH_MAX - 12)
        folder += "/" + QString(std::clamp(PATH_MAX - 13 - int(folder.size()), 1, 200), QLatin1Char('n'));
    ASSERT_TRUE(QDir().mkpath(folder));
    Parts(dlg).workflow.SetVideoFolder(folder + "/");
    Parts(dlg).workflow.SetPhotoFolder(folder + "/");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(dlg->ToggleRecording().state, CapturePreview);
    EXPECT_EQ(Parts(dlg).buttons[recordButton].state, 0);
    EXPECT_NE(dlg->TakePhoto(), PhotoStart::UnderWay);
    EXPECT_LT(clock.elapsed(), 1000);
    const QList<QMessageBox*> boxes = dlg->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 2);
    for (QMessageBox* box : boxes)
        EXPECT_EQ(box->objectName(), "fileNotCreated");
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

// A microphone that gives no sound when a recording starts is named, and given up: the next
// recording goes without sound instead of failing again, and the user is told that once.
TEST_F(RecordingWorkflowTest, MicrophoneThatFailsIsNamedAndTheNextRecordingGoesWithoutSound)
{
    platform.AddMicrophones(1);   // the in-memory platform's microphones give no sound at all
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(Parts(dlg).selection.CurrentSound(), 0);
    EXPECT_EQ(dlg->ToggleRecording().state, CapturePreview);
    QMessageBox* box = Box("recordingNotStarted");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("«Микрофон 0»")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("без звука")) << box->text().toStdString();
    EXPECT_EQ(Parts(dlg).selection.CurrentSound(), -1);
    EXPECT_EQ(Parts(dlg).buttons[soundButton].state, 3);
    Parts(dlg).menuPolling.PollMenus();
    EXPECT_EQ(Parts(dlg).selection.CurrentSound(), -1) << "the menu chose the failed microphone again";
    box->done(QMessageBox::Ok);
    ASSERT_TRUE(WaitUntil([&] { return Box("recordingNotStarted") == nullptr; }, "the closed message to go"));

    RecordFor(300);
    EXPECT_EQ(Files("Videos").size(), 1u);
    EXPECT_TRUE(dlg->findChildren<QMessageBox*>().isEmpty()) << "told once";
}

// The camera runs on through a recording: after the stop the picture goes on without the
// camera being opened again (one that could not be opened again keeps its picture), and the
// next recording is made from the same running camera.
TEST_F(RecordingWorkflowTest, TheCameraRunsOnThroughARecordingAndItsStop)
{
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    RunFor(400);  // the recording's length
    camera->filter->broken = true;   // opening the camera again would fail now
    EXPECT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
    ASSERT_EQ(Files("Videos").size(), 1u);
    const uint64_t stored = Parts(dlg).previewHost->framesStored();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).previewHost->framesStored() > stored + 5; }, 3000))
        << "the picture stopped after the recording";
    EXPECT_TRUE(WaitUntil([&] { return !revealed.isEmpty(); }, "the recording to be shown"));
    EXPECT_EQ(revealed, QStringList{PathOf("Videos", 1)});
    RecordFor(300);
    EXPECT_EQ(Files("Videos").size(), 2u);
    EXPECT_TRUE(QFileInfo(PathOf("Videos", 2)).size() > 0);
}

TEST_F(RecordingWorkflowTest, PhotosAreShownOnceWhilePreviewingAndBeforeTheirRecording)
{
    EXPECT_TRUE(TakePhotoAndWait());
    // The file manager answers from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, 3000));
    EXPECT_EQ(revealed, QStringList{PathOf("Pictures", 1, "img", "jpg")});
    EXPECT_TRUE(TakePhotoAndWait());
    RunFor(50);  // a reveal of the second photo, which must not come, would show here
    EXPECT_EQ(revealed.size(), 1) << "only the first photo of a run is shown";

    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    RunFor(300);  // the recording's length before the photos
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    RunFor(300);  // the recording goes on; a reveal of its photos, which must wait, would show here
    EXPECT_EQ(revealed.size(), 1) << "photos of a recording wait for its end";
    EXPECT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview && revealed.size() == 3; }, 5000));
    EXPECT_EQ(revealed, (QStringList{PathOf("Pictures", 1, "img", "jpg"), PathOf("Pictures", 4, "img", "jpg"),
                                     PathOf("Videos", 1)}));
    // Photos are taken at the chosen resolution.
    const StreamFormat& chosen = Parts(dlg).selection.ResolutionList()[Parts(dlg).selection.CurrentResolution()];
    EXPECT_EQ(QImage(PathOf("Pictures", 4, "img", "jpg")).size(), QSize(chosen.width, chosen.height));
    EXPECT_EQ(Files("Pictures").size(), 4u);
}

TEST_F(RecordingWorkflowTest, TimerBlinksAndStopsARecordingWhenTheDiskFills)
{
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    std::string looks;
    for (int tick = 0; tick < 10; ++tick) {
        dlg->OnTimer(CVistrelDlg::kUiTimerId);
        looks += char('0' + Parts(dlg).buttons[recordButton].state);
    }
    EXPECT_EQ(looks, "3333444443");
    EXPECT_EQ(dlg->CurrentState(), CaptureRecording);
    EXPECT_EQ(Box("lowDiskWarning"), nullptr);

    freeBytes = 50 * MiB;
    dlg->OnTimer(CVistrelDlg::kUiTimerId);   // tick 11 watches the disk
    EXPECT_EQ(dlg->CurrentState(), CaptureIdle) << "the recording is stopped before the warning";
    ASSERT_NE(Box("lowDiskWarning"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return !revealed.isEmpty(); }, "the stopped recording to be shown"));
    EXPECT_EQ(revealed, QStringList{PathOf("Videos", 1)});
    // The recording is over: further ticks neither watch nor warn again.
    for (int tick = 0; tick < 10; ++tick)
        dlg->OnTimer(CVistrelDlg::kUiTimerId);
    EXPECT_EQ(dlg->findChildren<QMessageBox*>().size(), 1);
}

TEST_F(RecordingWorkflowTest, PhotoWhileTheLastRecordingIsFinishingFollowsTheRevealRules)
{
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    RunFor(400);  // the recording's length
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    ASSERT_TRUE(Parts(dlg).workflow.Finishing());
    // The first photo of the run, taken before the file is finished: shown at once.
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview && revealed.size() == 2; }, 5000));
    RunFor(100);  // a third reveal, which must not come, would show here
    EXPECT_EQ(revealed, (QStringList{PathOf("Pictures", 1, "img", "jpg"), PathOf("Videos", 1)}))
        << "only the first photo, then the recording";

    // A photo of the next recording waits for its end; one taken while that recording is being
    // finished is not shown in its place.
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    RunFor(300);  // the recording's length
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    EXPECT_EQ(dlg->TakePhoto(), PhotoStart::UnderWay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview && revealed.size() == 4; }, 5000));
    EXPECT_EQ(revealed.mid(2), (QStringList{PathOf("Pictures", 3, "img", "jpg"), PathOf("Videos", 2)}));
}

// A disk that fills while recording: the free-space watch stops the recording and warns, and
// the writer, meeting the full disk as it finishes the file, ends it with "no space". The
// user gets one message, which Enter closes.
TEST_F(RecordingWorkflowTest, DiskFillingDuringARecordingGivesOneMessage)
{
    const QString small = folders.filePath("small");
    ASSERT_TRUE(QDir().mkpath(small));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=48m") != 0)
        GTEST_SKIP() << "this machine does not let the test make a small disk";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{small};
    Parts(dlg).workflow.SetVideoFolder(small + "/");
    SessionResult finishedWith = SessionResult::NothingToDo;
    QObject::connect(&Parts(dlg).captureSession, &CaptureSession::recordingFinished,
                     [&](const RecordingOutcome& outcome) { finishedWith = outcome.result; });
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(PathOf("small", 1)).size() > 0; }, 3000));
    RunFor(200);  // the recording runs a while before the disk fills

    // Something else takes the rest of the disk, and the watch sees it at its next tick.
    QFile filler(small + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    for (int size = 1 << 20; size > 0; size /= 16) {
        const QByteArray block(size, '\0');
        while (filler.write(block) == block.size()) {
        }
    }
    // The camera's next frames meet the full disk; the window hears of it only after the tick
    // (its events do not run meanwhile), as when the watch and the writer see it together.
    const uint64_t captured = Parts(dlg).captureSession.FramesCaptured();
    QElapsedTimer waited;
    waited.start();
    while (Parts(dlg).captureSession.FramesCaptured() < captured + 3 && waited.elapsed() < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling with the event loop held on purpose
    freeBytes = 0;
    dlg->OnTimer(CVistrelDlg::kUiTimerId);
    ASSERT_EQ(dlg->CurrentState(), CaptureIdle) << "the watch did not stop the recording";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return finishedWith != SessionResult::NothingToDo; }, "the recording's outcome"));
    EXPECT_EQ(finishedWith, SessionResult::NoSpace) << "the writer did not meet the full disk";

    const QList<QMessageBox*> boxes = dlg->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->objectName(), "lowDiskWarning");
    QTest::keyClick(boxes[0], Qt::Key_Return);
    EXPECT_FALSE(boxes[0]->isVisible());
    filler.remove();
}

// A disk slower than the camera: the frames it could not take are told once after the stop,
// as seconds of picture.
TEST_F(RecordingWorkflowTest, PictureASlowDiskLostIsToldAfterTheStop)
{
    quint64 frameSlots = 0, lost = 0;
    QObject::connect(&Parts(dlg).captureSession, &CaptureSession::recordingFinished,
                     [&](const RecordingOutcome& outcome) {
                         frameSlots = outcome.FrameSlots();
                         lost = outcome.framesLostToDisk;
                     });
    // 1280 x 720 YUY2 at 30 frames a second is 55 MB/s; this disk takes 10 MB/s.
    QDir().mkpath(folders.filePath("Videos"));
    PacedWrites slowDisk(folders.filePath("Videos"), 10'000'000);
    QElapsedTimer length;
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    length.start();
    RunFor(2000);  // the recording's length
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    const qint64 lengthMs = length.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return Box("lostPicture") != nullptr; }, "the message about the lost picture"));
    ASSERT_GT(lost * 100, frameSlots) << "the slow disk lost nothing";
    const QList<QMessageBox*> boxes = dlg->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->objectName(), "lostPicture");
    const QString text = boxes[0]->text();
    EXPECT_TRUE(text.contains(PathOf("Videos", 1))) << text.toStdString();
    const QRegularExpressionMatch seconds = QRegularExpression(R"((\d+),(\d) с изображения)").match(text);
    ASSERT_TRUE(seconds.hasMatch()) << text.toStdString();
    const double told = seconds.captured(1).toDouble() + seconds.captured(2).toDouble() / 10;
    EXPECT_NEAR(told, double(lost) / double(frameSlots) * lengthMs / 1000.0, 0.25);
    EXPECT_GT(told, 0.5);
}

TEST_F(RecordingWorkflowTest, NamesGoOnAfterFilesOfOtherPrograms)
{
    QDir().mkpath(folders.filePath("Videos"));
    QFile taken(PathOf("Videos", 1));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(folders.filePath("elsewhere.avi"), PathOf("Videos", 2)));   // dangling
    RecordFor(300);
    EXPECT_TRUE(QFileInfo(PathOf("Videos", 3)).size() > 0);
    EXPECT_FALSE(QFile::exists(folders.filePath("elsewhere.avi")));
    EXPECT_EQ(taken.size(), 0) << "an existing file is never written";
}

// Recordings with sound from a microphone that plays a tone.
class ToneRecordingTest : public RecordingWorkflowTest {
protected:
    void SetUp() override
    {
        platform.tone = true;
        RecordingWorkflowTest::SetUp();
        ASSERT_EQ(Parts(dlg).selection.CurrentSound(), 0);
    }
};

// Whenever the stop comes (before the session has a writer for the file, before the first
// frame or sound reached it, or later), the window gets one outcome and acts on it: the record
// button works again and the next recording is made.
TEST_F(ToneRecordingTest, AStopAtAnyMomentOfTheStartLeavesTheRecordButtonWorking)
{
    struct Case {
        const char* name;
        bool sound;
        int stopAfterMs;
    };
    const Case cases[] = {
        {"with sound, stopped at once", true, 0},
        {"with sound, stopped after 20 ms", true, 20},
        {"silent, stopped at once", false, 0},
        {"with sound, stopped after 300 ms", true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->SelectSound(c.sound ? 0 : -1);
        ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
        if (c.stopAfterMs > 0)
            RunFor(c.stopAfterMs);  // the moment of the stop
        ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview && !Parts(dlg).workflow.Finishing(); }, 5000))
            << "state " << dlg->CurrentState() << ", finishing " << Parts(dlg).workflow.Finishing();
        EXPECT_EQ(Parts(dlg).buttons[recordButton].state, 0);
        RunFor(200);  // a late second outcome would show here
        EXPECT_EQ(dlg->CurrentState(), CapturePreview);

        const size_t before = Files("Videos").size();
        ASSERT_NO_FATAL_FAILURE(RecordFor(500));
        EXPECT_EQ(dlg->CurrentState(), CapturePreview);
        EXPECT_EQ(Files("Videos").size(), before + 1) << "the next recording was not made";
    }
    EXPECT_EQ(dlg->findChildren<QMessageBox*>().size(), 0) << "a stop by the user is no failure";
}

// A camera lost as the recording starts ends as a camera lost while recording: no signal,
// the user told once, and the record button does nothing without a picture.
TEST_F(ToneRecordingTest, ACameraLostAsTheRecordingStartsShowsNoSignalAndSaysSoOnce)
{
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
    ASSERT_TRUE(camera->filter->FailStream());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CaptureNoSignal; }, 5000))
        << "state " << dlg->CurrentState();
    RunFor(300);  // the state must stay; a second message would show here
    EXPECT_EQ(dlg->CurrentState(), CaptureNoSignal);
    EXPECT_FALSE(Parts(dlg).workflow.Finishing());
    EXPECT_EQ(Parts(dlg).buttons[recordButton].state, 0);
    const auto boxes = dlg->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->objectName(), "recordingEnded");
    EXPECT_EQ(dlg->ToggleRecording().state, CaptureNoSignal);
}

// Presses through the window's own handler, at button centres of the last paint.
class WindowPressTest : public RecordingWorkflowTest {
protected:
    QPoint Centre(ButtonIndex b)
    {
        // The buttons are laid out whenever the window changes, without a paint.
        const SkinRect& r = Parts(dlg).buttons[b].rect;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void Press(ButtonIndex b) { dlg->OnLButtonDown(Centre(b)); }
    void DoubleClick(ButtonIndex b)
    {
        const QPoint p = Centre(b);
        dlg->OnLButtonDown(p);
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(p), QPointF(dlg->mapToGlobal(p)), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &second);
    }
};

TEST_F(WindowPressTest, ListMenusOpenCloseAndSwitch)
{
    Press(cameraButton);
    EXPECT_TRUE(Parts(dlg).cameraMenu.panelShown);
    EXPECT_EQ(Parts(dlg).buttons[cameraButton].state, 2);
    Press(cameraButton);   // the same button closes its menu without opening it again
    EXPECT_FALSE(Parts(dlg).cameraMenu.panelShown);
    Press(cameraButton);
    Press(resolutionButton);   // another button closes the first menu and opens its own
    EXPECT_FALSE(Parts(dlg).cameraMenu.panelShown);
    EXPECT_EQ(Parts(dlg).buttons[cameraButton].state, 0);
    EXPECT_TRUE(Parts(dlg).resolutionMenu.panelShown);
    dlg->OnLButtonDown(QPoint(300, 200));   // a press anywhere closes it
    EXPECT_FALSE(Parts(dlg).resolutionMenu.panelShown);
    Press(settingsButton);
    EXPECT_TRUE(Parts(dlg).settingsPanel.panelShown);
    Press(settingsButton);
    EXPECT_FALSE(Parts(dlg).settingsPanel.panelShown);
    EXPECT_EQ(Parts(dlg).buttons[settingsButton].state, 1) << "the settings button shows its hover look";

    // While the About window is open a press does nothing but bring it to the front.
    Press(aboutButton);
    ASSERT_TRUE(Parts(dlg).aboutWindow.panelShown);
    Press(cameraButton);
    EXPECT_FALSE(Parts(dlg).cameraMenu.panelShown);
    Press(recordButton);
    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
}

TEST_F(WindowPressTest, SelectionButtonsAreInertWhileRecording)
{
    const QPoint camera = Centre(cameraButton);
    const QPoint sound = Centre(soundButton);
    Press(recordButton);
    ASSERT_EQ(dlg->CurrentState(), CaptureRecording);
    dlg->OnLButtonDown(camera);
    dlg->OnLButtonDown(sound);
    EXPECT_FALSE(Parts(dlg).cameraMenu.panelShown);
    EXPECT_FALSE(Parts(dlg).soundMenu.panelShown);
    // A camera or a resolution picked earlier is not taken while the recording runs: the
    // file keeps one camera and one frame size.
    ASSERT_GE(Parts(dlg).selection.ResolutionList().size(), 2u);
    const int resolution = Parts(dlg).selection.CurrentResolution();
    const int otherResolution = resolution == 0 ? 1 : 0;
    Parts(dlg).cameraMenu.selectedItem = 1;
    Parts(dlg).resolutionMenu.selectedItem = otherResolution;
    for (int tick = 0; tick < 5; ++tick)
        dlg->OnTimer(CVistrelDlg::kUiTimerId);
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 0);
    EXPECT_EQ(Parts(dlg).selection.CurrentResolution(), resolution);
    EXPECT_EQ(dlg->CurrentState(), CaptureRecording);
    Parts(dlg).cameraMenu.selectedItem = 0;
    Press(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    // Once the recording has ended the resolution picked is taken.
    dlg->OnTimer(CVistrelDlg::kUiTimerId);
    EXPECT_EQ(Parts(dlg).selection.CurrentResolution(), otherResolution);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
}

TEST_F(WindowPressTest, ACameraThatFailedToStartIsNotTriedAgainOnEveryTick)
{
    platform.cameras[1]->opens = false;
    Parts(dlg).cameraMenu.selectedItem = 1;
    dlg->OnTimer(CVistrelDlg::kUiTimerId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CaptureNoSignal; }, 5000));
    const int tries = platform.cameras[1]->binds;
    EXPECT_GE(tries, 1);
    for (int tick = 0; tick < 10; ++tick)
        dlg->OnTimer(CVistrelDlg::kUiTimerId);
    EXPECT_EQ(platform.cameras[1]->binds, tries) << "the failed camera was tried again without being picked";
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 1);
    EXPECT_EQ(dlg->CurrentState(), CaptureNoSignal);
    // Picking a working camera starts it.
    Parts(dlg).cameraMenu.selectedItem = 0;
    dlg->OnTimer(CVistrelDlg::kUiTimerId);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
}

TEST_F(WindowPressTest, DoubleClickOnRecordStartsOnceAndStopsOnce)
{
    DoubleClick(recordButton);
    EXPECT_EQ(dlg->CurrentState(), CaptureRecording);
    RunFor(300);  // the recording's length
    DoubleClick(recordButton);
    EXPECT_EQ(dlg->CurrentState(), CaptureIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    EXPECT_EQ(Files("Videos").size(), 1u);
}

TEST_F(WindowPressTest, CloseButtonFinishesTheRecordingThenEnds)
{
    dlg->show();
    Press(recordButton);
    RunFor(400);  // the recording's length
    Press(closeButton);
    EXPECT_EQ(Parts(dlg).buttons[closeButton].state, 2);
    EXPECT_TRUE(dlg->isVisible()) << "the window waits 300 ms without blocking";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return !revealed.isEmpty(); }, "the recording to be shown"));
    EXPECT_EQ(revealed, QStringList{PathOf("Videos", 1)}) << "the file was finished and shown before the end";
}

}  // namespace
