#include "RecordingFeed.h"

#include "AviRecorder.h"

#include <utility>

RecordingFeed::RecordingFeed(GstClockTime start, std::function<void()> onWanted)
    : startTime(start), wanted(std::move(onWanted))
{
}

RecordingFeed::~RecordingFeed()
{
    Release();
}

void RecordingFeed::Tell()
{
    if (wantNews.exchange(false) && wanted)
        wanted();
}

void RecordingFeed::Keep(std::deque<OwnedBuffer>& kept, GstBuffer* buffer, bool copy)
{
    // Older than the press: the writer would not take it anyway.
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_PTS(buffer) < startTime)
        return;
    const size_t bytes = gst_buffer_get_size(buffer);
    if (keptBytes + bytes > kMaxKeptBytes)
        return;   // the places of what is left out are marked by the writer
    keptBytes += bytes;
    kept.emplace_back(copy ? gst_buffer_copy_deep(buffer) : gst_buffer_ref(buffer));
}

void RecordingFeed::Push(GstBuffer* buffer, bool video)
{
    {
        std::unique_lock guard(lock);
        if (writer) {
            std::shared_ptr<AviRecorder> target = writer;
            guard.unlock();
            if (video)
                target->PushVideo(buffer);
            else
                target->PushAudio(buffer);
        } else if (!closed) {
            // A frame is copied: the camera's buffer goes back to its pool at once.
            Keep(video ? keptVideo : keptAudio, buffer, video);
        }
    }
    Tell();
}

void RecordingFeed::PushVideo(GstBuffer* frame)
{
    Push(frame, true);
}

void RecordingFeed::PushAudio(GstBuffer* block)
{
    Push(block, false);
}

void RecordingFeed::Attach(const std::shared_ptr<AviRecorder>& target)
{
    std::lock_guard guard(lock);
    if (closed)
        return;
    // Under the lock: a buffer arriving meanwhile waits, and follows the kept ones.
    for (const OwnedBuffer& frame : keptVideo)
        target->PushVideo(frame.get());
    for (const OwnedBuffer& block : keptAudio)
        target->PushAudio(block.get());
    writer = target;
    Release();
}

void RecordingFeed::Close()
{
    std::lock_guard guard(lock);
    closed = true;
    writer.reset();
    Release();
}

void RecordingFeed::Release()
{
    keptVideo.clear();
    keptAudio.clear();
    keptBytes = 0;
}
