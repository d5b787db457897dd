#pragma once
// Photos: finding the JPEG encoder, the frozen on-screen picture and saving a frame as JPEG.

#include <QByteArray>
#include <QImage>
#include <QString>

class PreviewHost;
class QIODevice;

inline constexpr int kPhotoJpegQuality = 90;

// The image-writer format that encodes JPEG ("jpeg"); false (and `encoder` empty) when none.
bool FindJpegEncoder(QByteArray& encoder);

// The picture the preview shows right now, kept while a photo is taken; false when the host
// has not received a frame. `image` is emptied first.
bool GrabWindowImage(const PreviewHost* host, QImage& image);

// Writes `image` as a JPEG of quality 90 into `file` (open for writing; a file is flushed, so
// a full disk shows here). False without an encoder, for an empty image or when the writing
// failed, with the reason in `error`; what was written then is the caller's to remove.
bool SaveImageAsJpeg(const QImage& image, QIODevice& file, const QByteArray& encoder, QString* error = nullptr);
