// Photo files: written complete at quality 90, or a failure that says why.

#include "PreviewHost.h"
#include "StillImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

QImage Picture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x % 256, y % 256, 128));
    return image;
}

TEST(StillImage, SavesAJpegOfThePictureSize)
{
    QByteArray encoder;
    ASSERT_TRUE(FindJpegEncoder(encoder));
    QTemporaryDir dir;
    // 854 wide: rows whose byte count is not a multiple of four.
    for (QSize size : {QSize(854, 480), QSize(1024, 768), QSize(1, 1)}) {
        const QString path = dir.filePath(QString("img_%1.jpg").arg(size.width()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(SaveImageAsJpeg(Picture(size), file, encoder));
        file.close();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), size);
    }
}

// Each failure is a false with its reason: no encoder, no picture, a file not open for
// writing, a disk that is full (/dev/full fails every write with ENOSPC).
TEST(StillImage, AFailedSaveSaysWhy)
{
    const QImage picture = Picture(QSize(640, 480));
    struct Case {
        const char* name;
        QString path;
        QIODevice::OpenMode mode;
        QByteArray encoder;
        QImage image;
    };
    QTemporaryDir dir;
    const Case cases[] = {
        {"no encoder", dir.filePath("a.jpg"), QIODevice::WriteOnly, QByteArray(), picture},
        {"no picture", dir.filePath("b.jpg"), QIODevice::WriteOnly, "jpeg", QImage()},
        {"not writable", "/dev/null", QIODevice::ReadOnly, "jpeg", picture},
        {"disk full", "/dev/full", QIODevice::WriteOnly, "jpeg", picture},
    };
    for (const Case& c : cases) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(c.mode)) << c.name;
        QString why;
        EXPECT_FALSE(SaveImageAsJpeg(c.image, file, c.encoder, &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
}

TEST(StillImage, GrabWindowImageCopiesTheShownFrameOrFails)
{
    QImage grabbed(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(GrabWindowImage(nullptr, grabbed));
    EXPECT_TRUE(grabbed.isNull());
    PreviewHost host;
    EXPECT_FALSE(GrabWindowImage(&host, grabbed));
    QImage frame(16, 9, QImage::Format_RGB32);
    frame.fill(Qt::green);
    host.deliverFrame(frame, 0);
    ASSERT_TRUE(GrabWindowImage(&host, grabbed));
    EXPECT_EQ(grabbed.size(), QSize(16, 9));
    EXPECT_EQ(grabbed.pixelColor(3, 3), QColor(Qt::green));
}

}  // namespace
