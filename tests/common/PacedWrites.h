#pragma once
// A disk slower than the stream, made outside the program: while a PacedWrites lives, every
// positioned write (what the recordings' file writer makes) to a file under `folder` takes as
// long as `bytesPerSecond` asks, as on a slow USB stick. The program is not told; it finds the
// disk's pace as it would on such a disk.
//
// Threads: made and ended on one thread; the writes it slows come from any.

#include <QString>

#include <cstdint>

class PacedWrites {
public:
    PacedWrites(const QString& folder, uint64_t bytesPerSecond);
    ~PacedWrites();
    PacedWrites(const PacedWrites&) = delete;
    PacedWrites& operator=(const PacedWrites&) = delete;
};
