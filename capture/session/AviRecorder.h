#pragma once
// Writes one AVI file from buffers handed over by the capture pipeline's taps.
// The writer is its own small pipeline (appsrc -> avimux -> sink) whose output this class
// writes itself to a file descriptor it was given, so a write error ends only the recording
// and never reaches the camera or the preview, and every write's result is known.
//
// Frames keep their place in time: the file runs at a constant rate, and every place from the
// first frame to the stop holds either its frame or, for a frame that never reached the file
// (the disk could not keep up, the camera skipped one), an empty chunk, which players show as
// the previous frame. Sound starts at the first frame, never runs ahead of the places already
// given to the picture, and ends with the last one, so picture and sound stay in step and have
// the same length however slow the disk.
//
// The muxer's output goes to a BatchedFileWriter: on storage that charges for every write the
// many small pieces (sound blocks, chunk headers, index) go out together in large writes.
//
// Raw pictures are stored with their rows packed tightly, whatever the padding in memory: that
// is the layout every player reads. Formats the muxer does not take are converted to I420.
//
// Nothing here waits: the writer's progress comes back through the callbacks, called on the
// writer's streaming thread.

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "capture/core/GstOwned.h"
#include "capture/core/OwnedFile.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BatchedFileWriter;
class SoundPlacement;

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
        double queuedSeconds = 2.0;    // frames waiting for the disk beyond this are lost (their places marked)
    };
    static void SetTuning(const Tuning& tuning);

    AviRecorder();
    ~AviRecorder();
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Starts the writer on `file` (new and empty, open for reading and writing), which it owns
    // from here: kept once its first frame reached the disk, removed otherwise.
    // `videoCaps` are the camera's negotiated caps, `audioCaps` PCM caps of the sound source or
    // nullptr for a silent file. Buffers captured before `startTime` are not recorded.
    // False (with `reason`) when the writer cannot run.
    bool Start(OwnedFile file, GstCaps* videoCaps, GstCaps* audioCaps, GstClockTime startTime, Callbacks callbacks,
               QString& reason);

    // Streaming threads: a camera frame / a block of sound, capture time in running time.
    void PushVideo(GstBuffer* buffer);
    void PushAudio(GstBuffer* buffer);

    // Ends the picture at `stopTime`: the places up to it are filled (with frames, or marked
    // where none came) once the first frame captured at or after it arrives; at least one
    // frame is written. The sound ends with the picture. Returns at once.
    void RequestStop(GstClockTime stopTime);
    // Ends both streams now (a device went away, the stop took too long); after a stop request
    // the places up to the stop are marked.
    void CloseStreams();
    // The sound source is gone: the picture goes on, with silence from here to its end.
    void EndSound();

    // Blocks until the writer finished, at most `timeout`; true when it did. Only for exit.
    bool WaitFinished(std::chrono::milliseconds timeout);
    // Stops the writer's pipeline and closes the file; call after `finished` (or to abandon).
    void Teardown();

    // Real frames in the file.
    uint64_t framesWritten() const { return videoFrames.load(); }
    // Places in the file marked empty: every frame lost, before the writer or at it.
    uint64_t framesDropped() const { return videoMarks.load(); }
    // Of those, frames lost because the writer was too far behind (the disk was slow).
    uint64_t framesLostToDisk() const { return videoDropped.load(); }
    // Sound the microphone did not deliver once it had started, filled with silence.
    std::chrono::milliseconds soundMissing() const
    {
        return std::chrono::milliseconds(audioRate > 0 ? soundMissingSamples.load() * 1000 / uint64_t(audioRate) : 0);
    }
    const QString& path() const { return filePath; }   // stays after the file is closed

private:
    static GstPadProbeReturn OnMuxerOutput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    // Start's parts: the formats of the file (`writerCaps` becomes what the file stores, `num`/`den`
    // its frame rate) and the writer's pipeline, playing.
    bool TakeFormats(OwnedCaps& writerCaps, GstCaps* audioCaps, int& num, int& den, QString& reason);
    bool RunPipeline(GstCaps* writerCaps, GstCaps* audioCaps, QString& reason);
    void WriteToFile(GstBuffer* buffer);           // muxer's streaming thread
    void OnWritten(off_t end);                     // file writer's thread
    void OnWriteFailed(int errorNumber);           // file writer's thread
    void Pace(uint64_t bytes);                     // file writer's thread
    void SealWhatReachedTheDisk();                 // muxer's streaming thread, after a failed write
    void Finish(const Outcome& outcome);
    // With `lock` held: a frame's place in the file; none when the picture is ahead of its time
    // and the frame is left out.
    std::optional<uint64_t> PlaceOf(GstClockTime pts);
    void PushToMuxer(GstBuffer* frame);   // with `lock` held
    void WriteFrame(GstBuffer* frame);    // with `lock` held: takes `frame` into the next place
    // With `lock` held: the frames held after a late one go in as far as the later ones tell
    // where; all of them with `noneFollow` (no more frames come before the stop or a mark).
    void PlaceHeldFrames(bool noneFollow);
    uint64_t PlaceByTime(GstClockTime pts) const;   // with `lock` held: the place its capture time gives
    bool DiskIsBehind() const;                       // with `lock` held: a frame now would wait too long
    void MarkUntil(uint64_t slot);         // with `lock` held: empty places up to `slot` (exclusive)
    uint64_t StopSlot() const;             // with `lock` held: the first place at or after the stop
    void CloseVideo();                     // with `lock` held
    void CloseAudio();                     // with `lock` held
    void PushPendingAudio();               // with `lock` held
    guint64 PictureSamples() const;        // with `lock` held: the samples as long as the places filled
    void PushSoundBlock(GstBuffer* block, guint64 samples);  // with `lock` held; takes `block`
    // With `lock` held: silence up to `untilSample`; `gap`: it stands for sound the microphone
    // did not deliver (not the time before it started).
    void PushSilence(guint64 untilSample, bool gap);
    void FillSoundBehindPicture();                           // with `lock` held
    void PushRepeated(GstBuffer* block, guint64 samples);    // with `lock` held: its first sample again
    // A new block of `samples` whose bytes `fill` writes; nullptr when there is no memory.
    GstBuffer* NewSoundBlock(guint64 samples, const std::function<void(guint8*, gsize)>& fill) const;
    GstBuffer* Converted(GstBuffer* buffer);

    QString filePath;
    OwnedFile output;
    GstElement* pipeline = nullptr;
    GstElement* videoSource = nullptr;
    GstElement* audioSource = nullptr;
    Callbacks callbacks;
    bool rawVideo = false;
    GstVideoConverter* converter = nullptr;   // for raw formats the muxer does not take
    GstVideoInfo cameraInfo{};
    GstVideoInfo writerInfo{};                // what the file stores: rows packed tightly
    GstAudioInfo audioInfo{};

    std::unique_ptr<BatchedFileWriter> file;
    // Muxer's streaming thread only.
    int muxerBuffers = 0;
    off_t muxerPosition = 0;
    // File writer's thread only.
    uint64_t bytesWritten = 0;
    std::chrono::steady_clock::time_point writeStart{};
    Outcome failure;        // why writing failed; set before writeFailed
    std::atomic<off_t> failedFileEnd{0};   // where the file ends after the failed write

    std::mutex lock;
    std::condition_variable finishedChanged;
    bool done = false;
    GstClockTime requestedStart = 0;
    GstClockTime firstVideoTime = GST_CLOCK_TIME_NONE;  // capture time of the first frame written
    GstClockTime stopRequest = GST_CLOCK_TIME_NONE;
    GstClockTime frameDuration = GST_SECOND / 30;
    uint64_t nextSlot = 0;            // the file position (in frames) of the next frame
    int earlyFrames = 0;              // frames in a row that came early for their places
    struct HeldFrame {
        OwnedBuffer frame;
        GstClockTime pts;             // capture time
    };
    std::deque<HeldFrame> heldFrames;  // a frame a whole frame late and the ones after it
    uint64_t maxQueuedBytes = 0;      // what may wait for the disk, at the camera's rate
    double waitingSeconds = 2.0;      // how long what waits may take the disk to write
    bool videoClosed = false;
    bool audioClosed = false;
    bool soundEnded = false;          // no more sound comes: silence follows the picture
    bool startAnnounced = false;
    off_t firstFrameEnd = -1;         // the file is started once written up to here
    int audioRate = 0;
    int audioFrameBytes = 0;
    guint64 audioSamplesWritten = 0;  // samples given to the muxer, counted from the first frame
    std::atomic<uint64_t> silenceBlocks{0};  // blocks of silence standing in for sound that did not come
    std::atomic<uint64_t> soundMissingSamples{0};  // of that, after the microphone had started
    std::unique_ptr<SoundPlacement> soundPlacement;  // with a sound stream
    std::deque<GstBuffer*> pendingAudio;

    std::atomic<bool> writeFailed{false};
    std::atomic<uint64_t> videoFrames{0};
    std::atomic<uint64_t> videoDropped{0};
    std::atomic<uint64_t> videoMarks{0};
    std::atomic<uint64_t> videoSkipped{0};   // frames left out as the picture ran ahead of its time
};
