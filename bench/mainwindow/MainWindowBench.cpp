// The main window's own figures, measured on the real program with the synthetic camera on an
// X server (run it under xvfb-run -s "-screen 0 1920x1080x24"):
//   - time from process start to the first painted camera frame (the deliberate waits for a
//     camera's picture properties left out, and reported);
//   - CPU of the program previewing 1280x720@30 in its start-up window and maximised on the
//     screen, each next to a bare gst-launch-1.0 pipeline doing the same work (camera ->
//     videoconvertscale to the window's picture size -> ximagesink), in the same run;
//   - frames painted against frames captured over the whole run.
// Options: --starts N (default 5), --cpu-seconds S (default 12).

#include <QCoreApplication>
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
#include <memory>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 30;
const char kCameraPath[] = "/dev/vistrel-synthetic/bench0";

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double CpuSecondsOf(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds per wall-clock second of a running process over `ms`.
double CpuPerSecond(qint64 pid, int ms)
{
    const double before = CpuSecondsOf(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(ms);
    return (CpuSecondsOf(pid) - before) / (wall.elapsed() / 1000.0);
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
            devices.write(QString("camera name=\"Bench camera\" path=%1 formats=YUY2:%2x%3@%4\n"
                                  "microphone name=\"Bench microphone\" path=/dev/vistrel-synthetic/benchmic\n")
                              .arg(kCameraPath).arg(kWidth).arg(kHeight).arg(kRate).toUtf8());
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

// One run of the program; reads what its log says.
class Program {
public:
    explicit Program(Environment& environment)
    {
        process.setProcessEnvironment(environment.env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        startedAt = MonotonicMs();
        process.start(VISTREL_PROGRAM, {});
    }
    ~Program() { Quit(); }

    // Waits for a log line matching `pattern`; its first captured number, or -1.
    double WaitForLog(const QString& pattern, int timeoutMs = 10000)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            process.waitForReadyRead(50);
            log += QString::fromUtf8(process.readAllStandardError());
            const QRegularExpressionMatch m = re.match(log);
            if (m.hasMatch())
                return m.captured(1).toDouble();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return -1;
    }

    QString Window()
    {
        for (int i = 0; i < 100; ++i) {
            const QString id = QString::fromUtf8(Run("xdotool", {"search", "--onlyvisible", "--name", "^Vistrel$"}))
                                   .section('\n', 0, 0).trimmed();
            if (!id.isEmpty())
                return id;
            QThread::msleep(50);
        }
        return {};
    }

    // Ends the program with Escape, as a user would; its last log lines are kept.
    void Quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        const QString window = Window();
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

    QProcess process;
    int64_t startedAt = 0;
    QString log;
};

double LaunchCpuPerSecond(Environment& environment, QSize picture, int ms)
{
    QProcess launch;
    launch.setProcessEnvironment(environment.env);
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString description =
        QString("vistreltestcamsrc device-path=%1 ! video/x-raw,format=YUY2,width=%2,height=%3,framerate=%4/1 ! "
                "videoconvertscale ! video/x-raw,width=%5,height=%6,pixel-aspect-ratio=1/1 ! ximagesink")
            .arg(kCameraPath).arg(kWidth).arg(kHeight).arg(kRate).arg(picture.width()).arg(picture.height());
    launch.start("gst-launch-1.0", QStringList{"-q"} + QProcess::splitCommand(description));
    if (!launch.waitForStarted(5000))
        return -1;
    QThread::msleep(2000);
    const double cpu = CpuPerSecond(launch.processId(), ms);
    const bool running = launch.state() == QProcess::Running;
    launch.kill();
    launch.waitForFinished(5000);
    return running ? cpu : -1;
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
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_mainwindow needs an X server: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 1;
    }
    Environment environment;
    { Program warmUp(environment); warmUp.WaitForLog("first camera frame painted at (\\d+)"); }  // plugin scan

    std::vector<double> firstFrame;
    double probeWaits = 0;
    for (int i = 0; i < starts; ++i) {
        Program program(environment);
        const double paintedAt = program.WaitForLog("first camera frame painted at (\\d+)");
        probeWaits = program.WaitForLog("after (\\d+) waits of", 100);
        if (paintedAt > 0)
            firstFrame.push_back(paintedAt - program.startedAt - std::max(0.0, probeWaits) * 300);
    }
    std::sort(firstFrame.begin(), firstFrame.end());
    if (!firstFrame.empty())
        std::printf("process start -> first painted camera frame over %zu starts: median %.0f ms, best %.0f ms, "
                    "worst %.0f ms (property probe waits left out: %.0f x 300 ms)\n",
                    firstFrame.size(), firstFrame[firstFrame.size() / 2], firstFrame.front(), firstFrame.back(),
                    std::max(0.0, probeWaits));

    // A loaded virtual X server now and then refuses a connection: such a start is tried again.
    auto program = std::make_unique<Program>(environment);
    if (program->WaitForLog("first camera frame painted at (\\d+)") < 0)
        program = std::make_unique<Program>(environment);
    if (program->WaitForLog("first camera frame painted at (\\d+)") < 0) {
        std::printf("the program showed no camera frame; its log:\n%s\n", qPrintable(program->log));
        return 1;
    }
    const QString window = program->Window();
    QThread::msleep(2000);
    if (program->process.state() != QProcess::Running) {
        program->log += QString::fromUtf8(program->process.readAllStandardError());
        std::printf("the program ended early (exit code %d); its log:\n%s\n", program->process.exitCode(),
                    qPrintable(program->log));
        return 1;
    }
    const double ownDefault = CpuPerSecond(program->process.processId(), cpuSeconds * 1000);
    const QString geometry = QString::fromUtf8(Run("xdotool", {"getwindowgeometry", window})).simplified();

    const QString screen = QString::fromUtf8(Run("xdotool", {"getdisplaygeometry"})).trimmed();
    const QSize screenSize(screen.section(' ', 0, 0).toInt(), screen.section(' ', 1, 1).toInt());
    Run("xdotool", {"windowmove", window, "0", "0"});
    Run("xdotool", {"windowsize", window, QString::number(screenSize.width()), QString::number(screenSize.height())});
    QThread::msleep(2000);
    const double ownMaximised = CpuPerSecond(program->process.processId(), cpuSeconds * 1000);
    program->Quit();
    const QRegularExpressionMatch counts =
        QRegularExpression("frames painted (\\d+) of (\\d+) captured").match(program->log);

    const QSize defaultPicture(kWidth, kHeight);
    const QSize maximisedPicture(screenSize.width() - 30, screenSize.height() - 30);
    const double launchDefault = LaunchCpuPerSecond(environment, defaultPicture, cpuSeconds * 1000);
    const double launchMaximised = LaunchCpuPerSecond(environment, maximisedPicture, cpuSeconds * 1000);

    std::printf("window at start-up: %s\n", qPrintable(geometry));
    std::printf("CPU previewing %dx%d@%d in a %dx%d picture: program %.3f s/s, gst-launch-1.0 %.3f s/s (ratio %.2f)\n",
                kWidth, kHeight, kRate, defaultPicture.width(), defaultPicture.height(), ownDefault, launchDefault,
                launchDefault > 0 ? ownDefault / launchDefault : 0.0);
    std::printf("CPU previewing %dx%d@%d maximised (%dx%d picture): program %.3f s/s, gst-launch-1.0 %.3f s/s "
                "(ratio %.2f)\n",
                kWidth, kHeight, kRate, maximisedPicture.width(), maximisedPicture.height(), ownMaximised,
                launchMaximised, launchMaximised > 0 ? ownMaximised / launchMaximised : 0.0);
    if (counts.hasMatch()) {
        const double painted = counts.captured(1).toDouble();
        const double captured = counts.captured(2).toDouble();
        std::printf("frames painted %.0f of %.0f captured over %d s (%.2f %%)\n", painted, captured,
                    2 * cpuSeconds + 4, captured > 0 ? 100.0 * painted / captured : 0.0);
    } else {
        std::printf("frames painted: the program did not report its count\n");
    }
    return 0;
}
