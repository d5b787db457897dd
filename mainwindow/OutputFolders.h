#pragma once
// The folders recordings and photos go to, and making sure one exists before a file is
// written into it.

#include <QString>

#include <functional>

namespace mainwindow {

struct OutputFolders {
    QString video;   // each ends in "/"
    QString photo;
};

// A folder location asked of the desktop; empty when the desktop has none.
using FolderQuery = std::function<QString(int /*QStandardPaths::StandardLocation*/)>;

// The user's video and picture folders; the desktop folder when one is not known; then
// "Videos" and "Pictures" in the home folder. Nothing is created here.
OutputFolders FindOutputFolders(const FolderQuery& query = {});

// Creates `folder` (and its parents) when it does not exist yet. True when it exists
// afterwards; otherwise false with the reason in `reason`.
bool EnsureOutputFolder(const QString& folder, QString* reason = nullptr);

}  // namespace mainwindow
