// Preview and recording figures of the capture session on the synthetic camera (1280x720 YUY2
// at 30 fps) and microphone:
//   - frames delivered to the UI slot against frames the camera produced while previewing,
//   - latency from a frame's capture time to the moment the UI thread sees it (p50/p99),
//   - CPU time per second while previewing and while recording with sound, next to a
//     gst-launch-1.0 pipeline doing the same work, measured in the same run,
//   - frames dropped while recording,
//   - the longest time the UI thread is kept from its events by starting the preview,
//     starting a recording, stopping one (after a short and a long recording) and a photo
//     (goal: 10 ms each; printed, never asserted),
//   - recording with sound onto storage that takes 20 and 10 MB/s (writes paced): the peak
//     resident memory and the time from the stop to the finished file (goals: 256 MiB, 3 s).
// Usage: bench_session [--preview-seconds N] [--cpu-seconds N] [--record-seconds N]
//                      [--short-stop-seconds N] [--long-stop-seconds N] [--slow-disk-seconds N]
//                      [--only-ui-blocks 1] [--only-slow-disk 1]
// Besides the sentences, the main figures are printed once more as lines "figure: name = value"
// for scripts.

#include "bench/common/Percentile.h"
#include "bench/common/ProcessCpu.h"
#include "tests/common/PacedWrites.h"
#include "CaptureSession.h"
#include "PreviewHost.h"
#include "capture/core/DeviceEnumeration.h"
#include "capture/core/GstMediaBackend.h"
#include "capture/core/StreamFormats.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// The camera's one format; the kDevices line and the format search in Open must agree with these,
// or Open fails with "1280x720 YUY2 cannot be applied".
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 30;
// Skipped before each measurement (camera alone, preview, each gst-launch-1.0 run, recording CPU,
// UI blocks), so start-up frames and start-up work do not count.
constexpr int kWarmUpMs = 1000;

// Written by main to a file that VISTREL_SYNTHETIC_DEVICES names, so the session enumerates this
// camera and microphone instead of real ones.
const char* kDevices =
    "camera name=\"Bench camera\" path=/dev/vistrel-bench/cam0 formats=YUY2:1280x720@30\n"
    "microphone name=\"Bench microphone\" path=/dev/vistrel-bench/mic0 freq=440 rate=48000 channels=1\n";

// Durations in seconds; the two flags pick one measurement and skip all the others.
struct Options {
    int previewSeconds = 30;
    int cpuSeconds = 10;
    int recordSeconds = 60;
    int shortStopSeconds = 5;
    int longStopSeconds = 60;
    int slowDiskSeconds = 20;
    bool onlyUiBlocks = false;
    bool onlySlowDisk = false;
};

Options ParseOptions(const QStringList& args)
{
    Options options;
    // Arguments are read in pairs from index 1, so a flag with no value after it is ignored and an
    // unknown flag skips its value too. Every value is clamped to at least 1 (non-numbers read as
    // 0, so "--cpu-seconds x" gives 1). The two "only" flags still take a value, but any value,
    // "0" included, sets them.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int value = std::max(1, args[i + 1].toInt());
        if (args[i] == "--preview-seconds")
            options.previewSeconds = value;
        else if (args[i] == "--cpu-seconds")
            options.cpuSeconds = value;
        else if (args[i] == "--record-seconds")
            options.recordSeconds = value;
        else if (args[i] == "--short-stop-seconds")
            options.shortStopSeconds = value;
        else if (args[i] == "--long-stop-seconds")
            options.longStopSeconds = value;
        else if (args[i] == "--slow-disk-seconds")
            options.slowDiskSeconds = value;
        else if (args[i] == "--only-ui-blocks")
            options.onlyUiBlocks = true;
        else if (args[i] == "--only-slow-disk")
            options.onlySlowDisk = true;
    }
    return options;
}

void Figure(const char* name, double value)
{
    std::printf("figure: %s = %.3f\n", name, value);
}

// Runs the event loop as the program does: sleeping until something arrives.
void RunEventsFor(int ms)
{
    // The timer quits the loop after `ms`; between events the thread sleeps instead of spinning,
    // so CPU measured over this call is the session's own load.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time per wall-clock second of this process over `ms`, the event loop running.
double OwnCpuPerSecond(int ms)
{
    // The whole process is read, so the GStreamer streaming threads count along with the UI
    // thread.
    const double before = CpuSecondsOf(getpid());
    QElapsedTimer wall;
    wall.start();
    RunEventsFor(ms);
    // Divided by the elapsed wall time, not `ms`, so a late quit does not inflate the rate.
    return (CpuSecondsOf(getpid()) - before) / (wall.elapsed() / 1000.0);
}

// The same for a gst-launch-1.0 pipeline, after its own warm-up.
double LaunchCpuPerSecond(const QString& description, int ms)
{
    QProcess launch;
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start("gst-launch-1.0", QStringList{"-q"} + QProcess::splitCommand(description));
    if (!launch.waitForStarted(5000))
        return -1;
    // This thread just sleeps: the pipeline runs in its own process and needs no events here.
    QThread::msleep(kWarmUpMs);
    const double before = CpuSecondsOf(launch.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(ms);
    const double used = CpuSecondsOf(launch.processId()) - before;
    const double seconds = wall.elapsed() / 1000.0;
    // Read before the kill; a pipeline that ended during the window gives -1 instead of a rate
    // over part of it.
    const bool stillRunning = launch.state() == QProcess::Running;
    launch.kill();
    launch.waitForFinished(5000);
    return stillRunning ? used / seconds : -1;
}

// Members are destroyed in reverse order, so the session, which was handed pointers to the camera
// and the host, goes before both.
struct Bench {
    CaptureDevice camera;
    DeviceInfo microphone;
    PreviewHost host;
    CaptureSession session;
    QTemporaryDir dir;

    bool Open()
    {
        std::vector<CaptureDevice> cameras;
        std::vector<DeviceInfo> microphones;
        // The first camera and microphone found are used; with the device providers ranked NONE in
        // main, only the synthetic ones are listed.
        if (EnumerateVideoDevices(cameras) < 1 || EnumerateAudioDevices(microphones) < 1) {
            std::fprintf(stderr, "the synthetic devices were not found\n");
            return false;
        }
        camera = cameras.front();
        microphone = microphones.front();
        if (OpenCaptureDevice(camera) < 0 || camera.formats.empty()) {
            std::fprintf(stderr, "the synthetic camera does not open\n");
            return false;
        }
        const auto format = std::find_if(camera.formats.begin(), camera.formats.end(), [](const StreamFormat& f) {
            return f.width == kWidth && f.height == kHeight && f.subtype == "YUY2";
        });
        // The format's index in camera.formats is what ApplyStreamFormat takes, at kRate.
        if (format == camera.formats.end()
            || ApplyStreamFormat(camera, camera.mainPin.get(), int(format - camera.formats.begin()), kRate) < 0) {
            std::fprintf(stderr, "1280x720 YUY2 cannot be applied\n");
            return false;
        }
        // 640x480, the picture size CameraLaunchPart scales to as well, so both sides convert the
        // same amount.
        session.ResizeVideoWindow(640, 480);
        // True only when the graph is built and the preview has started; callers return 1
        // otherwise.
        return session.BuildGraph(&camera) == SessionResult::Ok && session.StartPreview(&host) == SessionResult::Ok;
    }

    // Records into a new file at `path`, made as the window makes its files.
    SessionResult StartRecording(const QString& path)
    {
        int error = 0;
        // An invalid file returns FileFailed before the session is touched; a valid one is moved
        // into the session, which then owns it.
        OwnedFile file = OwnedFile::CreateNew(path, error);
        if (!file.valid())
            return SessionResult::FileFailed;
        return session.StartRecording(std::move(file), microphone.filter);
    }
};

// The same camera alone (source ! caps ! fakesink) in this process: how late its frames
// already are when they leave the camera, which no consumer can make up for.
void MeasureCameraAlone(Bench& bench, int seconds)
{
    GstElement* pipeline = gst_pipeline_new("camera-alone");
    GstElement* source = bench.camera.filter->CreateSourceElement("camera");
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(filter, "caps", bench.camera.appliedCaps.get(), nullptr);
    // sync off: frames reach the sink as soon as they are produced instead of being held to the
    // clock, so the delay measured is the camera's own.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, filter, sink, nullptr);
    gst_element_link_many(source, filter, sink, nullptr);

    // Shared with the streaming thread that runs the probe; the lock guards `counting` and
    // `latencies` against the UI thread setting `counting`.
    struct Probe {
        GstElement* pipeline;
        std::mutex lock;
        std::vector<double> latencies;
        bool counting = false;
    } probe{pipeline, {}, {}, false};
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* p = static_cast<Probe*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstClock* clock = gst_element_get_clock(p->pipeline);
        if (clock && GST_BUFFER_PTS_IS_VALID(buffer)) {
            // Running time now minus the buffer's PTS, in ms: a frame stamped at 2.000 s and seen
            // at 2.008 s running time gives 8 ms.
            const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(p->pipeline);
            std::lock_guard guard(p->lock);
            if (p->counting)
                p->latencies.push_back((double(now) - double(GST_BUFFER_PTS(buffer))) / 1e6);
        }
        // gst_element_get_clock returned a reference of its own, dropped here.
        if (clock)
            gst_object_unref(clock);
        return GST_PAD_PROBE_OK;
    }, &probe, nullptr);
    // Only the pad reference is released; the probe stays on the pad until the pipeline goes.
    gst_object_unref(pad);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    RunEventsFor(kWarmUpMs);
    {
        std::lock_guard guard(probe.lock);
        // Set only after the warm-up, so start-up frames are left out.
        probe.counting = true;
    }
    RunEventsFor(seconds * 1000);
    // The NULL state stops the streaming thread, so the latencies read below no longer need the
    // lock.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::printf("camera alone %ds: capture -> camera output p50 %.2f ms, p99 %.2f ms over %zu frames\n", seconds,
                Percentile(probe.latencies, 0.50), Percentile(probe.latencies, 0.99), probe.latencies.size());
}

void MeasurePreview(Bench& bench, int seconds)
{
    std::vector<double> latencies;
    // Runs on the UI thread per frame handed to the host; both times are nanoseconds of the
    // session's running time, divided by 1e6 to give ms. Negative capture times and a capture time
    // after `now` are skipped.
    QObject::connect(&bench.host, &PreviewHost::frameReady, [&] {
        const int64_t captured = bench.host.latestFrameTime();
        const int64_t now = bench.session.RunningTime();
        if (captured >= 0 && now >= captured)
            latencies.push_back((now - captured) / 1e6);
    });
    RunEventsFor(kWarmUpMs);
    latencies.clear();
    // Counters are read as differences over the window, so frames from earlier runs and the
    // warm-up do not count.
    const uint64_t producedBefore = bench.session.FramesCaptured();
    const uint64_t deliveredBefore = bench.host.framesStored();
    RunEventsFor(seconds * 1000);
    const uint64_t produced = bench.session.FramesCaptured() - producedBefore;
    const uint64_t delivered = bench.host.framesStored() - deliveredBefore;
    // Removes every connection to the host's frameReady; the lambda holds `latencies` by reference
    // and must not outlive this call.
    QObject::disconnect(&bench.host, &PreviewHost::frameReady, nullptr, nullptr);

    std::printf("preview %ds of %dx%d@%d: %llu frames produced, %llu delivered to the UI slot (%.2f %%)\n", seconds,
                kWidth, kHeight, kRate, (unsigned long long)produced, (unsigned long long)delivered,
                produced ? 100.0 * double(delivered) / double(produced) : 0.0);
    std::printf("latency capture -> UI thread over %zu frames: p50 %.2f ms, p99 %.2f ms (frame interval %.2f ms)\n",
                latencies.size(), Percentile(latencies, 0.50), Percentile(latencies, 0.99), 1000.0 / kRate);
}

// The camera and its preview branch; `tap`: also the branch the program keeps for photos
// (a recording's writer branch takes its place in the recording pipeline).
QString CameraLaunchPart(const Bench& bench, bool tap)
{
    return QString("vistreltestcamsrc device-path=%1 ! %2 ! tee name=split "
                   "split. ! queue leaky=downstream max-size-buffers=2 max-size-bytes=0 max-size-time=0 ! "
                   "videoconvertscale add-borders=false ! "
                   "video/x-raw,format=BGRx,width=640,height=480,pixel-aspect-ratio=1/1 ! fakesink sync=false %3")
        .arg(bench.camera.devicePath, bench.camera.appliedCaps.ToString().remove(' '),
             tap ? "split. ! fakesink sync=false " : " ");
}

void MeasureCpu(Bench& bench, int seconds)
{
    // This process, then the bare pipeline, one after the other: they do not run at the same time.
    const double previewOwn = OwnCpuPerSecond(seconds * 1000);
    const double previewLaunch = LaunchCpuPerSecond(CameraLaunchPart(bench, true), seconds * 1000);
    std::printf("CPU while previewing: %.3f s/s, gst-launch-1.0 doing the same %.3f s/s (ratio %.2f)\n", previewOwn,
                previewLaunch, previewLaunch > 0 ? previewOwn / previewLaunch : 0.0);
    Figure("session_cpu_preview", previewOwn);
    Figure("launch_cpu_session_preview", previewLaunch);

    const QString ours = bench.dir.filePath("cpu-ours.avi");
    if (bench.StartRecording(ours) != SessionResult::Ok) {
        std::printf("CPU while recording: the recording did not start\n");
        return;
    }
    // The CPU window starts only after a warm-up, so the recording's start-up work is left out.
    RunEventsFor(kWarmUpMs);
    const double recordOwn = OwnCpuPerSecond(seconds * 1000);
    bench.session.StopRecording();
    // Polled in 10 ms event runs until the session says the recording is over, so the file is
    // finished before it is removed.
    while (bench.session.IsRecording())
        RunEventsFor(10);
    QFile::remove(ours);

    const QString theirs = bench.dir.filePath("cpu-launch.avi");
    // The writer branch: an unbounded queue into avimux's video pad, the microphone converted to
    // interleaved S16LE into its audio pad, written without clock sync.
    const QString recording = CameraLaunchPart(bench, false)
        + QString("split. ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! mux.video_0 "
                  "vistreltestmicsrc device-path=%1 ! audioconvert ! audioresample ! "
                  "audio/x-raw,format=S16LE,layout=interleaved ! queue ! mux.audio_0 "
                  "avimux name=mux bigfile=true ! filesink location=%2 sync=false")
              .arg(bench.microphone.devicePath, theirs);
    if (qEnvironmentVariableIsSet("VISTREL_BENCH_VERBOSE"))
        std::printf("%s\n", qPrintable(recording));
    const double recordLaunch = LaunchCpuPerSecond(recording, seconds * 1000);
    QFile::remove(theirs);
    std::printf("CPU while recording 1280x720 YUY2 + sound: %.3f s/s, gst-launch-1.0 doing the same %.3f s/s "
                "(ratio %.2f)\n",
                recordOwn, recordLaunch, recordLaunch > 0 ? recordOwn / recordLaunch : 0.0);
    Figure("cpu_record", recordOwn);
    Figure("launch_cpu_record", recordLaunch);
}

void MeasureRecording(Bench& bench, int seconds)
{
    const QString path = bench.dir.filePath("long.avi");
    if (bench.StartRecording(path) != SessionResult::Ok) {
        std::printf("recording: did not start\n");
        return;
    }
    const uint64_t producedBefore = bench.session.FramesCaptured();
    RunEventsFor(seconds * 1000);
    const uint64_t produced = bench.session.FramesCaptured() - producedBefore;
    // -100 stays when no recordingFinished arrived, so it cannot be confused with a session
    // result.
    int result = -100;
    QObject::connect(&bench.session, &CaptureSession::recordingFinished,
                     [&](const RecordingOutcome& finished) { result = int(finished.result); });
    bench.session.StopRecording();
    while (bench.session.IsRecording())
        RunEventsFor(10);
    // Read after the stop loop, so the size is that of the finished file.
    const qint64 bytes = QFileInfo(path).size();
    std::printf("recording %ds with sound: result %d, %llu frames produced, %llu dropped, file %.1f MiB\n", seconds,
                result, (unsigned long long)produced, (unsigned long long)bench.session.FramesDroppedInRecording(),
                bytes / 1048576.0);
    Figure("record_seconds", seconds);
    Figure("record_frames_produced", double(produced));
    Figure("record_frames_dropped", double(bench.session.FramesDroppedInRecording()));
    QFile::remove(path);
}

// Resident memory of this process, MiB.
double ResidentMiB()
{
    QFile status("/proc/self/statm");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is resident pages: 51200 pages of 4096 bytes give 200 MiB.
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// Recording with sound onto storage of `bytesPerSecond` (the writes paced): peak resident
// memory while recording and finishing, and the time from the stop to the finished file.
void MeasureSlowDisk(Bench& bench, int seconds, uint64_t bytesPerSecond)
{
    // Writes under the bench directory are paced at `bytesPerSecond` while slowDisk lives.
    PacedWrites slowDisk(bench.dir.path(), bytesPerSecond);
    const QString path = bench.dir.filePath("slow.avi");
    const double before = ResidentMiB();
    double peak = before;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, ResidentMiB()); });
    // Sampled every 20 ms for as long as events run, through the recording and its finishing after
    // the stop.
    sample.start(20);
    bool finished = false;
    int result = -100;
    quint64 written = 0, dropped = 0, lostToDisk = 0;
    const auto connection = QObject::connect(
        &bench.session, &CaptureSession::recordingFinished,
        [&](const RecordingOutcome& outcome) {
            finished = true;
            result = int(outcome.result);
            written = outcome.framesWritten;
            // The "places marked" of the printed line; framesLostToDisk is counted separately.
            dropped = outcome.FramesMissing();
            lostToDisk = outcome.framesLostToDisk;
        });
    if (bench.StartRecording(path) != SessionResult::Ok) {
        std::printf("slow disk: the recording did not start\n");
        return;
    }
    RunEventsFor(seconds * 1000);
    // Started just before StopRecording, so the stop call itself counts toward the time to the
    // finished file.
    QElapsedTimer sinceStop;
    sinceStop.start();
    bench.session.StopRecording();
    // Up to 120 s in 5 ms event runs; on a timeout the printed result stays -100.
    while (!finished && sinceStop.elapsed() < 120000)
        RunEventsFor(5);
    const double stopToFinished = sinceStop.elapsed() / 1000.0;
    QObject::disconnect(connection);
    // 20000000 bytes/s gives 20, so the figure names start "slow_disk_20mb_".
    const double mbPerSecond = bytesPerSecond / 1e6;
    std::printf("recording %d s of 1280x720 YUY2 with sound onto %.0f MB/s: result %d, %llu frames written, %llu "
                "places marked (%llu lost to the disk); resident memory %.0f MiB before, peak %.0f MiB "
                "(+%.0f MiB); finished %.2f s after the stop\n",
                seconds, mbPerSecond, result, (unsigned long long)written, (unsigned long long)dropped,
                (unsigned long long)lostToDisk, before, peak, peak - before, stopToFinished);
    const QByteArray prefix = "slow_disk_" + QByteArray::number(int(mbPerSecond)) + "mb_";
    Figure((prefix + "peak_mib").constData(), peak);
    Figure((prefix + "stop_to_finished_s").constData(), stopToFinished);
    Figure((prefix + "frames_lost").constData(), double(lostToDisk));
    QFile::remove(path);
}

// How long the last measured action's own call took, and the UI thread's own CPU time within
// its longest block (the rest of a block is the thread waiting: for a lock, or for a core on
// a busy machine).
qint64 lastCallMs = 0;
// Set by LongestUiBlockMs and read by the printing that follows each call.
double lastBusyMs = 0;

double ThreadCpuMs()
{
    timespec now{};
    // CPU time of the calling thread only, in ms; called from the UI thread it measures the UI
    // thread alone.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// The longest time the UI thread went without running its events (a timer asks every 1 ms)
// while `action` ran and until `done` held; `took` gets the time until `done`.
qint64 LongestUiBlockMs(const std::function<void()>& action, const std::function<bool()>& done, int timeoutMs,
                        qint64& took)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    double lastCpu = ThreadCpuMs();
    lastBusyMs = 0;
    // Each call records the gap since the previous one; with the 1 ms timer calling it whenever
    // events run, the longest gap is the longest time events went unserved, and lastBusyMs the
    // thread's CPU within that gap.
    auto note = [&] {
        const qint64 now = clock.elapsed();
        const double cpu = ThreadCpuMs();
        if (now - last > longest) {
            longest = now - last;
            lastBusyMs = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, note);
    tick.start(1);
    // The action runs before the timer can fire, so its whole synchronous time shows as the gap
    // that ends at the note below: a call of 14 ms with 12 ms of CPU gives a block of 14 and busy
    // 12.
    action();
    lastCallMs = clock.elapsed();
    note();
    // Waits up to 5 ms per turn for events; the timeout bounds it when `done` never holds, and
    // `took` then includes the whole timeout.
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    note();
    took = clock.elapsed();
    return longest;
}

// A photo as the window takes it: the file made under its name, the newest frame handed to the
// session, which converts, encodes and writes it off the UI thread.
void MeasurePhotoBlock(Bench& bench)
{
    CaptureSession& session = bench.session;
    QObject scope;
    std::optional<SessionResult> result;
    QString reason;
    // `scope` is the context, so the connection ends when the function returns and the lambda's
    // references never dangle.
    QObject::connect(&session, &CaptureSession::photoTaken, &scope, [&](const PhotoOutcome& photo) {
        result = photo.result;
        reason = photo.reason;
    });
    const QString path = bench.dir.filePath("photo.jpg");
    qint64 took = 0;
    const qint64 photoBlock = LongestUiBlockMs(
        [&] {
            int error = 0;
            // A call that fails at once sets a result, so `done` holds and the wait ends without
            // the 5 s timeout.
            if (session.TakePhoto(QSize(kWidth, kHeight), OwnedFile::CreateNew(path, error), "jpeg") !=
                SessionResult::Ok)
                result = SessionResult::Failed;
        },
        [&] { return result.has_value(); }, 5000, took);
    std::printf("  photo %dx%d                 %6lld ms  (busy %.1f ms, call %lld ms, written after %lld ms, %s)\n",
                kWidth, kHeight, (long long)photoBlock, lastBusyMs, (long long)lastCallMs, (long long)took,
                result == SessionResult::Ok ? qPrintable(QString("%1 KiB").arg(QFileInfo(path).size() / 1024))
                                    : qPrintable("failed: " + reason));
    Figure("ui_block_photo_ms", double(photoBlock));
    Figure("photo_written_ms", double(took));
    QFile::remove(path);
}

void MeasureUiBlocks(Bench& bench, const Options& options)
{
    CaptureSession& session = bench.session;
    std::printf("longest UI-thread block (goal: none over 10 ms); busy: the UI thread's own CPU time in it\n");
    // The preview is stopped first so its start can be timed; 200 ms of events let the stop
    // settle.
    session.StopPreview();
    RunEventsFor(200);
    qint64 took = 0;
    {
        QObject scope;
        bool started = false;
        QObject::connect(&session, &CaptureSession::previewStarted, &scope, [&] { started = true; });
        const qint64 block = LongestUiBlockMs([&] { session.StartPreview(&bench.host); }, [&] { return started; },
                                              5000, took);
        std::printf("  start preview                  %6lld ms  (first frame after %lld ms)\n", (long long)block,
                    (long long)took);
        Figure("ui_block_start_preview_ms", double(block));
    }
    RunEventsFor(kWarmUpMs);
    // What the machine itself does to a 1 ms timer, for scale.
    const qint64 idle = LongestUiBlockMs([] {}, [] { return false; }, 1000, took);
    std::printf("  nothing, for 1 s               %6lld ms  (busy %.1f ms)\n", (long long)idle, lastBusyMs);
    Figure("ui_block_idle_ms", double(idle));
    qint64 longestStart = 0, longestStop = 0;
    // A short, then a long recording, each to its own file; the figures keep the longest start and
    // stop block of the two.
    for (const int seconds : {options.shortStopSeconds, options.longStopSeconds}) {
        QObject scope;
        bool started = false, finished = false;
        quint64 dropped = 0;
        int result = -100;
        QObject::connect(&session, &CaptureSession::recordingStarted, &scope, [&] { started = true; });
        QObject::connect(&session, &CaptureSession::recordingFinished, &scope,
                         [&](const RecordingOutcome& outcome) {
                             finished = true;
                             result = int(outcome.result);
                             dropped = outcome.FramesMissing();
                         });
        const QString path = bench.dir.filePath(QString("ui-%1.avi").arg(seconds));
        const qint64 startBlock = LongestUiBlockMs(
            [&] { bench.StartRecording(path); }, [&] { return started; }, 5000, took);
        std::printf("  start recording                %6lld ms  (busy %.1f ms, call %lld ms, writing after %lld ms)\n",
                    (long long)startBlock, lastBusyMs, (long long)lastCallMs, (long long)took);
        longestStart = std::max(longestStart, startBlock);
        RunEventsFor(seconds * 1000);
        // Measured until recordingFinished, up to 120 s, as the finishing of a long file may take
        // a while.
        const qint64 stopBlock = LongestUiBlockMs([&] { session.StopRecording(); }, [&] { return finished; },
                                                  120000, took);
        std::printf("  stop recording after %3d s     %6lld ms  (busy %.1f ms, call %lld ms, file finished after %lld ms, "
                    "result %d, %llu frames dropped, %.1f MiB)\n",
                    seconds, (long long)stopBlock, lastBusyMs, (long long)lastCallMs, (long long)took, result,
                    (unsigned long long)dropped,
                    QFileInfo(path).size() / 1048576.0);
        longestStop = std::max(longestStop, stopBlock);
        QFile::remove(path);
    }
    Figure("ui_block_start_recording_ms", double(longestStart));
    Figure("ui_block_stop_recording_ms", double(longestStop));
    MeasurePhotoBlock(bench);
}

}  // namespace

int main(int argc, char** argv)
{
    // The synthetic devices only, from this build tree.
    QTemporaryDir setup;
    const QString description = setup.filePath("bench.devices");
    {
        QFile file(description);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(kDevices);
    }
    // Set before QGuiApplication and gst_init so GStreamer reads them when it starts: plugins from
    // the build tree, a registry in the temporary directory, and the system device providers
    // ranked NONE.
    qputenv("GST_PLUGIN_PATH", VISTREL_TESTDEVICES_DIR);
    qputenv("GST_REGISTRY_1_0", QFile::encodeName(setup.filePath("registry.bin")));
    qputenv("GST_PLUGIN_FEATURE_RANK",
            "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,pipewiredeviceprovider:NONE");
    qputenv("VISTREL_SYNTHETIC_DEVICES", QFile::encodeName(description));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    // Installed before Bench::Open enumerates and opens devices.
    InstallMediaBackend(GstreamerMediaBackend());
    const Options options = ParseOptions(app.arguments());

    Bench bench;
    if (!bench.Open())
        return 1;
    // Each "only" mode measures just its own part on the running preview and releases the graph
    // before returning.
    if (options.onlyUiBlocks) {
        MeasureUiBlocks(bench, options);
        bench.session.ReleaseGraph();
        return 0;
    }
    if (options.onlySlowDisk) {
        for (const uint64_t rate : {20000000ull, 10000000ull})
            MeasureSlowDisk(bench, options.slowDiskSeconds, rate);
        bench.session.ReleaseGraph();
        return 0;
    }
    // The session's preview is stopped while a separate pipeline reads the same camera, so the two
    // do not run at once; it is started again after.
    bench.session.StopPreview();
    MeasureCameraAlone(bench, options.previewSeconds);
    if (bench.session.StartPreview(&bench.host) != SessionResult::Ok)
        return 1;
    MeasurePreview(bench, options.previewSeconds);
    MeasureCpu(bench, options.cpuSeconds);
    MeasureRecording(bench, options.recordSeconds);
    MeasureUiBlocks(bench, options);
    // 20 MB/s first, then 10 MB/s, each a new recording onto paced storage.
    for (const uint64_t rate : {20000000ull, 10000000ull})
        MeasureSlowDisk(bench, options.slowDiskSeconds, rate);
    bench.session.ReleaseGraph();
    return 0;
}
