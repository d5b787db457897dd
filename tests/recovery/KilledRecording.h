#pragma once
// Test support: a recording cut short by SIGKILL, written by a separate gst-launch-1.0 with the
// synthetic camera (320x240, 30 fps) and microphone.

#include "tests/common/TestRegistry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

// Lets gst-launch-1.0 find the synthetic devices, with the build tree's registry or, run by
// hand, one of the test's own.
inline void UseSyntheticDevicePlugin(const QTemporaryDir& registryDir)
{
    qputenv("GST_PLUGIN_PATH", qgetenv("VISTREL_BINARY_DIR") + "/capture/testdevices");
    UseTestRegistry(registryDir.filePath("registry.bin"));
}

// Records the synthetic camera (320x240, 30 fps) and microphone into `path` with a separate
// gst-launch-1.0 and kills it `seconds` after the first data reached the disk. Returns how
// long it recorded in seconds, measured from that first data. With `pictureFrames`, the picture
// ends after that many frames and the sound goes on, as when a killed writer's last frames
// never reached the file.
inline double RecordAndKill(const QString& path, double seconds, int pictureFrames = -1)
{
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef VISTREL_ASAN_RUNTIME
    // In a sanitizer build the synthetic devices are instrumented and gst-launch-1.0 is not:
    // the sanitizer's runtime has to be loaded first.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", VISTREL_ASAN_RUNTIME);
    recorder.setProcessEnvironment(environment);
#endif
    recorder.start("gst-launch-1.0",
                   {"-q", "vistreltestcamsrc", "formats=YUY2:320x240@30", "!", "video/x-raw,width=320,height=240",
                    "!", "identity", "eos-after=" + QString::number(pictureFrames), "!", "queue", "!", "avimux",
                    "name=m", "!", "filesink", "location=" + path,
                    "vistreltestmicsrc", "!", "queue", "!", "m.audio_0"});
    if (!recorder.waitForStarted(5000))
        return -1;
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The header alone is a few KiB; the first frame (150 KiB) shows the recording runs.
    while (QFileInfo(path).size() < 100 * 1024 && sinceStart.elapsed() < 10000)
        QThread::msleep(5);
    QElapsedTimer recording;
    recording.start();
    QThread::msleep(int(seconds * 1000));
    ::kill(pid_t(recorder.processId()), SIGKILL);
    const double recorded = recording.elapsed() / 1000.0;
    recorder.waitForFinished(5000);
    return recorded;
}

