#pragma once
// Writes one AVI file from buffers handed over by the capture pipeline's tap and the sound
// source. The writer is its own small pipeline (appsrc -> avimux -> sink) whose output this
// class writes itself to the file it owns, so a write error ends only the recording and never
// reaches the camera or the preview, and every write's result is known.
//
// Where each frame and block of sound goes is the RecordingTimeline's; how a frame is stored
// is the RecordedPicture's (made ready on the streaming thread, outside any lock). What waits
// for the disk (placed frames not yet muxed, bytes not yet written) is held to two seconds of
// the disk's own pace: a frame that would wait longer is the one place a frame is left out,
// its place marked and counted as lost to the disk.
//
// The muxer's output goes to a BatchedFileWriter: on storage that charges for every write the
// many small pieces (sound blocks, chunk headers, index) go out together in large writes.
//
// Nothing here waits: the writer's progress comes back through the callbacks, called on the
// writer's streaming thread.

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "capture/core/GstOwned.h"
#include "capture/core/OwnedFile.h"
#include "RecordedPicture.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class BatchedFileWriter;
class RecordingTimeline;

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
    AviRecorder();
    ~AviRecorder();
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Starts the writer on `file` (new and empty, open for reading and writing), which it owns
    // from here: kept once its first frame reached the disk, removed otherwise.
    // `videoCaps` are the camera's negotiated caps, `audioCaps` PCM caps of the sound source or
    // nullptr for a silent file. Buffers captured before `startTime` are not recorded.
    // Writing, or why the writer cannot run.
    WriterStartOutcome Start(OwnedFile file, GstCaps* videoCaps, GstCaps* audioCaps, GstClockTime startTime,
                             Callbacks callbacks);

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
    uint64_t framesWritten() const;
    // Places in the file marked empty: every frame lost, before the writer or at it.
    uint64_t framesDropped() const;
    // Of those, frames lost because the writer was too far behind (the disk was slow).
    uint64_t framesLostToDisk() const;
    // Sound the microphone did not deliver once it had started, filled with silence.
    std::chrono::milliseconds soundMissing() const;
    const QString& path() const { return filePath; }   // stays after the file is closed

private:
    static GstPadProbeReturn OnMuxerOutput(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    // Start's parts: the sound's format, the timeline and the file writer, and the writer's
    // pipeline, playing.
    WriterStartOutcome TakeSoundFormat(GstCaps* audioCaps);
    void MakeTimeline(GstClockTime startTime);
    void MakeFileWriter();
    WriterStartOutcome RunPipeline(GstCaps* audioCaps);
    bool DiskIsBehind() const;                     // under the timeline's lock
    void WriteToFile(GstBuffer* buffer);           // muxer's streaming thread
    void OnWritten(off_t end);                     // file writer's thread
    void OnWriteFailed(int errorNumber);           // file writer's thread
    void SealWhatReachedTheDisk();                 // muxer's streaming thread, after a failed write
    void Finish(const Outcome& outcome);

    QString filePath;
    OwnedFile output;
    OwnedElement pipeline;
    OwnedElement videoSource;
    OwnedElement audioSource;
    Callbacks callbacks;
    RecordedPicture picture;
    GstAudioInfo audioInfo{};
    bool withSound = false;
    std::unique_ptr<RecordingTimeline> timeline;   // from a successful start
    std::unique_ptr<BatchedFileWriter> file;
    uint64_t maxQueuedBytes = 0;      // what may wait for the disk, at the camera's rate

    // Muxer's streaming thread only.
    int muxerBuffers = 0;
    off_t muxerPosition = 0;
    Outcome failure;                       // why writing failed; set before writeFailed
    std::atomic<off_t> failedFileEnd{0};   // where the file ends after the failed write

    std::mutex lock;                  // guards what follows
    std::condition_variable finishedChanged;
    bool done = false;
    bool startAnnounced = false;      // the first frame is on disk: the file is kept
    off_t firstFrameEnd = -1;         // the file is started once written up to here

    std::atomic<bool> writeFailed{false};
    // What a failed write left on disk, once the file was sealed: these are its counts then.
    std::atomic<bool> sealed{false};
    std::atomic<uint64_t> sealedFrames{0};
    std::atomic<uint64_t> sealedMarks{0};
};
