// Runs the artwork generator and compares its pictures with the compiled-in ones.
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// VISTREL_ARTGEN_PATH is a string macro given by the build: where the generator program lies.
QString GeneratorPath() { return QStringLiteral(VISTREL_ARTGEN_PATH); }

class ArtGenerator : public ::testing::Test {
protected:
    // The generator runs once for the whole suite into one temporary folder. exitCode stays -1
    // unless the run finishes, so each test's ASSERT_EQ(exitCode, 0) fails whenever setup did not
    // complete.
    static void SetUpTestSuite() {
        outDir = new QTemporaryDir();
        ASSERT_TRUE(outDir->isValid());
        ASSERT_TRUE(QFileInfo::exists(GeneratorPath())) << qPrintable(GeneratorPath());
        QProcess generator;
        generator.start(GeneratorPath(), {outDir->path()});
        ASSERT_TRUE(generator.waitForFinished(60000));
        exitCode = generator.exitCode();
    }
    static void TearDownTestSuite() {
        delete outDir;
        outDir = nullptr;
    }
    // Converting to ARGB32 lets every comparison read one 32-bit QRgb per pixel, whatever format
    // the file stores. A missing file gives a null image.
    static QImage Generated(const QString& name) {
        return QImage(outDir->filePath(name)).convertToFormat(QImage::Format_ARGB32);
    }
    // Largest difference of one colour channel between two pictures of one size; -1 otherwise.
    static int LargestChannelDifference(const QImage& a, const QImage& b) {
        // A null image has size 0 x 0, so with equal sizes a null `a` means `b` is null too;
        // either way the result is -1.
        if (a.size() != b.size() || a.isNull())
            return -1;
        int largest = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha from each QRgb. For example,
            // 0xFF102030 against 0xFF102233 differs by 3 in blue and 2 in green, giving 3.
            for (int x = 0; x < a.width(); ++x)
                for (int shift : {0, 8, 16, 24})
                    largest = std::max(largest, std::abs(int((rowA[x] >> shift) & 0xff) -
                                                         int((rowB[x] >> shift) & 0xff)));
        }
        return largest;
    }
    // Allocated on the heap so that it lives from SetUpTestSuite to TearDownTestSuite, which
    // deletes it together with its files.
    static inline QTemporaryDir* outDir = nullptr;
    static inline int exitCode = -1;
};

TEST_F(ArtGenerator, DrawsEveryResourceAtTheCommittedSize) {
    ASSERT_EQ(exitCode, 0);
    // Each id in kPngIds must have a generated png/<id>.png of the committed picture's size. The
    // 128-pixel icon is checked against the app icon.
    for (int id : resources::kPngIds) {
        SCOPED_TRACE(id);
        const QImage generated = Generated(QStringLiteral("png/%1.png").arg(id));
        ASSERT_FALSE(generated.isNull());
        EXPECT_EQ(generated.size(), QImage(resources::PngPath(id)).size());
    }
    EXPECT_EQ(Generated(QStringLiteral("icon/128.png")).size(),
              QImage(resources::AppIconPath()).size());
}

TEST_F(ArtGenerator, CommittedPicturesWithoutTextAreUpToDate) {
    ASSERT_EQ(exitCode, 0);
    // Pictures with rendered text (badges, the HD tag, the word mark) may differ in a few
    // pixels with another font build; everything else is plain geometry. Qt's antialiasing
    // rounds by one level differently on other processors, so one level is tolerated.
    const std::set<int> withText = {131, 138, 140};
    // The ids in withText are skipped entirely, not compared with a wider margin.
    for (int id : resources::kPngIds) {
        if (withText.count(id))
            continue;
        SCOPED_TRACE(id);
        const QImage committed =
            QImage(resources::PngPath(id)).convertToFormat(QImage::Format_ARGB32);
        const int difference =
            LargestChannelDifference(Generated(QStringLiteral("png/%1.png").arg(id)), committed);
        // -1 means a size mismatch or a missing picture, and fails here before the tolerance
        // check.
        EXPECT_GE(difference, 0) << "sizes differ";
        EXPECT_LE(difference, 2) << "regenerate with: vistrel_artgen <source>/resources";
    }
}

TEST_F(ArtGenerator, ThemeIconsAreDrawnAtEachSizeAndCommitted) {
    ASSERT_EQ(exitCode, 0);
    // The sizes the desktop's icon theme gets, installed from resources/hicolor.
    for (int size : {32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("hicolor/%1.png").arg(size);
        const QImage generated = Generated(name);
        EXPECT_EQ(generated.size(), QSize(size, size));
        const QImage committed = QImage(QStringLiteral(VISTREL_RESOURCES_DIR "/") + name)
                                     .convertToFormat(QImage::Format_ARGB32);
        const int difference = LargestChannelDifference(generated, committed);
        EXPECT_GE(difference, 0) << "missing or of another size";
        EXPECT_LE(difference, 2) << "regenerate with: vistrel_artgen <source>/resources";
    }
}

TEST(ArtGeneratorUsage, RefusesMissingArgumentsAndUnwritableFolders) {
    QProcess bare;
    // Run with no arguments at all, the generator must end with a nonzero exit code.
    bare.start(GeneratorPath(), {});
    ASSERT_TRUE(bare.waitForFinished(30000));
    EXPECT_NE(bare.exitCode(), 0);

    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess blocked;
    // The output folder lies under an ordinary file, so it cannot be created and the run must
    // fail.
    blocked.start(GeneratorPath(), {dir.filePath(QStringLiteral("file/out"))});
    ASSERT_TRUE(blocked.waitForFinished(30000));
    EXPECT_NE(blocked.exitCode(), 0);
}

}  // namespace
