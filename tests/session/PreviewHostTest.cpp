// The latest-frame slot: frames from another thread reach the UI thread as notified, the
// newest frame wins and a slow UI never sees a queue build up.

#include "PreviewHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace {

QImage NumberedFrame(int number)
{
    QImage frame(8, 8, QImage::Format_RGB32);
    frame.fill(QColor(number % 256, 0, 0));
    return frame;
}

TEST(PreviewHost, FramesFromAStreamingThreadFoldIntoSignalsOnTheUiThreadAndTheNewestWins)
{
    PreviewHost host;
    int notified = 0;
    bool offUiThread = false;
    QObject::connect(&host, &PreviewHost::frameReady, [&] {
        ++notified;
        offUiThread |= QThread::currentThread() != qApp->thread();
    });
    constexpr int kFrames = 500;
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (int i = 0; i < kFrames; ++i)
            host.deliverFrame(NumberedFrame(i), i * 1000);
    }));
    producer->start();
    producer->wait();
    // Nothing is signalled until the UI thread runs its events.
    EXPECT_EQ(notified, 0);
    QCoreApplication::processEvents();
    EXPECT_GE(notified, 1);
    EXPECT_LE(notified, 2);
    EXPECT_FALSE(offUiThread);
    EXPECT_EQ(host.framesStored(), uint64_t(kFrames));
    EXPECT_EQ(host.latestFrameTime(), int64_t(kFrames - 1) * 1000);
    EXPECT_EQ(qRed(host.latestFrame().pixel(0, 0)), (kFrames - 1) % 256);

    const int before = notified;
    host.deliverFrame(NumberedFrame(7), 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(notified, before + 1) << "a frame after the UI caught up must signal again";

    host.clear();
    EXPECT_TRUE(host.latestFrame().isNull());
    EXPECT_EQ(host.latestFrameTime(), -1);
}

}  // namespace
