#pragma once
// The camera's pipeline: its source feeds a tee with a preview branch (scaled to the preview
// size, delivered to the PreviewHost) and a tap that keeps the newest full-size frame for
// photos and hands every frame to a consumer (the recordings). It runs from Start to Stop;
// recordings come and go beside it without touching it.
//
// Threads: construction, Start, Stop, SetHost, SetPreviewSize and the queries are made on the
// UI thread. The preview and tap callbacks run on the camera's streaming thread and touch only
// what `lock` guards and the atomics; the events given to the constructor are called there
// (and on the bus's posting thread) and must only queue work to the UI thread.

#include "SessionResult.h"

#include "capture/core/CaptureTypes.h"
#include "capture/core/GstOwned.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class PreviewHost;

class CameraPipeline {
public:
    struct Events {
        std::function<void(int generation)> firstFrame;                           // streaming thread
        std::function<void(int generation, const QString& reason)> streamError;  // any thread
        std::function<void(GstBuffer* frame)> frame;   // streaming thread: every frame at the tap
    };
    explicit CameraPipeline(Events events);
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline&) = delete;
    CameraPipeline& operator=(const CameraPipeline&) = delete;

    // False when GStreamer made no pipeline (nothing else works then).
    bool Valid() const { return pipeline != nullptr; }

    // Builds the branches behind `source` (floating, always taken) for the camera format
    // `appliedCaps` (empty: the camera chooses) and sets the pipeline playing. Ok, or a failure
    // with `reason` (nothing of the branches is left then).
    SessionResult Start(GstElement* source, const SharedCaps& appliedCaps, PreviewHost* host, QString& reason);
    // Stops the camera and takes its branches out. Quick.
    void Stop();
    bool Running() const { return cameraBin != nullptr; }

    void SetHost(PreviewHost* host);
    void SetPreviewSize(QSize size);

    // A new run: errors and news of older runs are told apart by it.
    int NextGeneration() { return ++generation; }
    int Generation() const { return generation.load(); }

    GstElement* Pipeline() const { return pipeline.get(); }
    int64_t RunningTime() const;
    // Frames delivered since the pipeline was made.
    uint64_t FramesCaptured() const { return framesCaptured.load(); }
    bool FirstFrameSeen() const { return firstFrameSeen.load(); }
    // The newest full-size frame, or null.
    OwnedSample LatestSample();
    // The caps negotiated at the tap, or null before the first frame.
    OwnedCaps FrameCaps() const;

private:
    static GstFlowReturn OnPreviewSample(GstAppSink* sink, gpointer self);
    static GstFlowReturn OnTapSample(GstAppSink* sink, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer self);
    OwnedElement BuildBranches(GstElement* source, const SharedCaps& appliedCaps, QString& reason);
    void ForgetBranches();

    Events events;
    OwnedElement pipeline;
    // The branches in the pipeline while running, and the parts of them used from here.
    OwnedElement cameraBin;
    OwnedElement previewCaps;
    OwnedElement previewDecoder;         // only for a compressed camera format
    OwnedElement tapSink;
    QSize previewSize{640, 480};

    std::mutex lock;                     // guards the fields below across threads
    PreviewHost* deliveryHost = nullptr;
    OwnedSample latestSample;
    QString lastStreamError;             // the newest error, for a start that fails at once

    std::atomic<int> generation{0};
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<uint64_t> framesCaptured{0};
};
