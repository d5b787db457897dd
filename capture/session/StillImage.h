#pragma once
// Photos: finding the JPEG encoder, the frozen on-screen picture and saving a frame as JPEG.

#include <QByteArray>
#include <QImage>
#include <QString>

class PreviewHost;

inline constexpr int kPhotoJpegQuality = 90;

// The image-writer format that encodes JPEG ("jpeg"); false (and `encoder` empty) when none.
bool FindJpegEncoder(QByteArray& encoder);

// The picture the preview shows right now, kept while a photo is taken; false when the host
// has not received a frame. `image` is emptied first.
bool GrabWindowImage(const PreviewHost* host, QImage& image);

// Writes `image` as a JPEG of quality 90 to `path`. The file appears only when it was
// written completely; false without an encoder, for an empty image, an existing file or
// a path that cannot be written.
bool SaveImageAsJpeg(const QImage& image, const QString& path, const QByteArray& encoder);
