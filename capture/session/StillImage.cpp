/*
 * Helpers around Qt's image writer: finding a JPEG encoder by name, deep-copying the preview's
 * current frame, and writing a picture as JPEG to an open device, with checks before encoding and
 * a flush after.
 */
#include "StillImage.h"

#include "PreviewHost.h"

#include <QFileDevice>
#include <QImageWriter>

bool FindJpegEncoder(QByteArray& encoder)
{
    encoder.clear();
    // Takes the first of the two names in Qt's list; SaveImageAsJpeg later passes that name to
    // QImageWriter.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        if (format == "jpeg" || format == "jpg") {
            encoder = format;
            return true;
        }
    }
    return false;
}

bool GrabWindowImage(const PreviewHost* host, QImage& image)
{
    image = QImage();
    if (!host)
        return false;
    // A deep copy: the frame wraps a pipeline buffer that should go back soon.
    image = host->latestFrame().copy();
    return !image.isNull();
}

bool SaveImageAsJpeg(const QImage& image, QIODevice& file, const QByteArray& encoder, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (encoder.isEmpty())
        return fail(QStringLiteral("no JPEG encoder"));
    if (image.isNull())
        return fail(QStringLiteral("no picture"));
    if (!file.isWritable())
        return fail(QStringLiteral("the file is not open for writing"));
    QImageWriter writer(&file, encoder);
    writer.setQuality(kPhotoJpegQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return fail(writer.errorString());
    // Only file devices are flushed, so buffered bytes reach the system and a write error shows
    // here; other devices report success once written.
    if (auto* onDisk = qobject_cast<QFileDevice*>(&file); onDisk && !onDisk->flush())
        return fail(onDisk->errorString());
    return true;
}
