// Photo files: saved complete at quality 90, or not at all.

#include "PreviewHost.h"
#include "StillImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        ASSERT_TRUE(SaveImageAsJpeg(Picture(size), path, encoder));
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), size);
    }
}

TEST(StillImage, AFailedSaveLeavesNoFileAndKeepsAnExistingOne)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("taken.jpg");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QImage picture = Picture(QSize(64, 48));
    struct { QString path; QByteArray encoder; QImage image; } cases[] = {
        {dir.filePath("no-encoder.jpg"), QByteArray(), picture},
        {dir.filePath("missing/img.jpg"), "jpeg", picture},
        {"/proc/vistrel-img.jpg", "jpeg", picture},
        {dir.filePath("empty.jpg"), "jpeg", QImage()},
        {existing, "jpeg", picture},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SaveImageAsJpeg(c.image, c.path, c.encoder)) << c.path.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"taken.jpg"});
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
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
