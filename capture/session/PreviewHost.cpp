#include "PreviewHost.h"

#include <QMutexLocker>

PreviewHost::PreviewHost(QObject* owner) : QObject(owner) {}

QImage PreviewHost::latestFrame(FrameMemory* memory) const
{
    QMutexLocker guard(&lock);
    if (memory)
        *memory = frameMemory;
    return frame;
}

int64_t PreviewHost::latestFrameTime() const
{
    QMutexLocker guard(&lock);
    return frameTime;
}

void PreviewHost::clear()
{
    QMutexLocker guard(&lock);
    frame = QImage();
    frameMemory = {};
    frameTime = -1;
}

void PreviewHost::deliverFrame(QImage newFrame, int64_t captureTime, FrameMemory memory)
{
    QImage replaced;  // released outside the lock
    {
        QMutexLocker guard(&lock);
        replaced = std::move(frame);
        frame = std::move(newFrame);
        frameMemory = memory;
        frameTime = captureTime;
        ++frameSerial;
    }
    stored.fetch_add(1, std::memory_order_relaxed);
    // One signal in flight at a time: the UI reads whatever is newest when it gets there.
    if (!signalPending.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            signalPending.store(false);
            uint64_t serial = 0;
            {
                QMutexLocker guard(&lock);
                serial = frameSerial;
            }
            // An earlier signal may already have shown this frame.
            if (serial == announcedSerial)
                return;
            announcedSerial = serial;
            emit frameReady();
        }, Qt::QueuedConnection);
}

void CreatePreviewHost(QObject* owner, std::unique_ptr<PreviewHost>& host)
{
    host.reset();
    host = std::make_unique<PreviewHost>();
    // The main window keeps the host alive itself; `owner` only places it in its thread.
    if (owner)
        host->moveToThread(owner->thread());
}
