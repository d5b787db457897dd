#pragma once
// Writes one AVI file from buffers handed over by the capture pipeline's taps.
// The writer is its own small pipeline (appsrc -> avimux -> sink) whose output this class
// writes itself to a file descriptor it was given, so a write error ends only the recording
// and never reaches the camera or the preview, and every write's result is known.
//
// Frames keep their place in time: the file runs at a constant rate, and a frame that never
// reached the file (the disk could not keep up, the camera skipped one) is marked by an empty
// chunk, which players show as the previous frame. Sound starts at the first frame and ends
// with the last one, so picture and sound stay in step and have the same length.
//
// Nothing here waits: the writer's progress comes back through the callbacks, called on the
// writer's streaming thread.

#include <gst/gst.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class AviRecorder {
public:
    struct Outcome {
        bool complete = false;   // header and index written
        int errorNumber = 0;     // errno of the failed write, 0 when none
        QString reason;          // why the file is not complete
    };
    struct Callbacks {
        std::function<void()> started;                  // the first frame is in the file
        std::function<void(const Outcome&)> finished;   // exactly once: done or failed
    };
    // How the writer treats the disk; tests slow it down to show what a slow disk does.
    struct Tuning {
        uint64_t bytesPerSecond = 0;   // 0: as fast as the disk takes it
        double queuedSeconds = 2.0;    // frames waiting for the disk beyond this are dropped
    };
    static void SetTuning(const Tuning& tuning);

    AviRecorder() = default;
    ~AviRecorder();
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Starts the writer on `fd` (a new empty file opened for writing; the recorder closes it).
    // `videoCaps` are the camera's negotiated caps, `audioCaps` PCM caps of the sound source or
    // nullptr for a silent file. Buffers captured before `startTime` are not recorded.
    // False (with `reason`) when the writer cannot run; the caller removes the file then.
    bool Start(int fd, const QString& path, GstCaps* videoCaps, GstCaps* audioCaps, GstClockTime startTime,
               Callbacks callbacks, QString& reason);

    // Streaming threads: a camera frame / a block of sound, capture time in running time.
    void PushVideo(GstBuffer* buffer);
    void PushAudio(GstBuffer* buffer);

    // Ends the picture with the first frame captured at or after `stopTime` (at least one
    // frame is written) and the sound with the picture. Returns at once.
    void RequestStop(GstClockTime stopTime);
    // Ends both streams now with what was written (a device went away, the stop took too long).
    void CloseStreams();

    // Blocks until the writer finished, at most `timeout`; true when it did. Only for exit.
    bool WaitFinished(std::chrono::milliseconds timeout);
    // Stops the writer's pipeline and closes the file; call after `finished` (or to abandon).
    void Teardown();

    uint64_t framesWritten() const { return videoFrames.load(); }
    uint64_t framesDropped() const { return videoDropped.load(); }
    uint64_t framesMarkedMissing() const { return videoMarks.load(); }
    const QString& path() const { return filePath; }

private:
    static GstPadProbeReturn OnMuxerOutput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void WriteToFile(GstBuffer* buffer);
    // After a failed write: writes `buffer` only where it overwrites what is already on disk.
    void RewriteInPlace(GstBuffer* buffer);
    void Finish(const Outcome& outcome);
    void PushToMuxer(GstBuffer* frame);   // with `lock` held
    void CloseVideo();                     // with `lock` held
    void CloseAudio();                     // with `lock` held
    void PushPendingAudio();               // with `lock` held
    void PushSoundBlock(GstBuffer* block, guint64 samples);  // with `lock` held; takes `block`
    void PushSilence(guint64 untilSample);                   // with `lock` held
    GstBuffer* Converted(GstBuffer* buffer);

    QString filePath;
    int fd = -1;
    GstElement* pipeline = nullptr;
    GstElement* videoSource = nullptr;
    GstElement* audioSource = nullptr;
    Callbacks callbacks;
    GstVideoConverter* converter = nullptr;   // for raw formats the muxer does not take
    GstVideoInfo cameraInfo{};
    GstVideoInfo writerInfo{};

    // Writer's streaming thread only.
    off_t writePosition = 0;
    uint64_t bytesWritten = 0;
    int buffersWritten = 0;
    std::chrono::steady_clock::time_point writeStart{};
    off_t salvageEnd = 0;   // after a failed write: the file's length, which is never exceeded
    Outcome failure;        // why writing failed

    std::mutex lock;
    std::condition_variable finishedChanged;
    bool done = false;
    GstClockTime requestedStart = 0;
    GstClockTime firstVideoTime = GST_CLOCK_TIME_NONE;  // capture time of the first frame written
    GstClockTime stopRequest = GST_CLOCK_TIME_NONE;
    GstClockTime audioStop = GST_CLOCK_TIME_NONE;       // where the sound is cut
    GstClockTime frameDuration = GST_SECOND / 30;
    uint64_t nextSlot = 0;            // the file position (in frames) of the next frame
    uint64_t maxQueuedBytes = 0;
    bool videoClosed = false;
    bool audioClosed = false;
    bool startAnnounced = false;
    GstAudioInfo audioInfo{};
    int audioRate = 0;
    int audioFrameBytes = 0;
    guint64 audioSamplesWritten = 0;  // samples in the file, counted from the first frame
    std::atomic<uint64_t> silenceBlocks{0};  // blocks of silence standing in for sound that did not come
    std::deque<GstBuffer*> pendingAudio;

    std::atomic<bool> writeFailed{false};
    std::atomic<uint64_t> videoFrames{0};
    std::atomic<uint64_t> videoDropped{0};
    std::atomic<uint64_t> videoMarks{0};
};
