// Test helper program: records one file with the synthetic camera and microphone and prints
// what the session reported. Run by the slow-storage tests under strace, which delays every
// write to that one file, so the disk is slow for real and nothing else in the test is.
//
//   session_record_once DEVICES_FILE OUTPUT_FILE CAMERA_CAPS SECONDS
// Prints one line: "result=R written=W dropped=D recorded=SECONDS" (the recording's length on
// the pipeline clock, from the start asked for to the stop; SECONDS is counted from the moment
// the session reports the file started) and exits 0 once the file is finished.

#include "CaptureSession.h"
#include "PreviewHost.h"
#include "tests/common/SyntheticDevices.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdio>

using namespace sessiontest;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DEVICES_FILE OUTPUT_FILE CAMERA_CAPS SECONDS\n", argv[0]);
        return 2;
    }
    const QString registry = QString::fromLocal8Bit(argv[2]) + ".registry";
    UseSyntheticDevicesOnly(QString::fromLocal8Bit(argv[1]), registry);
    const auto cameras = ListDevices("Video/Source");
    const auto microphones = ListDevices("Audio/Source");
    if (cameras.empty() || microphones.empty()) {
        std::fprintf(stderr, "synthetic devices not found\n");
        return 3;
    }
    CaptureSession session;
    PreviewHost host;
    CaptureDevice camera;
    camera.filter = cameras[0];
    camera.appliedCaps = SharedCaps::Parse(QString::fromLocal8Bit(argv[3]));
    session.ResizeVideoWindow(320, 180);
    QSignalSpy preview(&session, &CaptureSession::previewStarted);
    QSignalSpy started(&session, &CaptureSession::recordingStarted);
    QSignalSpy finished(&session, &CaptureSession::recordingFinished);
    if (session.BuildGraph(&camera) != SessionResult::Ok || session.StartPreview(&host) != SessionResult::Ok
        || !WaitUntil([&] { return !preview.isEmpty(); }, 10000)
        || preview[0][0].value<PreviewOutcome>().result != SessionResult::Ok) {
        std::fprintf(stderr, "no preview\n");
        return 4;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    // The recording's length as the user sees it: from the start asked for to the stop.
    const int64_t startTime = session.RunningTime();
    int error = 0;
    OwnedFile file = OwnedFile::CreateNew(path, error);
    if (!file.valid() || session.StartRecording(std::move(file), microphones[0]) != SessionResult::Ok
        || !WaitUntil([&] { return !started.isEmpty(); }, 10000)
        || started[0][0].value<RecordingStartOutcome>().result != SessionResult::Ok) {
        std::fprintf(stderr, "the recording did not start: %s\n", qPrintable(session.LastError()));
        return 5;
    }
    RunEventsFor(int(QString::fromLocal8Bit(argv[4]).toDouble() * 1000));
    const int64_t stopTime = session.RunningTime();
    if (session.StopRecording() != SessionResult::Ok || !WaitUntil([&] { return !finished.isEmpty(); }, 120000)) {
        std::fprintf(stderr, "the file was not finished\n");
        return 6;
    }
    const RecordingOutcome f = finished[0][0].value<RecordingOutcome>();
    std::printf("result=%d written=%llu dropped=%llu recorded=%.3f\n", int(f.result),
                static_cast<unsigned long long>(f.framesWritten), static_cast<unsigned long long>(f.FramesMissing()),
                double(stopTime - startTime) / 1e9);
    session.ReleaseGraph();
    return 0;
}
