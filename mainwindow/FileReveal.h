#pragma once
// Shows a finished file in the user's file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus with the file's URI, asynchronously. When the call fails or no file manager
// offers that service, the containing folder is opened with the default application instead.
// Nothing is ever reported to the user and the window never waits for either.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class FileRevealer : public QObject {
    Q_OBJECT
public:
    using FolderOpener = std::function<void(const QUrl& folder)>;

    // The session bus and QDesktopServices unless told otherwise.
    explicit FileRevealer(QObject* parent = nullptr);
    FileRevealer(const QDBusConnection& bus, FolderOpener openFolder, QObject* parent = nullptr);

    void RevealInExplorer(const QString& path);

signals:
    // The file manager took the call (true) or the folder was opened instead (false).
    void revealed(const QString& path, bool byFileManager);

private:
    void OpenContainingFolder(const QString& path, const QString& why);

    QDBusConnection bus;
    FolderOpener openFolder;
};
