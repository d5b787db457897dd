// The real program on an X server with the synthetic camera and microphone, driven by xdotool
// as a person would: recording with sound, photos while previewing and while recording, menus
// and a second recording, Escape during a recording, and a recording killed and recovered at
// the next start. A fake file manager on a private D-Bus records which files are shown.
#include "tests/common/MenuRows.h"
#include "tests/common/PointerMoves.h"
#include "tests/common/ProgramEvents.h"
#include "tests/common/SyntheticProgram.h"
#include "mainwindow/ControlBandLayout.h"

#include "PrivateBus.h"
#include "tests/common/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <csignal>
#include <cstring>

using namespace mainwindow;
using namespace sessiontest;

namespace {

const char kDevices[] =
    "camera name=\"Камера один\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30,YUY2:320x240@30\n"
    "camera name=\"Камера два\" path=/dev/vistrel-synthetic/cam1 formats=YUY2:800x600@30\n"
    "microphone name=\"Микрофон один\" path=/dev/vistrel-synthetic/mic0\n";

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One home folder with its own Videos, Pictures and state folder, a private bus with the fake
// file manager, and runs of the program in it.
class Desk {
public:
    explicit Desk(const char* devices = kDevices)
    {
        QFile file(home.filePath("devices"));
        if (file.open(QIODevice::WriteOnly))
            file.write(devices);
        QDir(home.path()).mkpath("Videos");
        QDir(home.path()).mkpath("Pictures");
        env = SyntheticProgramEnvironment(QStringLiteral(VISTREL_BUILD_DIR), home.filePath("devices"), home.path());
        env.remove("XDG_STATE_HOME");
        env.remove("XDG_VIDEOS_DIR");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
        env.insert("QT_LOGGING_RULES", "vistrel.*=true");
        fileManager.setProcessEnvironment(env);
        fileManager.setReadChannel(QProcess::StandardOutput);
        fileManager.start(QStringLiteral(VISTREL_FAKE_FILE_MANAGER), {home.filePath("shown.txt")});
        fileManager.waitForReadyRead(5000);
    }
    ~Desk()
    {
        Stop();
        fileManager.kill();
        fileManager.waitForFinished();
    }

    // Starts the program and waits for its window and then for its camera's picture.
    void Start()
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        window = LaunchProgram(program, QStringLiteral(VISTREL_PROGRAM), env, events);
        geometry = Geometry();
        const QJsonObject preview = events.WaitFor("preview", 10000);
        if (preview.value("result").toInt() == 0)
            events.WaitFor("first-frame-painted", 5000);
    }
    void Stop()
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }

    QRect Geometry() const
    {
        const QString text = RunTool("xdotool", {"getwindowgeometry", "--shell", window});
        const auto value = [&](const char* key) {
            return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(key)).match(text).captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    // Presses a button of the window's control band.
    void Click(ButtonIndex button)
    {
        const SkinRect r = ButtonRect(button, geometry.size(), true);
        const QPoint p = geometry.topLeft() + QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // The click follows once the pointer is there: the window sees the motion first.
        pointer::MoveTo(p);
        RunTool("xdotool", {"click", "1"});
    }
    // Chooses row `row` of the list menu of `button` (the menu has `rows` entries).
    void Choose(ButtonIndex button, int row, int rows)
    {
        const int mark = events.Count();
        const int shown = VisibleWindows();
        Click(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows() > shown; }, 3000)) << "the menu did not open";
        const SkinRect r = ButtonRect(button, geometry.size(), true);
        const QPoint menu = geometry.topLeft() + QPoint(r.left - 16, r.bottom - 40 * rows - 60);
        EXPECT_TRUE(menurows::PointAtRow(menu, row));
        RunTool("xdotool", {"click", "1"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows() == shown; }, 5000)) << "the menu stayed open";
        RunTool("xdotool", {"mousemove", QString::number(geometry.center().x()), QString::number(geometry.center().y())});
        // The timer applies the choice; a new camera or resolution restarts the camera.
        EXPECT_FALSE(events.WaitFor("selection", 5000, mark).isEmpty()) << "the choice was not applied";
        if (button != soundButton)
            events.WaitFor("preview", 10000, mark);
        (void)QTest::qWaitFor([&] { return Geometry() != geometry; }, button == soundButton ? 0 : 2000);
        geometry = Geometry();
    }
    // How many of the program's windows are on show.
    int VisibleWindows() const
    {
        return int(RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program.processId()), ""})
                       .split('\n', Qt::SkipEmptyParts)
                       .size());
    }

    // The message box the program shows ("Внимание"), or empty.
    QString NoticeWindow() const
    {
        return RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Внимание$"}).section('\n', 0, 0).trimmed();
    }
    // Gives window `id` the keyboard and presses `key` as a keyboard would.
    void Key(const QString& id, const char* key) const
    {
        RunTool("xdotool", {"windowfocus", "--sync", id});
        RunTool("xdotool", {"key", key});
    }

    // Records for `ms` with the record button and waits up to `finishMs` for the finished file
    // to be shown: the path of the folder's only video then, else empty.
    QString RecordTheOnlyVideo(int ms, int finishMs)
    {
        Click(recordButton);
        QTest::qWait(ms);  // the recording's length
        Click(recordButton);
        if (!QTest::qWaitFor([&] { return Shown().size() == 1; }, finishMs))
            return QString();
        const QStringList videos = Files("Videos");
        return videos.size() == 1 ? PathOf("Videos", videos[0]) : QString();
    }

    QStringList Files(const char* folder) const
    {
        return QDir(home.filePath(folder)).entryList(QDir::Files, QDir::Name);
    }
    QString PathOf(const char* folder, const QString& name) const { return home.filePath(folder) + "/" + name; }
    // The files shown by the file manager, in order.
    QStringList Shown() const
    {
        QFile log(home.filePath("shown.txt"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList shown;
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
            shown << QUrl(line).toLocalFile();
        return shown;
    }

    QTemporaryDir home;
    PrivateBus bus;
    QProcessEnvironment env;
    QProcess fileManager;
    QProcess program;
    QString window;
    QRect geometry;
    ProgramEvents events{home.filePath("events")};
};

// A complete AVI: both streams, playing as long as recorded, no frame missing.
void ExpectCompleteRecording(const QString& path, double seconds, QSize size, bool withSound)
{
    SCOPED_TRACE(path.toStdString());
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), withSound ? 2u : 1u);
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[0].width, size.width());
    EXPECT_EQ(streams[0].height, size.height());
    EXPECT_NEAR(streams[0].duration, seconds, 0.8);
    if (withSound) {
        EXPECT_EQ(streams[1].type, "audio");
        EXPECT_NEAR(DecodedAudioSeconds(path), streams[0].duration, 0.2);
        EXPECT_EQ(SilentBlocksIn(SilentSoundBlocks(path), 5), "") << "the tone has holes";
    }
    const std::vector<int> stamps = DecodeStamps(path, size.width(), size.height());
    ASSERT_GT(stamps.size(), 10u);
    for (size_t i = 1; i < stamps.size(); ++i)
        ASSERT_EQ(stamps[i], stamps[i - 1] + 1) << "frame " << i;
}

QSize ImageSize(const QString& path)
{
    QImageReader reader(path);
    return reader.format() == "jpeg" ? reader.size() : QSize();
}

TEST(RecordingGui, RecordWithSoundAndTakePhotos)
{
    Desk desk;
    ASSERT_FALSE(desk.bus.address.isEmpty());
    desk.Start();
    ASSERT_FALSE(desk.window.isEmpty());

    desk.Click(photoButton);   // while previewing: shown at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 1; }, 5000));
    desk.Click(recordButton);
    QTest::qWait(1500);  // the recording's length before the photo
    desk.Click(photoButton);   // while recording: shown only when the recording stops
    QTest::qWait(1500);  // the rest of the recording; a photo shown before its end would show here
    EXPECT_EQ(desk.Shown().size(), 1);
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 3; }, 10000));

    const QStringList videos = desk.Files("Videos");
    const QStringList photos = desk.Files("Pictures");
    ASSERT_EQ(videos.size(), 1);
    ASSERT_EQ(photos.size(), 2);
    EXPECT_TRUE(QRegularExpression(R"(^video_\d\d\.\d\d\.\d{4}_0001\.avi$)").match(videos[0]).hasMatch());
    EXPECT_TRUE(photos[1].endsWith("_0002.jpg"));
    for (const QString& photo : photos)
        EXPECT_EQ(ImageSize(desk.PathOf("Pictures", photo)), QSize(640, 480)) << photo.toStdString();
    ExpectCompleteRecording(desk.PathOf("Videos", videos[0]), 3.0, QSize(640, 480), true);
    // The photo of the recording is shown just before the recording itself.
    EXPECT_EQ(desk.Shown(), (QStringList{desk.PathOf("Pictures", photos[0]), desk.PathOf("Pictures", photos[1]),
                                         desk.PathOf("Videos", videos[0])}));
}

TEST(RecordingGui, MenusChangeWhatTheNextRecordingGets)
{
    Desk desk;
    desk.Start();
    desk.Choose(resolutionButton, 1, 2);   // 320 x 240
    desk.Choose(soundButton, 0, 2);        // "Без звука"
    desk.Click(recordButton);
    QTest::qWait(1500);  // the recording's length
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 1; }, 10000));
    desk.Choose(cameraButton, 1, 2);       // the second camera, 800 x 600
    desk.Click(recordButton);
    QTest::qWait(1500);  // the recording's length
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 2; }, 10000));

    const QStringList videos = desk.Files("Videos");
    ASSERT_EQ(videos.size(), 2);
    ExpectCompleteRecording(desk.PathOf("Videos", videos[0]), 1.5, QSize(320, 240), false);
    ExpectCompleteRecording(desk.PathOf("Videos", videos[1]), 1.5, QSize(800, 600), false);
}

// Records for `seconds`, ends the program with `quit`, and expects a normal exit with one
// complete file.
void QuitDuringARecording(double seconds, const std::function<void(Desk&)>& quit)
{
    Desk desk;
    desk.Start();
    desk.Click(recordButton);
    QTest::qWait(int(seconds * 1000));  // the recording's length
    quit(desk);
    ASSERT_TRUE(desk.program.waitForFinished(10000));
    EXPECT_EQ(desk.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.program.exitCode(), 0);
    const QStringList videos = desk.Files("Videos");
    ASSERT_EQ(videos.size(), 1);
    ExpectCompleteRecording(desk.PathOf("Videos", videos[0]), seconds, QSize(640, 480), true);
}

TEST(RecordingGui, EscapeFinishesTheRecordingFirst)
{
    QuitDuringARecording(2.0, [](Desk& desk) {
        RunTool("xdotool", {"windowfocus", "--sync", desk.window});
        RunTool("xdotool", {"key", "--window", desk.window, "Escape"});
    });
}

TEST(RecordingGui, QuitSignalsFinishTheRecordingFirst)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        QuitDuringARecording(1.0, [number](Desk& desk) { ::kill(pid_t(desk.program.processId()), number); });
    }
}

// A list that opens under a pointer that does not move (the window near the top of the screen
// pushes it down over its button) takes the first click on the row under the pointer, though
// the X server sends no motion before it.
TEST(RecordingGui, AListOpenedUnderAStillPointerTakesItsFirstClick)
{
    Desk desk;
    desk.Start();
    const SkinRect r = ButtonRect(cameraButton, desk.geometry.size(), true);
    const QPoint button((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // The list pushed to the top of the screen has the middle of its second row ("Камера два",
    // not the camera in use) 66 pixels down: the window goes where its button is there.
    constexpr int kSecondRowMiddle = 6 + 40 + 20;
    const QPoint place(desk.geometry.x(), kSecondRowMiddle - button.y());
    RunTool("xdotool", {"windowmove", desk.window, QString::number(place.x()), QString::number(place.y())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Geometry().topLeft() == place; }, 3000));
    desk.geometry = desk.Geometry();
    const int mark = desk.events.Count();
    const int shown = desk.VisibleWindows();
    desk.Click(cameraButton);   // the pointer stays on the button; the list opens over it
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.VisibleWindows() > shown; }, 3000)) << "the list did not open";
    QTest::qWait(400);  // the list's fade-in, which the program does not announce, is over
    RunTool("xdotool", {"click", "1"});
    EXPECT_FALSE(desk.events.WaitFor("selection", 5000, mark).isEmpty()) << "the first click on the list was lost";
}

// A quit signal while a popup is open, its loop running, ends the program as cleanly as
// without one.
TEST(RecordingGui, AQuitSignalWhileAPopupIsOpenEndsTheProgramCleanly)
{
    for (ButtonIndex button : {cameraButton, settingsButton, aboutButton}) {
        SCOPED_TRACE(int(button));
        Desk desk;
        desk.Start();
        const int shown = desk.VisibleWindows();
        desk.Click(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.VisibleWindows() > shown; }, 3000)) << "no popup opened";
        ::kill(pid_t(desk.program.processId()), SIGTERM);
        EXPECT_TRUE(desk.program.waitForFinished(5000)) << "still running";
        EXPECT_EQ(desk.program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.program.exitCode(), 0);
    }
}

TEST(RecordingGui, KilledRecordingIsRecoveredAtTheNextStart)
{
    Desk desk;
    desk.Start();
    desk.Click(recordButton);
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(2500);  // the recording's length before the kill
    ::kill(pid_t(desk.program.processId()), SIGKILL);
    const double recorded = recording.elapsed() / 1000.0;
    desk.program.waitForFinished(5000);
    const QStringList videos = desk.Files("Videos");
    ASSERT_EQ(videos.size(), 1);
    const QString path = desk.PathOf("Videos", videos[0]);

    desk.Start();
    // The user is told once: a box names the file and its length.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Внимание$"}).trimmed().isEmpty();
    }, 15000));
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration, recorded, 1.0);
    // Frames the kill kept from the file have their places marked: picture and sound end together.
    EXPECT_NEAR(streams[0].duration, DecodedAudioSeconds(path), 1.0 / 30 + 0.001);
    EXPECT_TRUE(QDir(desk.home.filePath(".local/state/vistrel")).entryList(QDir::Files).isEmpty());
}

TEST(RecordingGui, CameraLostDuringARecordingEndsItAndSaysWhy)
{
    // The camera stops delivering 150 frames (5 s) after it started.
    Desk desk("camera name=\"Уходящая камера\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30 "
              "fail-after=150\n"
              "microphone name=\"Микрофон\" path=/dev/vistrel-synthetic/mic0\n");
    desk.Start();
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 1; }, 10000)) << "the cut file is shown";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !RunTool("xdotool", {"search", "--onlyvisible", "--name", "^Внимание$"}).trimmed().isEmpty();
    }, 5000)) << "the user is told why the recording ended";
    const QStringList videos = desk.Files("Videos");
    ASSERT_EQ(videos.size(), 1);
    const auto streams = ProbeStreams(desk.PathOf("Videos", videos[0]));
    ASSERT_GE(streams.size(), 1u);
    EXPECT_GT(streams[0].duration, 1.0);
    EXPECT_EQ(desk.Shown().value(0), desk.PathOf("Videos", videos[0]));
    // The program still ends normally.
    desk.Stop();
    EXPECT_EQ(desk.program.exitCode(), 0);
}

// A Videos folder whose file paths are longer than PATH_MAX: the folder and free-space checks
// pass, and no name in it can be checked. The user is told at once, and the window answers.
TEST(RecordingGui, VideosFolderWithOverlongPathsGivesAMessageAndTheWindowAnswers)
{
    Desk desk;
    QString videos = desk.home.filePath("long");
    while (videos.size() < PATH_MAX - 12)
        videos += "/" + QString(std::clamp(PATH_MAX - 13 - int(videos.size()), 1, 200), QLatin1Char('v'));
    ASSERT_TRUE(QDir().mkpath(videos));
    QDir().mkpath(desk.home.filePath("config"));
    QFile dirs(desk.home.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(videos).toUtf8());
    dirs.close();
    desk.Start();
    ASSERT_FALSE(desk.window.isEmpty());

    desk.Click(recordButton);
    QString notice;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(notice = desk.NoticeWindow()).isEmpty(); }, 5000))
        << "no message: the name search did not end";
    desk.Key(notice, "Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.NoticeWindow().isEmpty(); }, 3000)) << "Escape did not close the message";
    QElapsedTimer answered;
    answered.start();
    desk.Key(desk.window, "Escape");
    ASSERT_TRUE(desk.program.waitForFinished(3000)) << "the window did not answer Escape";
    EXPECT_LT(answered.elapsed(), 2000);
    EXPECT_EQ(desk.program.exitCode(), 0);
    EXPECT_TRUE(QDir(videos).isEmpty());
}

// A UI thread that does not answer cannot keep the program from ending: a second quit signal,
// or the first one after five seconds, ends it, and the running recording is finished by its
// writer.
TEST(RecordingGui, QuitSignalsEndAProgramWhoseWindowDoesNotAnswer)
{
    struct Case {
        const char* name;
        bool second;          // a second signal follows the first
        qint64 longestMs;     // until the process has ended, from the first signal
    };
    for (const Case& c : {Case{"first signal only", false, 5000 + 3000 + 1500},
                          Case{"second signal", true, 3000 + 1500}}) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.env.insert("VISTREL_TEST_STALL_UI_MS", "500");
        desk.Start();
        desk.Click(recordButton);
        QTest::qWait(2000);  // the recording's length
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(desk.program.processId()), SIGTERM);
        if (c.second) {
            QTest::qWait(300);  // the second signal comes a while after the first
            ::kill(pid_t(desk.program.processId()), SIGTERM);
        }
        ASSERT_TRUE(desk.program.waitForFinished(15000)) << "the process did not end";
        EXPECT_LT(ending.elapsed(), c.longestMs);
        if (!c.second) {
            EXPECT_GE(ending.elapsed(), 4500) << "the window was given its five seconds";
        }

        const QStringList videos = desk.Files("Videos");
        ASSERT_EQ(videos.size(), 1);
        const QString path = desk.PathOf("Videos", videos[0]);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("idx1")) << "the writer did not finish the file";
        const auto streams = ProbeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_GT(streams[0].duration, 1.5);
        EXPECT_NEAR(DecodedAudioSeconds(path), streams[0].duration, 0.2);
    }
}

// A microphone that fails during a recording is named in a message while the recording goes
// on with its picture; the next recording goes without sound instead of failing again; the
// user is told that once.
TEST(RecordingGui, FailingMicrophoneIsNamedAndTheNextRecordingGoesWithoutSound)
{
    Desk desk("camera name=\"Камера\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30\n"
              "microphone name=\"Микрофон на шнуре\" path=/dev/vistrel-synthetic/mic0 fail-after-ms=1000\n");
    desk.Start();
    desk.Click(recordButton);
    QString notice;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(notice = desk.NoticeWindow()).isEmpty(); }, 10000));
    EXPECT_TRUE(desk.Shown().isEmpty()) << "the recording ended with its microphone";
    // The words of the message, as the program reports them: one box, and what was added to it.
    QStringList boxes;
    QString words;
    auto readNotices = [&] {
        boxes.clear();
        words.clear();
        for (const QJsonObject& event : desk.events.All()) {
            const QString name = event.value("event").toString();
            if (name == "notice")
                boxes << event.value("text").toString();
            if (name == "notice" || name == "notice-added")
                words += event.value("text").toString() + " ";
        }
    };
    // The line about sound is added to the open box.
    (void)QTest::qWaitFor([&] {
        readNotices();
        return words.contains("без звука");
    }, 2000);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(words.contains("«Микрофон на шнуре»")) << words.toStdString();
    EXPECT_TRUE(words.contains("без звука")) << words.toStdString();
    desk.Key(notice, "Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.NoticeWindow().isEmpty(); }, 3000)) << "Enter did not close the message";
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 1; }, 10000)) << "the file was not shown";
    {
        const QStringList videos = desk.Files("Videos");
        ASSERT_EQ(videos.size(), 1);
        const QString first = desk.PathOf("Videos", videos[0]);
        EXPECT_NEAR(DecodedAudioSeconds(first), ProbeStreams(first)[0].duration, 1.0 / 30)
            << "the sound is not as long as the picture";
    }

    desk.Click(recordButton);
    QTest::qWait(2500);  // the recording's length
    desk.Click(recordButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.Shown().size() == 2; }, 10000));
    QTest::qWait(300);  // a message that must not come would show here
    EXPECT_TRUE(desk.NoticeWindow().isEmpty());
    readNotices();
    EXPECT_EQ(boxes.size(), 1) << "told once";
    const QStringList videos = desk.Files("Videos");
    ASSERT_EQ(videos.size(), 2);
    ExpectCompleteRecording(desk.PathOf("Videos", videos[1]), 2.5, QSize(640, 480), false);
}

}  // namespace

namespace {

// Document and industrial cameras offer sizes outside the presets, or a preset size too slow
// for them: the camera's own sizes are offered, and the picture and the file have the size
// chosen, compressed or raw.
TEST(RecordingGui, CamerasOutsideThePresetsShowAndRecordTheirOwnSize)
{
    const struct {
        const char* formats;
        QSize size;
    } cases[] = {
        {"MJPG:1600x1200@30", {1600, 1200}},
        {"MJPG:1280x1024@30", {1280, 1024}},
        {"MJPG:1280x720@15", {1280, 720}},
        {"YUY2:1600x1200@15", {1600, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formats);
        const QByteArray devices =
            QByteArray("camera name=\"Камера документов\" path=/dev/vistrel-synthetic/cam0 formats=") + c.formats + "\n";
        Desk desk(devices.constData());
        desk.Start();
        const QJsonObject preview = desk.events.Find("preview");
        ASSERT_EQ(preview.value("result").toInt(-1), 0) << preview.value("reason").toString().toStdString();
        const QJsonObject selection = desk.events.WaitFor(
            "selection", 5000, 0, [](const QJsonObject& o) { return o.value("camera").toInt() == 0; });
        EXPECT_EQ(selection.value("resolution").toInt(-1), 0) << "the camera's own size is chosen";
        const QString path = desk.RecordTheOnlyVideo(2000, 15000);
        ASSERT_FALSE(path.isEmpty()) << "the file was not shown when finished, or is not the only one";
        ExpectCompleteRecording(path, 2.0, c.size, false);
    }
}

TEST(RecordingGui, OddRowSizesAreStoredTightlyPacked)
{
    // 854 pixels of I420: GStreamer pads the rows to 856 and 428 bytes in memory; the file
    // must hold 854 x 480 x 1.5 = 614,880 bytes a frame, as ffmpeg-based players read them.
    Desk desk("camera name=\"Широкая камера\" path=/dev/vistrel-synthetic/cam0 formats=I420:854x480@30\n");
    desk.Start();
    const QString path = desk.RecordTheOnlyVideo(2000, 10000);
    ASSERT_FALSE(path.isEmpty()) << "the file was not shown when finished, or is not the only one";
    const std::vector<int> sizes = VideoChunkSizes(path);
    ASSERT_GT(sizes.size(), 30u);
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_EQ(sizes[i], 614880) << "frame " << i;
    ExpectCompleteRecording(path, 2.0, QSize(854, 480), false);
}

}  // namespace
