#pragma once
// The latest-frame slot between the camera's streaming thread and the main window (the
// session decides the size of the frames).
// The streaming thread stores each converted preview frame here; the UI thread is told
// through a queued signal and paints the newest frame. Older frames are simply replaced,
// so a slow UI never builds up a queue.

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>

// Where a frame's pixels lie in memory another process can map: an fd (valid while the frame
// lives), the byte offset of the first row and the size of the whole memory. fd -1: ordinary
// memory.
struct FrameMemory {
    int fd = -1;
    qint64 offset = 0;
    qint64 size = 0;
};

class PreviewHost : public QObject {
    Q_OBJECT
public:
    explicit PreviewHost(QObject* owner = nullptr);

    // The newest frame (null before the first), with where it lies in shareable memory, and
    // the capture time (pipeline running time, nanoseconds, -1 when unknown) it carries.
    // UI thread.
    QImage latestFrame(FrameMemory* memory = nullptr) const;
    int64_t latestFrameTime() const;
    // Frames stored since creation (including those replaced before the UI saw them).
    uint64_t framesStored() const { return stored.load(std::memory_order_relaxed); }

    // Forgets the frame shown (a new camera or no signal).
    void clear();

    // Called from any thread with a finished frame.
    void deliverFrame(QImage frame, int64_t captureTime, FrameMemory memory = {});

signals:
    // Queued to the UI thread; several deliveries may fold into one signal.
    void frameReady();

private:
    mutable QMutex lock;
    QImage frame;
    FrameMemory frameMemory;
    int64_t frameTime = -1;
    uint64_t frameSerial = 0;       // counts the frames stored, under `lock`
    uint64_t announcedSerial = 0;   // the newest frame signalled (UI thread only)
    std::atomic<bool> signalPending{false};
    std::atomic<uint64_t> stored{0};
};

// Creates the preview host owned by the main window, replacing one made before.
void CreatePreviewHost(QObject* owner, std::unique_ptr<PreviewHost>& host);
