/*
 * Asks the file manager over D-Bus to show a file and, when that cannot be done, opens its folder
 * instead. Either way, revealed reports the outcome later from the event loop, never inside
 * RevealInExplorer. The second constructor takes the bus and the folder opener so both can be
 * replaced; the first passes the session bus and QDesktopServices.
 */
#include "FileReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcReveal, "vistrel.reveal", QtWarningMsg)

namespace {
// A file manager that is being started by D-Bus activation may take a while to answer.
constexpr int kCallTimeoutMs = 10000;
}

FileRevealer::FileRevealer(QObject* parent)
    : FileRevealer(QDBusConnection::sessionBus(), [](const QUrl& folder) { QDesktopServices::openUrl(folder); },
                   parent)
{
}

FileRevealer::FileRevealer(const QDBusConnection& bus, FolderOpener openFolder, QObject* parent)
    : QObject(parent), bus(bus), openFolder(std::move(openFolder))
{
}

void FileRevealer::RevealInExplorer(const QString& path)
{
    // An empty path gets no signal at all.
    if (path.isEmpty())
        return;
    if (!bus.isConnected()) {
        // Still answered from the event loop, as a bus reply would be.
        QTimer::singleShot(0, this, [this, path] { OpenContainingFolder(path, QStringLiteral("no session bus")); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty here.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher* done) {
        // The watcher is freed from the event loop, not while it is still emitting finished.
        done->deleteLater();
        const QDBusPendingReply<> reply = *done;
        // A timeout after kCallTimeoutMs counts as an error too, so a file manager that stays
        // silent still ends with its folder opened.
        if (reply.isError()) {
            OpenContainingFolder(path, reply.error().message());
            return;
        }
        qCDebug(lcReveal) << "file manager shows" << path;
        emit revealed(path, true);
    });
}

void FileRevealer::OpenContainingFolder(const QString& path, const QString& why)
{
    qCInfo(lcReveal) << "file manager cannot show" << path << ":" << why << "- opening its folder";
    // Without an opener only the signal goes out.
    if (openFolder)
        openFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    emit revealed(path, false);
}
