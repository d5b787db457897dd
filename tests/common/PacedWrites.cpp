#include "PacedWrites.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> pace{0};   // bytes a second; 0: writes go at the disk's own
std::mutex paceLock;             // guards what follows
std::string pacedFolder;

bool UnderPacedFolder(int fd)
{
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    std::lock_guard guard(paceLock);
    return std::string(target, size_t(length)).rfind(pacedFolder, 0) == 0;
}

// After `bytes` went out to `fd`: the write lasts as long as the pace asks for them, as each
// write to a slow disk does, however long the writer waited before it.
void Pace(int fd, ssize_t bytes)
{
    const uint64_t rate = pace.load();
    if (rate == 0 || bytes <= 0 || !UnderPacedFolder(fd))
        return;
    std::this_thread::sleep_for(std::chrono::microseconds(uint64_t(bytes) * 1000000 / rate));
}

template <typename Write>
Write Next(const char* name)
{
    return reinterpret_cast<Write>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's calls reach these before the C library's.
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = next(fd, data, size, offset);
    Pace(fd, written);
    return written;
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t written = next(fd, data, size, offset);
    Pace(fd, written);
    return written;
}

PacedWrites::PacedWrites(const QString& folder, uint64_t bytesPerSecond)
{
    std::lock_guard guard(paceLock);
    pacedFolder = QFile::encodeName(QFileInfo(folder).canonicalFilePath() + "/").toStdString();
    pace = bytesPerSecond;
}

PacedWrites::~PacedWrites()
{
    pace = 0;
}
