#include "StillImage.h"

#include "PreviewHost.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

bool FindJpegEncoder(QByteArray& encoder)
{
    encoder.clear();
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

bool SaveImageAsJpeg(const QImage& image, const QString& path, const QByteArray& encoder)
{
    if (encoder.isEmpty() || image.isNull() || path.isEmpty() || QFileInfo::exists(path))
        return false;
    // Written beside the target and renamed at the end, so a failed save leaves nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, encoder);
    writer.setQuality(kPhotoJpegQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
