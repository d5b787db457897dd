#include "BatchedFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

BatchedFileWriter::BatchedFileWriter(int fileDescriptor, size_t maxPendingBytes, Hooks writerHooks)
    : fd(fileDescriptor), maxPending(std::max<size_t>(maxPendingBytes, 1)), hooks(std::move(writerHooks)),
      thread([this] { Loop(); })
{
}

BatchedFileWriter::~BatchedFileWriter()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void BatchedFileWriter::SeekTo(off_t position)
{
    nextPosition = position;
}

bool BatchedFileWriter::Append(const void* data, size_t size)
{
    if (size == 0)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return pendingBytes < maxPending || failure != 0; });
    const bool ok = failure == 0;
    // Joined to the run before when it continues it: one write for both.
    if (pending.empty() || pending.back().position + off_t(pending.back().bytes.size()) != nextPosition)
        pending.push_back(Run{nextPosition, {}});
    pending.back().bytes.insert(pending.back().bytes.end(), bytes, bytes + size);
    pendingBytes += size;
    nextPosition += off_t(size);
    guard.unlock();
    changed.notify_all();
    return ok;
}

int BatchedFileWriter::Drain()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return pending.empty() && !writing; });
    return failure;
}

size_t BatchedFileWriter::WaitingBytes()
{
    std::lock_guard guard(lock);
    return pendingBytes + writingBytes;
}

uint64_t BatchedFileWriter::BytesPerSecond()
{
    // Before any pace is known, a first write under way for a while bounds it already: a slow
    // disk is known before its first large write ends. Once known, a single slow write (the
    // system flushing its cache) does not change it: what waits rides over such a moment.
    constexpr double kTellingSeconds = 0.25;
    const uint64_t measured = measuredRate.load();
    if (measured > 0)
        return measured;
    std::lock_guard guard(lock);
    if (!writing)
        return 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - writeBegan).count();
    return seconds < kTellingSeconds ? 0 : uint64_t(double(writingBytes) / seconds);
}

void BatchedFileWriter::Measure(size_t bytes, std::chrono::steady_clock::duration took)
{
    // The last five seconds of work: long enough to ride over a slow write or two, short
    // enough to follow a disk that slows down for good.
    constexpr double kWindowSeconds = 5.0;
    constexpr double kKnownAfterSeconds = 0.25;
    const double seconds = std::chrono::duration<double>(took).count();
    recentWrites.emplace_back(bytes, seconds);
    recentBytes += bytes;
    recentSeconds += seconds;
    while (recentWrites.size() > 1 && recentSeconds - recentWrites.front().second >= kWindowSeconds) {
        recentBytes -= recentWrites.front().first;
        recentSeconds -= recentWrites.front().second;
        recentWrites.pop_front();
    }
    if (recentSeconds >= kKnownAfterSeconds)
        measuredRate = uint64_t(double(recentBytes) / recentSeconds);
}

int BatchedFileWriter::WriteRun(const Run& run, size_t& done)
{
    done = 0;
    while (done < run.bytes.size()) {
        const ssize_t written = pwrite(fd, run.bytes.data() + done, run.bytes.size() - done, run.position + off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        done += size_t(written);
    }
    return 0;
}

void BatchedFileWriter::Loop()
{
    std::unique_lock guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return !pending.empty() || stopping; });
        if (pending.empty())
            return;
        // Everything that came while the last write ran goes out now.
        std::deque<Run> batch;
        batch.swap(pending);
        const size_t batchBytes = std::exchange(pendingBytes, 0);
        writingBytes = batchBytes;
        writeBegan = std::chrono::steady_clock::now();
        writing = true;
        guard.unlock();
        changed.notify_all();  // room for the producer while these bytes go out

        int error = 0;
        for (const Run& run : batch) {
            if (salvageEnd >= 0) {
                // After a failure: only what overwrites bytes already on disk.
                size_t done = 0;
                if (run.position + off_t(run.bytes.size()) <= salvageEnd)
                    WriteRun(run, done);
                continue;
            }
            size_t done = 0;
            error = WriteRun(run, done);
            if (error)
                break;
            if (run.position <= contiguousEnd)
                contiguousEnd = std::max(contiguousEnd, run.position + off_t(run.bytes.size()));
        }
        if (error) {
            // The file keeps what lay before the failed write; nothing makes it longer now.
            salvageEnd = contiguousEnd;
            struct stat status {};
            if (ftruncate(fd, salvageEnd) != 0 && fstat(fd, &status) == 0)
                salvageEnd = status.st_size;
            if (hooks.failed)
                hooks.failed(error, salvageEnd);
        } else if (salvageEnd < 0) {
            if (hooks.written)
                hooks.written(contiguousEnd);
            Measure(batchBytes, std::chrono::steady_clock::now() - writeBegan);
        }
        guard.lock();
        if (error && failure == 0)
            failure = error;
        writing = false;
        writingBytes = 0;
        changed.notify_all();
    }
}
