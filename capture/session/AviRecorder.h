#pragma once
// Writes one AVI file from buffers handed over by the capture pipeline's taps.
// The writer runs as its own small pipeline (appsrc -> avimux -> filesink), so a write
// error ends only the recording and never reaches the camera or the preview.
// Both streams are cut to start at the first recorded video frame and to end with the
// last one, so sound and picture start together and have the same length.

#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class AviRecorder {
public:
    // Called on the writer's streaming thread when the file cannot be written any more.
    using FailureHandler = std::function<void(const QString& reason)>;

    AviRecorder() = default;
    ~AviRecorder();
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Creates the file and starts the writer. `videoCaps` are the camera's negotiated caps,
    // `audioCaps` the 16-bit PCM caps of the sound source or nullptr for a silent recording.
    // Buffers with a capture time before `startTime` are not recorded. False when the file
    // cannot be created or the writer does not start; nothing is left behind then.
    bool Start(const QString& path, GstCaps* videoCaps, GstCaps* audioCaps, GstClockTime startTime,
               FailureHandler onFailure);

    // Streaming threads: a camera frame / a block of sound, capture time in pipeline running time.
    void PushVideo(GstBuffer* buffer);
    void PushAudio(GstBuffer* buffer);

    // Ends the recording at `stopTime`: waits (bounded) for the frames and sound captured before
    // it, closes both streams, waits for the file to be completed and stops the writer.
    // `sourcesAlive` false skips the wait for late buffers (a device has gone away).
    // True when the file was completed with its index.
    bool Finish(GstClockTime stopTime, bool sourcesAlive);

    bool failed() const { return writeFailed.load(); }
    uint64_t framesWritten() const { return videoFrames.load(); }
    uint64_t framesDropped() const { return videoDropped.load(); }
    const QString& path() const { return filePath; }

private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void PushPendingAudio();  // with `lock` held
    void Teardown();

    QString filePath;
    GstElement* pipeline = nullptr;
    GstElement* videoSource = nullptr;
    GstElement* audioSource = nullptr;
    FailureHandler failureHandler;

    std::mutex lock;
    std::condition_variable progress;
    GstClockTime requestedStart = 0;
    GstClockTime firstVideoTime = GST_CLOCK_TIME_NONE;  // capture time of the first frame written
    GstClockTime stopRequest = GST_CLOCK_TIME_NONE;
    GstClockTime videoEnd = GST_CLOCK_TIME_NONE;        // end of the last frame written
    GstClockTime audioStop = GST_CLOCK_TIME_NONE;       // where the sound is cut
    GstClockTime frameDuration = GST_SECOND / 30;
    bool videoPastStop = false;
    bool audioPastStop = false;
    bool closing = false;
    int audioRate = 0;
    int audioFrameBytes = 0;
    std::deque<GstBuffer*> pendingAudio;

    std::atomic<bool> writeFailed{false};
    std::atomic<uint64_t> videoFrames{0};
    std::atomic<uint64_t> videoDropped{0};
};
