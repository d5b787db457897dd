#include "StillConverter.h"

#include "SessionResult.h"
#include "StillImage.h"

#include "capture/core/CaptureLog.h"

#include <gst/video/video.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// A compressed frame is a complete JPEG picture of its own.
QImage DecodedJpeg(GstBuffer* buffer, QSize size)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    QImage picture = QImage::fromData(map.data, int(map.size), "JPEG");
    gst_buffer_unmap(buffer, &map);
    if (!picture.isNull() && picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// A raw frame converted and scaled in one pass straight into the picture.
QImage ConvertedRaw(const GstCaps* caps, GstBuffer* buffer, QSize size)
{
    GstVideoInfo in, out;
    if (!gst_video_info_from_caps(&in, caps))
        return {};
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, size.width(), size.height());
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);  // the converter insists on equal rates
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    QImage picture(size, QImage::Format_RGB32);
    GstVideoFrame source;
    if (!gst_video_frame_map(&source, &in, buffer, GST_MAP_READ)) {
        qCWarning(lcSession) << "photo: the camera frame cannot be read";
        return {};
    }
    // One thread: the photo worker is not waited for, and the other core stays with the window.
    GstStructure* options = gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
    GstVideoConverter* converter = gst_video_converter_new(&in, &out, options);
    if (converter) {
        GstVideoFrame target{};
        target.info = out;
        target.data[0] = picture.bits();
        GST_VIDEO_INFO_PLANE_STRIDE(&target.info, 0) = int(picture.bytesPerLine());
        gst_video_converter_frame(converter, &source, &target);
        gst_video_converter_free(converter);
    }
    gst_video_frame_unmap(&source);
    if (!converter) {
        qCWarning(lcSession) << "photo: no conversion from the camera format";
        return {};
    }
    return picture;
}

}  // namespace

QImage StillFromSample(GstSample* sample, QSize size)
{
    const GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || gst_caps_is_empty(caps))
        return {};
    const bool jpeg = gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg");
    const QImage picture = jpeg ? DecodedJpeg(buffer, size) : ConvertedRaw(caps, buffer, size);
    if (picture.size() != size)
        return {};
    return picture.convertToFormat(QImage::Format_RGB888);
}

PhotoWriter::PhotoWriter(QObject* parent) : QObject(parent)
{
    worker.setMaxThreadCount(1);   // photos are written in the order they were taken
    worker.setExpiryTimeout(-1);
}

PhotoWriter::~PhotoWriter()
{
    worker.waitForDone();
}

void PhotoWriter::Take(OwnedSample frame, QSize size, int fd, const QString& path, const QByteArray& encoder)
{
    // The pool's task is copied, so the frame goes with it shared; it is let go once converted.
    std::shared_ptr<GstSample> sample(std::move(frame));
    worker.start([this, sample, size, fd, path, encoder]() mutable {
        int result = SessionOk;
        QString reason;
        const QImage image = StillFromSample(sample.get(), size);
        sample.reset();
        QFile file;
        if (image.isNull()) {
            result = SessionFailed;
            reason = "the camera frame cannot be converted";
            ::close(fd);
        } else if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            result = SessionFileFailed;
            reason = file.errorString();
            ::close(fd);
        } else if (!SaveImageAsJpeg(image, file, encoder, &reason)) {
            result = SessionFileFailed;
        }
        file.close();
        if (result != SessionOk) {
            // The file is ours (made exclusively for this photo): nothing else can be lost.
            QFile::remove(path);
            qCWarning(lcSession).noquote() << "photo" << path << "not written:" << reason;
        }
        QMetaObject::invokeMethod(this, [this, result, path, size, reason] {
            emit photoTaken(result, path, size, reason);
        }, Qt::QueuedConnection);
    });
}
