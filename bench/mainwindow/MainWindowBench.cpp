// The main window's own figures, measured on the real program with the synthetic camera on an
// X server (run it under xvfb-run -s "-screen 0 1920x1080x24"):
//   - time from process start to the first painted camera frame (the deliberate waits for a
//     camera's picture properties left out, and reported);
//   - CPU of the program previewing 1280x720@30 in its start-up window, maximised on the
//     screen and in a window of half the frame's size, each next to a bare gst-launch-1.0
//     pipeline doing the same work (camera -> videoconvertscale to the window's picture size ->
//     ximagesink) running at the same time on an X server of its own, each the median of five
//     slices, with and without each side's X server;
//   - frames painted against frames captured over the whole run.
// Options: --starts N (default 5), --cpu-seconds S (default 12), --format FOURCC:WxH@R (the
// synthetic camera's only format, default YUY2:1280x720@30; MJPG is decoded by both),
// --mjpg-replay N (MJPG frames encoded once and replayed, as a camera that compresses in
// hardware, so the camera's own encoding is left out of both sides).
// Besides the sentences, every figure is printed once more as a line "figure: name = value"
// for scripts.

#include "bench/common/Percentile.h"
#include "bench/common/ProcessCpu.h"
#include "tests/common/ProgramEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

// The camera's one format, from --format.
QString kFourcc = "YUY2";
int kWidth = 1280;
int kHeight = 720;
int kRate = 30;
int kMjpgReplay = 0;
const char kCameraPath[] = "/dev/vistrel-synthetic/bench0";

bool ParseFormat(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression("^(YUY2|MJPG):(\\d+)x(\\d+)@(\\d+)$").match(text);
    if (!m.hasMatch())
        return false;
    kFourcc = m.captured(1);
    kWidth = m.captured(2).toInt();
    kHeight = m.captured(3).toInt();
    kRate = m.captured(4).toInt();
    return kWidth > 0 && kHeight > 0 && kRate > 0;
}

void Figure(const char* name, double value)
{
    std::printf("figure: %s = %.3f\n", name, value);
}

// The camera's caps in a gst-launch-1.0 description, with the decoder a compressed format needs.
QString CameraLaunchCaps()
{
    if (kFourcc == "MJPG")
        return QString("image/jpeg,width=%1,height=%2,framerate=%3/1 ! jpegdec").arg(kWidth).arg(kHeight).arg(kRate);
    return QString("video/x-raw,format=YUY2,width=%1,height=%2,framerate=%3/1").arg(kWidth).arg(kHeight).arg(kRate);
}

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// CPU seconds per thread of a process, by thread name (threads of one name summed).
std::map<QString, double> ThreadCpuSeconds(qint64 pid)
{
    std::map<QString, double> seconds;
    const QStringList tasks = QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QString("/proc/%1/task/%2/comm").arg(pid).arg(task));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : task;
        seconds[task.toLongLong() == pid ? QString("(main) ") + name : name] += CpuSecondsOf(pid, task.toLongLong());
    }
    return seconds;
}

// With VISTREL_BENCH_THREADS set: where a process spends its CPU over `ms`, thread by thread.
void PrintThreads(const char* who, qint64 pid, int ms)
{
    if (!qEnvironmentVariableIsSet("VISTREL_BENCH_THREADS"))
        return;
    const auto before = ThreadCpuSeconds(pid);
    QThread::msleep(ms);
    const auto after = ThreadCpuSeconds(pid);
    for (const auto& [name, total] : after) {
        const auto it = before.find(name);
        std::printf("  %s thread %-24s %.3f s/s\n", who, qPrintable(name),
                    (total - (it == before.end() ? 0.0 : it->second)) / (ms / 1000.0));
    }
}

QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

struct Environment {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Environment()
    {
        QFile devices(dir.filePath("devices"));
        if (devices.open(QIODevice::WriteOnly))
            devices.write(QString("camera name=\"Bench camera\" path=%1 formats=%2:%3x%4@%5 mjpg-replay=%6\n"
                                  "microphone name=\"Bench microphone\" path=/dev/vistrel-synthetic/benchmic\n")
                              .arg(kCameraPath, kFourcc).arg(kWidth).arg(kHeight).arg(kRate).arg(kMjpgReplay).toUtf8());
        devices.close();
        env.insert("GST_PLUGIN_PATH", VISTREL_TESTDEVICES_DIR);
        env.insert("GST_PLUGIN_FEATURE_RANK", "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,"
                                              "alsadeviceprovider:NONE,pipewiredeviceprovider:NONE");
        env.insert("GST_REGISTRY_1_0", dir.filePath("registry.bin"));
        env.insert("VISTREL_SYNTHETIC_DEVICES", dir.filePath("devices"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", dir.path());
        env.insert("QT_LOGGING_RULES", "vistrel.mainwindow.info=true");
    }
};

// One run of the program, started by the tests' launcher; what it reports for tests marks the
// moments measured, its log gives the counts it prints for people.
class Program {
public:
    explicit Program(Environment& environment)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        startedAt = MonotonicMs();
        window = LaunchProgram(process, VISTREL_PROGRAM, environment.env, events);
    }
    ~Program() { Quit(); }

    // When the first camera frame was shown (ms on the monotonic clock), or -1.
    double FirstFramePaintedAt(int timeoutMs = 10000)
    {
        const QJsonObject painted = events.WaitFor("first-frame-painted", timeoutMs);
        return painted.isEmpty() ? -1 : painted.value("at").toDouble();
    }

    // The first number a log line matching `pattern` captures, or -1: the log is read as it is.
    double FromLog(const QString& pattern)
    {
        log += QString::fromUtf8(process.readAllStandardError());
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(log);
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }

    // Ends the program with Escape, as a user would; its last log lines are kept.
    void Quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        if (!window.isEmpty()) {
            Run("xdotool", {"windowfocus", "--sync", window});
            Run("xdotool", {"key", "Escape"});
        }
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
        log += QString::fromUtf8(process.readAllStandardError());
    }

    QTemporaryDir dir;
    ProgramEvents events{dir.filePath("events")};
    QProcess process;
    QString window;
    int64_t startedAt = 0;
    QString log;
};

// The picture of a window whose geometry xdotool printed: the window inside its 15-pixel frame;
// `otherwise` when the geometry cannot be read.
QSize PictureOfWindow(const QString& geometry, QSize otherwise)
{
    const QRegularExpressionMatch size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
    return size.hasMatch() ? QSize(size.captured(1).toInt() - 30, size.captured(2).toInt() - 30) : otherwise;
}

// The process of the X server that serves `display` (":N", as in DISPLAY): the Xvfb whose
// command line names it, found in /proc; 0 when there is none.
qint64 XServerOf(const QString& display)
{
    const QString wanted = display.section('.', 0, 0);
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile cmdline(QString("/proc/%1/cmdline").arg(entry));
        if (!isPid || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args[0].endsWith("Xvfb") && args.contains(wanted.toUtf8()))
            return pid;
    }
    return 0;
}

// An X server of the bare pipeline's own, like the program's, so that the work each side gives
// its X server can be counted apart.
class OwnXServer {
public:
    OwnXServer()
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        // Xvfb writes the number of the display it took once it accepts connections.
        if (process.waitForStarted(5000) && process.waitForReadyRead(10000))
            display = ":" + QString::fromUtf8(process.readLine()).trimmed();
    }
    ~OwnXServer()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    QString Display() const { return display; }
    qint64 Pid() const { return display.isEmpty() ? 0 : process.processId(); }

private:
    QProcess process;
    QString display;
};

// A bare pipeline showing the camera at the picture size, as the program does, on `display`;
// null when it did not start.
std::unique_ptr<QProcess> StartLaunch(Environment& environment, QSize picture, const QString& display)
{
    auto launch = std::make_unique<QProcess>();
    QProcessEnvironment env = environment.env;
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    launch->setProcessEnvironment(env);
    launch->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString description =
        QString("vistreltestcamsrc device-path=%1 ! %2 ! "
                "videoconvertscale ! video/x-raw,width=%3,height=%4,pixel-aspect-ratio=1/1 ! ximagesink")
            .arg(kCameraPath, CameraLaunchCaps()).arg(picture.width()).arg(picture.height());
    launch->start("gst-launch-1.0", QStringList{"-q"} + QProcess::splitCommand(description));
    if (!launch->waitForStarted(5000))
        return nullptr;
    QThread::msleep(2000);
    return launch->state() == QProcess::Running ? std::move(launch) : nullptr;
}

struct CpuComparison {
    double own = -1;        // program, CPU s/s (median of its slices)
    double ui = -1;         // of which its UI thread
    double bare = -1;       // bare pipeline
    double ownWithX = -1;   // program and its X server together
    double bareWithX = -1;  // bare pipeline and its X server together
};

// Measures the program and the bare pipeline side by side over the same slices of time, so
// that both meet the same background load on a shared machine; the figures are the medians of
// the slices. (Taking turns, each stopped while the other runs, would be fairer still, but a
// camera resumed after a stop delivers a burst of late frames the window rightly skips.)
// Each side's X server is counted with it where its process is known (0: not counted).
CpuComparison SideBySideCpu(qint64 own, qint64 ownX, qint64 bare, qint64 bareX, int totalMs)
{
    constexpr int kSlices = 5;
    const int sliceMs = std::max(1000, totalMs / kSlices);
    const auto xSeconds = [](qint64 pid) { return pid ? CpuSecondsOf(pid) : 0.0; };
    std::vector<double> ownSlices, uiSlices, bareSlices, ownWithXSlices, bareWithXSlices;
    for (int i = 0; i < kSlices; ++i) {
        const double ownBefore = CpuSecondsOf(own), uiBefore = CpuSecondsOf(own, own);
        const double bareBefore = CpuSecondsOf(bare);
        const double ownXBefore = xSeconds(ownX), bareXBefore = xSeconds(bareX);
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(sliceMs);
        const double seconds = wall.elapsed() / 1000.0;
        ownSlices.push_back((CpuSecondsOf(own) - ownBefore) / seconds);
        uiSlices.push_back((CpuSecondsOf(own, own) - uiBefore) / seconds);
        bareSlices.push_back((CpuSecondsOf(bare) - bareBefore) / seconds);
        ownWithXSlices.push_back(ownSlices.back() + (xSeconds(ownX) - ownXBefore) / seconds);
        bareWithXSlices.push_back(bareSlices.back() + (xSeconds(bareX) - bareXBefore) / seconds);
    }
    CpuComparison result{Percentile(ownSlices, 0.5), Percentile(uiSlices, 0.5), Percentile(bareSlices, 0.5)};
    if (ownX && bareX) {
        result.ownWithX = Percentile(ownWithXSlices, 0.5);
        result.bareWithX = Percentile(bareWithXSlices, 0.5);
    }
    return result;
}

// Compares the running program with a bare pipeline at its current picture size, the bare
// pipeline on an X server of its own.
CpuComparison CompareWithLaunch(Environment& environment, qint64 own, QSize picture, int totalMs)
{
    OwnXServer bareX;
    auto launch = StartLaunch(environment, picture, bareX.Display());
    if (!launch)
        return {};
    const CpuComparison result =
        SideBySideCpu(own, XServerOf(qEnvironmentVariable("DISPLAY")), launch->processId(), bareX.Pid(), totalMs);
    PrintThreads("program", own, 3000);
    PrintThreads("gst-launch-1.0", launch->processId(), 3000);
    launch->kill();
    launch->waitForFinished(5000);
    return result;
}

// Milliseconds from starting a bare pipeline to the end of its run after it has shown its
// first frame at the start-up picture size; -1 when it failed.
double LaunchFirstFrameMs(Environment& environment, QSize picture)
{
    QProcess launch;
    launch.setProcessEnvironment(environment.env);
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString description =
        QString("vistreltestcamsrc device-path=%1 ! %2 ! "
                "videoconvertscale ! video/x-raw,width=%3,height=%4,pixel-aspect-ratio=1/1 ! "
                "identity eos-after=1 ! ximagesink")
            .arg(kCameraPath, CameraLaunchCaps()).arg(picture.width()).arg(picture.height());
    QElapsedTimer clock;
    clock.start();
    launch.start("gst-launch-1.0", QStringList{"-q"} + QProcess::splitCommand(description));
    if (!launch.waitForFinished(10000)) {
        launch.kill();
        launch.waitForFinished(5000);
        return -1;
    }
    return launch.exitCode() == 0 ? double(clock.elapsed()) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int starts = 5;
    int cpuSeconds = 12;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--starts")
            starts = args[i + 1].toInt();
        else if (args[i] == "--cpu-seconds")
            cpuSeconds = args[i + 1].toInt();
        else if (args[i] == "--mjpg-replay")
            kMjpgReplay = std::max(0, args[i + 1].toInt());
        else if (args[i] == "--format" && !ParseFormat(args[i + 1])) {
            std::printf("--format takes YUY2 or MJPG, then WIDTHxHEIGHT@RATE, e.g. MJPG:1920x1080@30\n");
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_mainwindow needs an X server: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 1;
    }
    Environment environment;
    { Program warmUp(environment); warmUp.FirstFramePaintedAt(); }  // plugin scan

    std::vector<double> firstFrame;
    double probeWaits = 0;
    for (int i = 0; i < starts; ++i) {
        Program program(environment);
        const double paintedAt = program.FirstFramePaintedAt();
        probeWaits = program.FromLog("after (\\d+) waits of");
        if (paintedAt > 0)
            firstFrame.push_back(paintedAt - program.startedAt - std::max(0.0, probeWaits) * 300);
    }
    std::sort(firstFrame.begin(), firstFrame.end());
    std::vector<double> launchFirstFrame;
    for (int i = 0; i < starts; ++i)
        if (const double ms = LaunchFirstFrameMs(environment, QSize(kWidth, kHeight)); ms > 0)
            launchFirstFrame.push_back(ms);
    std::sort(launchFirstFrame.begin(), launchFirstFrame.end());
    if (!launchFirstFrame.empty()) {
        std::printf("gst-launch-1.0 start -> first frame shown and ended, over %zu starts: median %.0f ms\n",
                    launchFirstFrame.size(), launchFirstFrame[launchFirstFrame.size() / 2]);
        Figure("launch_first_frame_ms", launchFirstFrame[launchFirstFrame.size() / 2]);
    }
    if (!firstFrame.empty())
        Figure("first_frame_ms", firstFrame[firstFrame.size() / 2]);
    if (!firstFrame.empty())
        std::printf("process start -> first painted camera frame over %zu starts: median %.0f ms, best %.0f ms, "
                    "worst %.0f ms (property probe waits left out: %.0f x 300 ms)\n",
                    firstFrame.size(), firstFrame[firstFrame.size() / 2], firstFrame.front(), firstFrame.back(),
                    std::max(0.0, probeWaits));

    auto program = std::make_unique<Program>(environment);
    if (program->FirstFramePaintedAt() < 0) {
        program->FromLog("");
        std::printf("the program showed no camera frame; its log:\n%s\n", qPrintable(program->log));
        return 1;
    }
    const QString window = program->window;
    QThread::msleep(2000);
    if (program->process.state() != QProcess::Running) {
        program->log += QString::fromUtf8(program->process.readAllStandardError());
        std::printf("the program ended early (exit code %d); its log:\n%s\n", program->process.exitCode(),
                    qPrintable(program->log));
        return 1;
    }
    const qint64 pid = program->process.processId();
    const QString geometry = QString::fromUtf8(Run("xdotool", {"getwindowgeometry", window})).simplified();
    const QSize defaultPicture = PictureOfWindow(geometry, QSize(kWidth, kHeight));
    const CpuComparison atDefault = CompareWithLaunch(environment, pid, defaultPicture, cpuSeconds * 1000);

    const QString screen = QString::fromUtf8(Run("xdotool", {"getdisplaygeometry"})).trimmed();
    const QSize screenSize(screen.section(' ', 0, 0).toInt(), screen.section(' ', 1, 1).toInt());
    Run("xdotool", {"windowmove", window, "0", "0"});
    Run("xdotool", {"windowsize", window, QString::number(screenSize.width()), QString::number(screenSize.height())});
    QThread::msleep(2000);
    const QSize maximisedPicture(screenSize.width() - 30, screenSize.height() - 30);
    const CpuComparison atMaximised = CompareWithLaunch(environment, pid, maximisedPicture, cpuSeconds * 1000);
    // A window whose picture is at most half the frame in both directions (where the MJPEG
    // preview decodes at half size); the picture is read back, as the window may keep a
    // minimum size.
    Run("xdotool", {"windowsize", window, QString::number(kWidth / 2 + 30), QString::number(kHeight / 2 + 30)});
    QThread::msleep(2000);
    const QSize halfPicture = PictureOfWindow(QString::fromUtf8(Run("xdotool", {"getwindowgeometry", window})),
                                              QSize(kWidth / 2, kHeight / 2));
    const CpuComparison atHalf = CompareWithLaunch(environment, pid, halfPicture, cpuSeconds * 1000);
    program->Quit();
    const QRegularExpressionMatch counts =
        QRegularExpression("frames painted (\\d+) of (\\d+) captured").match(program->log);
    const double ownDefault = atDefault.own, uiDefault = atDefault.ui, launchDefault = atDefault.bare;
    const double ownMaximised = atMaximised.own, uiMaximised = atMaximised.ui, launchMaximised = atMaximised.bare;

    std::printf("window at start-up: %s\n", qPrintable(geometry));
    std::printf("camera format %s\n", qPrintable(kFourcc));
    std::printf("CPU previewing %dx%d@%d in a %dx%d picture: program %.3f s/s, gst-launch-1.0 %.3f s/s (ratio %.2f)\n",
                kWidth, kHeight, kRate, defaultPicture.width(), defaultPicture.height(), ownDefault, launchDefault,
                launchDefault > 0 ? ownDefault / launchDefault : 0.0);
    std::printf("CPU previewing %dx%d@%d maximised (%dx%d picture): program %.3f s/s, gst-launch-1.0 %.3f s/s "
                "(ratio %.2f)\n",
                kWidth, kHeight, kRate, maximisedPicture.width(), maximisedPicture.height(), ownMaximised,
                launchMaximised, launchMaximised > 0 ? ownMaximised / launchMaximised : 0.0);
    std::printf("of which the UI thread: %.3f s/s in the default window, %.3f s/s maximised\n", uiDefault,
                uiMaximised);
    std::printf("with each side's X server: program %.3f s/s, gst-launch-1.0 %.3f s/s in the default window; "
                "program %.3f s/s, gst-launch-1.0 %.3f s/s maximised\n", atDefault.ownWithX, atDefault.bareWithX,
                atMaximised.ownWithX, atMaximised.bareWithX);
    Figure("cpu_with_x_default", atDefault.ownWithX);
    Figure("launch_cpu_with_x_default", atDefault.bareWithX);
    Figure("cpu_with_x_maximised", atMaximised.ownWithX);
    Figure("launch_cpu_with_x_maximised", atMaximised.bareWithX);
    std::printf("CPU previewing %dx%d@%d in a %dx%d picture: program %.3f s/s, gst-launch-1.0 %.3f s/s; with each "
                "side's X server %.3f s/s and %.3f s/s\n", kWidth, kHeight, kRate, halfPicture.width(),
                halfPicture.height(), atHalf.own, atHalf.bare, atHalf.ownWithX, atHalf.bareWithX);
    Figure("half_picture_width", halfPicture.width());
    Figure("half_picture_height", halfPicture.height());
    Figure("cpu_half", atHalf.own);
    Figure("launch_cpu_half", atHalf.bare);
    Figure("cpu_with_x_half", atHalf.ownWithX);
    Figure("launch_cpu_with_x_half", atHalf.bareWithX);
    Figure("cpu_default", ownDefault);
    Figure("ui_thread_cpu_default", uiDefault);
    Figure("ui_thread_cpu_maximised", uiMaximised);
    Figure("launch_cpu_default", launchDefault);
    Figure("cpu_maximised", ownMaximised);
    Figure("launch_cpu_maximised", launchMaximised);
    if (counts.hasMatch()) {
        Figure("frames_painted_percent", counts.captured(2).toDouble() > 0
                                             ? 100.0 * counts.captured(1).toDouble() / counts.captured(2).toDouble()
                                             : 0.0);
        const double painted = counts.captured(1).toDouble();
        const double captured = counts.captured(2).toDouble();
        std::printf("frames painted %.0f of %.0f captured while the program ran (%.2f %%)\n", painted, captured,
                    captured > 0 ? 100.0 * painted / captured : 0.0);
    } else {
        std::printf("frames painted: the program did not report its count\n");
    }
    return 0;
}
