#pragma once
// What one recording receives from the streaming threads: camera frames and blocks of sound,
// handed to its writer. Until the writer exists (it waits for the negotiated formats, the
// sound's first block among them) the frames and blocks captured since the press are kept
// here, so the file starts at the press; camera frames are copied, so a camera's small pool
// of buffers is never held up, and what is kept is bounded.
//
// Threads: PushVideo and PushAudio on streaming threads; Attach and Close on the UI thread.
// Everything is guarded by one lock; the order of the frames is kept across the attach.

#include "capture/core/GstOwned.h"

#include <gst/gst.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class AviRecorder;

class RecordingFeed {
public:
    // `wanted` is called (streaming thread) with the first buffer after Want(): the writer's
    // formats may be known now.
    explicit RecordingFeed(GstClockTime startTime, std::function<void()> wanted);
    ~RecordingFeed();
    RecordingFeed(const RecordingFeed&) = delete;
    RecordingFeed& operator=(const RecordingFeed&) = delete;

    void PushVideo(GstBuffer* frame);
    void PushAudio(GstBuffer* block);
    // The next buffer calls `wanted`.
    void Want() { wantNews = true; }

    // Hands what was kept to `writer`, then every further buffer.
    void Attach(const std::shared_ptr<AviRecorder>& writer);
    // Nothing more reaches a writer; what was kept is let go.
    void Close();

    // Bytes of picture a starting recording keeps at most (the writer normally exists within
    // a tenth of a second).
    static constexpr size_t kMaxKeptBytes = 96u << 20;

private:
    // To the writer, or kept until there is one (a frame as a copy, sound by reference).
    void Push(GstBuffer* buffer, bool video);
    void Keep(std::deque<OwnedBuffer>& kept, GstBuffer* buffer, bool copy);
    void Release();
    void Tell();

    const GstClockTime startTime;
    std::function<void()> wanted;
    std::atomic<bool> wantNews{false};
    std::mutex lock;
    std::shared_ptr<AviRecorder> writer;
    bool closed = false;
    std::deque<OwnedBuffer> keptVideo;
    std::deque<OwnedBuffer> keptAudio;
    size_t keptBytes = 0;
};
