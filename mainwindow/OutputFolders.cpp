/*
 * Picks the video and photo folders from the desktop's standard locations with two fallbacks, each
 * ending in a slash, and creates an output folder when asked, logging the reason when that fails.
 */
#include "mainwindow/OutputFolders.h"

#include "mainwindow/MainWindowLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace mainwindow {

namespace {
QString WithSlash(QString folder)
{
    // The slash is appended only when it is missing, so file names can be appended straight to the
    // folder.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString FirstKnown(const FolderQuery& query, QStandardPaths::StandardLocation own, const QString& homeSub)
{
    // Order of fallbacks: the location's own folder, then the desktop folder, then `homeSub` under
    // the home folder.
    QString folder = query(own);
    if (folder.isEmpty())
        folder = query(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QLatin1Char('/') + homeSub;
    return WithSlash(folder);
}
}  // namespace

OutputFolders FindOutputFolders(const FolderQuery& query)
{
    // An empty query asks QStandardPaths for the writable location.
    const FolderQuery ask = query ? query : [](int location) {
        return QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
    };
    return OutputFolders{FirstKnown(ask, QStandardPaths::MoviesLocation, QStringLiteral("Videos")),
                         FirstKnown(ask, QStandardPaths::PicturesLocation, QStringLiteral("Pictures"))};
}

FolderOutcome EnsureOutputFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // An existing folder is ready, with no reason and no log line; QFileInfo follows links, so a
    // link to a folder counts as a folder too.
    if (info.isDir())
        return {};
    FolderOutcome outcome;
    if (info.exists())
        outcome = {FolderOutcome::Result::NotAFolder, QStringLiteral("%1 exists but is not a folder").arg(folder)};
    else if (!QDir().mkpath(folder))
        outcome = {FolderOutcome::Result::CannotCreate, QStringLiteral("cannot create the folder %1").arg(folder)};
    else
        return {};
    qCWarning(lcMainWindow).noquote() << outcome.reason;
    return outcome;
}

}  // namespace mainwindow
