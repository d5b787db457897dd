#pragma once
// The sound source of one recording, in a pipeline of its own: taking it out frees it at once
// and leaves the camera's pipeline untouched. It runs on the camera pipeline's clock and base
// time, so the capture times of sound and picture are comparable. Its sound comes as 16-bit
// PCM, what every AVI player takes.
//
// Threads: Start, the destructor and the queries are made on the UI thread. `block` is called
// on the sound's streaming thread with every block of sound; `error` on the posting thread of
// the bus, and must only queue work to the UI thread.

#include "capture/core/CaptureTypes.h"
#include "capture/core/GstOwned.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SoundCapture {
public:
    struct Events {
        std::function<void(GstBuffer* block)> block;
        std::function<void(const QString& reason)> error;
    };
    explicit SoundCapture(Events events);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // How a start went; the reason says it for people and the log.
    struct StartOutcome {
        enum class Result {
            Running,
            NoCameraClock,      // the camera's pipeline is not running
            NoSourceElement,    // the device gave nothing to read it with
            NoBranch,           // the sound's conversion could not be built
            DidNotStart,        // the source refused to run (busy, gone)
        };
        Result result = Result::Running;
        QString reason;
        bool Running() const { return result == Result::Running; }
    };
    // Starts `source`'s sound on the clock of `cameraPipeline`.
    StartOutcome Start(const MediaFilter& source, GstElement* cameraPipeline);
    // The negotiated PCM caps, or null before the first block.
    OwnedCaps Caps() const;
    // Blocks delivered since the start.
    uint64_t Blocks() const { return blocks.load(); }

private:
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer self);

    Events events;
    OwnedElement pipeline;
    OwnedElement sink;
    std::atomic<uint64_t> blocks{0};
};
