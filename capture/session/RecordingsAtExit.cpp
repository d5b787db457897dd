/*
 * Keeps weak references to the recorders that are writing, in one list guarded by one mutex, so
 * the list never keeps a recorder alive. Noting a recorder first drops entries whose recorders are
 * gone, which keeps the list from growing. Finishing copies the live writers out under the lock
 * and asks each to close its streams. It then waits on them in turn against one shared deadline.
 */
#include "RecordingsAtExit.h"

#include "AviRecorder.h"

#include <mutex>
#include <vector>

namespace {

std::mutex runningLock;
std::vector<std::weak_ptr<AviRecorder>> running;

}  // namespace

void NoteRunningRecording(const std::shared_ptr<AviRecorder>& writer)
{
    std::lock_guard guard(runningLock);
    std::erase_if(running, [](const std::weak_ptr<AviRecorder>& w) { return w.expired(); });
    running.push_back(writer);
}

bool FinishRunningRecordings(std::chrono::milliseconds timeout)
{
    std::vector<std::shared_ptr<AviRecorder>> writers;
    {
        std::lock_guard guard(runningLock);
        for (const auto& w : running)
            if (auto writer = w.lock())
                writers.push_back(std::move(writer));
    }
    for (const auto& writer : writers)
        writer->CloseStreams();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool all = true;
    for (const auto& writer : writers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each wait gets only what is left of the shared deadline, never less than zero. The `&&
        // all` comes after the call, so a failed writer does not stop the waits on later ones.
        all = writer->WaitFinished(std::max(left, std::chrono::milliseconds(0))) && all;
    }
    return all;
}
