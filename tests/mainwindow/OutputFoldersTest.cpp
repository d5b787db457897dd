// Where recordings and photos go, and creating a missing folder when a file is first written.
#include "mainwindow/OutputFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

using namespace mainwindow;

// The lookup returns an empty string for an unknown location. Videos fall back to the desktop and
// then to ~/Videos; photos fall back to ~/Pictures. A trailing slash is added only when missing:
// "/m" becomes "/m/" and "/p/" stays as it is.
TEST(OutputFolders, OwnFolderThenDesktopThenHome)
{
    struct Case {
        const char* name;
        std::map<int, QString> known;
        QString video, photo;
    };
    const QString home = QDir::homePath();
    const Case cases[] = {
        {"all known", {{QStandardPaths::MoviesLocation, "/m"}, {QStandardPaths::PicturesLocation, "/p/"},
                       {QStandardPaths::DesktopLocation, "/d"}}, "/m/", "/p/"},
        {"no video folder", {{QStandardPaths::PicturesLocation, "/p"}, {QStandardPaths::DesktopLocation, "/d"}},
         "/d/", "/p/"},
        {"nothing known", {}, home + "/Videos/", home + "/Pictures/"},
    };
    for (const Case& c : cases) {
        const OutputFolders folders = FindOutputFolders([&](int location) {
            const auto it = c.known.find(location);
            return it == c.known.end() ? QString() : it->second;
        });
        EXPECT_EQ(folders.video, c.video) << c.name;
        EXPECT_EQ(folders.photo, c.photo) << c.name;
    }
}

// Two missing levels ("Videos/2026/") are made in one call. A second call on the existing folder
// is Ready too.
TEST(OutputFolders, MissingFolderIsCreatedWithItsParents)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Videos/2026/");
    EXPECT_TRUE(EnsureOutputFolder(folder).Ready());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(EnsureOutputFolder(folder).Ready()) << "an existing folder is fine";
}

// A regular file at the path gives NotAFolder with a reason naming it. A path below that file
// cannot be made at all, which gives CannotCreate with a non-empty reason.
TEST(OutputFolders, FolderThatCannotBeMadeSaysWhy)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("taken"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const FolderOutcome taken = EnsureOutputFolder(dir.filePath("taken"));
    EXPECT_EQ(taken.result, FolderOutcome::Result::NotAFolder);
    EXPECT_TRUE(taken.reason.contains("taken")) << taken.reason.toStdString();
    const FolderOutcome below = EnsureOutputFolder(dir.filePath("taken/below/"));
    EXPECT_EQ(below.result, FolderOutcome::Result::CannotCreate);
    EXPECT_FALSE(below.reason.isEmpty());
}
