#pragma once
// Writes a stream of bytes, laid out at positions the producer chooses (a muxer that goes back
// to fill in its header and index), to a file descriptor on a thread of its own. Everything
// handed over while one write is under way goes out in the next write, joined where it lies
// end to end: on storage that charges for every write (a USB stick, a network share) the
// writes grow with the delay instead of the delays adding up.
//
// The producer never waits on the disk unless more than `maxPendingBytes` are still waiting;
// then Append blocks until there is room, which is what holds back a producer faster than the
// disk. After a failed write nothing that would make the file longer is written any more:
// the file is cut back to where the failed write began, and only bytes that overwrite what
// is already on disk (a header being completed) still go out.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

class BatchedFileWriter {
public:
    struct Hooks {
        // Writer thread: bytes up to `end` (exclusive) have been written without a gap since
        // the file began. Called after each successful write.
        std::function<void(off_t end)> written;
        // Writer thread, once: a write failed with `errorNumber`; the file now ends at `fileEnd`.
        std::function<void(int errorNumber, off_t fileEnd)> failed;
    };

    // `fd` stays the caller's to close, after the writer is gone.
    BatchedFileWriter(int fd, size_t maxPendingBytes, Hooks hooks);
    // Writes what is still waiting, then ends the thread.
    ~BatchedFileWriter();
    BatchedFileWriter(const BatchedFileWriter&) = delete;
    BatchedFileWriter& operator=(const BatchedFileWriter&) = delete;

    // Producer thread: the next bytes go to `position`.
    void SeekTo(off_t position);
    // Producer thread: copies `size` bytes to the current position and moves it on.
    // False once a write has failed (the bytes may still go out where they overwrite).
    bool Append(const void* data, size_t size);
    // Producer thread: waits until everything handed over went out (or failed); the errno of
    // the failure, 0 when none.
    int Drain();
    // Any thread: bytes handed over that are not on disk yet.
    size_t WaitingBytes();
    // Any thread: the pace at which the disk takes bytes, over its last seconds of work (time
    // spent writing, not waiting for bytes); until that is known, what a first write under way
    // for a quarter second tells; else 0.
    uint64_t BytesPerSecond();

private:
    struct Run {
        off_t position;
        std::vector<uint8_t> bytes;
    };
    void Loop();
    // One pwrite loop for every write; the errno of a failure, 0 when all went out.
    int WriteRun(const Run& run, size_t& done);

    const int fd;
    const size_t maxPending;
    const Hooks hooks;
    off_t nextPosition = 0;              // producer thread only

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Run> pending;
    size_t pendingBytes = 0;
    bool writing = false;
    bool stopping = false;
    int failure = 0;

    size_t writingBytes = 0;             // of the batch being written
    std::chrono::steady_clock::time_point writeBegan{};   // of that batch
    std::atomic<uint64_t> measuredRate{0};

    // Writer thread only.
    void Measure(size_t bytes, std::chrono::steady_clock::duration took);
    std::deque<std::pair<size_t, double>> recentWrites;   // bytes and seconds of each
    size_t recentBytes = 0;
    double recentSeconds = 0;
    off_t contiguousEnd = 0;             // the file has no gap below this
    off_t salvageEnd = -1;               // after a failure: the file's length, never exceeded

    std::thread thread;
};
