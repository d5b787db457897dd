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

// Whether an output folder is there to write into.
struct FolderOutcome {
    enum class Result {
        Ready,           // it was there, or it was made
        NotAFolder,      // something else has its name
        CannotCreate,    // it (or a parent) could not be made
    };
    Result result = Result::Ready;
    QString reason;   // for people and the log; empty when ready
    bool Ready() const { return result == Result::Ready; }
};

// Creates `folder` (and its parents) when it does not exist yet.
FolderOutcome EnsureOutputFolder(const QString& folder);

}  // namespace mainwindow
