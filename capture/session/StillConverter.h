#pragma once
// Photos from camera frames: converting a frame to a picture of the capture size, and a worker
// that converts, encodes and writes photos off the UI thread.
//
// Threads: StillFromSample on any thread. PhotoWriter is made and called on the UI thread; its
// work runs on one worker thread of its own, photo after photo, and `photoTaken` comes on the
// thread that made it.

#include "capture/core/GstOwned.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

// A camera frame as an RGB picture of exactly `size`, or a null image.
QImage StillFromSample(GstSample* sample, QSize size);

class PhotoWriter : public QObject {
    Q_OBJECT
public:
    explicit PhotoWriter(QObject* parent = nullptr);
    // Waits for the photos under way: their files are complete or gone.
    ~PhotoWriter() override;

    // Converts `frame` to `size`, encodes it with `encoder` and writes it to `fd` (a new empty
    // file at `path`, always taken). Returns at once; the outcome comes as photoTaken. A photo
    // that fails leaves no file.
    void Take(OwnedSample frame, QSize size, int fd, const QString& path, const QByteArray& encoder);

signals:
    // result 0: `path` holds the photo of `size`; else the file is gone and `reason` says why.
    void photoTaken(int result, const QString& path, QSize size, const QString& reason);

private:
    QThreadPool worker;
};
