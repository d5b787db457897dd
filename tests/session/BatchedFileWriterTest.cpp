// The file writer on its own: bytes land where the producer put them (a header filled in after
// the data), and the disk's pace is learned from the writes, never faster than the disk took them.
#include "BatchedFileWriter.h"
#include "tests/common/PacedWrites.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

class BatchedFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("out.bin");
        fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { close(fd); }
    QByteArray Contents() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
    int fd = -1;
};

TEST_F(BatchedFileWriterTest, BytesLandWhereTheProducerPutThem)
{
    {
        BatchedFileWriter writer(fd, 1024, {});
        ASSERT_TRUE(writer.Append("HDR?", 4));
        for (char c : {'a', 'b', 'c'})
            ASSERT_TRUE(writer.Append(std::string(300, c).data(), 300));
        writer.SeekTo(3);
        ASSERT_TRUE(writer.Append("!", 1));   // the header, filled in after the data
        EXPECT_EQ(writer.Drain(), 0);
        EXPECT_EQ(writer.WaitingBytes(), 0u);
    }
    const QByteArray contents = Contents();
    ASSERT_EQ(contents.size(), 904);
    EXPECT_EQ(contents.left(4), "HDR!");
    EXPECT_EQ(contents.mid(4, 300), QByteArray(300, 'a'));
    EXPECT_EQ(contents.right(300), QByteArray(300, 'c'));
}

TEST_F(BatchedFileWriterTest, LearnsThePaceOfASlowDisk)
{
    // A disk that takes 8 MB a second: each write lasts as long as that pace asks.
    constexpr double kBytesPerSecond = 8e6;
    PacedWrites slowDisk(dir.path(), uint64_t(kBytesPerSecond));
    BatchedFileWriter writer(fd, 8u << 20, {});
    EXPECT_EQ(writer.BytesPerSecond(), 0u) << "nothing written, nothing known";
    const std::string block(256 * 1024, 'x');
    for (int i = 0; i < 16; ++i)   // 4 MiB: half a second of this disk's work
        ASSERT_TRUE(writer.Append(block.data(), block.size()));
    EXPECT_EQ(writer.Drain(), 0);
    const uint64_t pace = writer.BytesPerSecond();
    EXPECT_GT(pace, 0u) << "half a second of work tells the pace";
    EXPECT_LE(double(pace), kBytesPerSecond * 1.05) << "faster than the disk took the bytes";
    EXPECT_GE(double(pace), kBytesPerSecond / 8) << "far slower than the disk took the bytes";
}

}  // namespace
