#pragma once
// Photos from camera frames: converting a frame to a picture of the capture size, and a worker
// that converts, encodes and writes photos off the UI thread.
//
// Threads: StillFromSample on any thread. PhotoWriter is made and called on the UI thread; its
// work runs on one worker thread of its own, photo after photo, and `photoTaken` comes on the
// thread that made it.

#include "SessionResult.h"

#include "capture/core/GstOwned.h"
#include "capture/core/OwnedFile.h"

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

    // Converts `frame` to `size`, encodes it with `encoder` and writes it to `file` (new and
    // empty, always taken). Returns at once; the outcome comes as photoTaken. A photo that
    // fails leaves no file: the file is kept only once the photo is complete.
    void Take(OwnedSample frame, QSize size, OwnedFile file, const QByteArray& encoder);

signals:
    // Ok: the file holds the photo of `size`; else the file is gone and `reason` says why.
    void photoTaken(const PhotoOutcome& outcome);

private:
    QThreadPool worker;
};
