#include "DiskSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

std::optional<uint64_t> FreeBytesAvailable(const QString& folder)
{
    QString probe = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // A folder not made yet will be made on the file system of its nearest existing parent.
    while (!QFileInfo::exists(probe) && probe != QDir::rootPath()) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(probe).constData(), &info) != 0)
        return std::nullopt;
    return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

bool EnoughSpaceToRecord(std::optional<uint64_t> freeBytes)
{
    return !freeBytes || (*freeBytes >> 20) >= kMinimumFreeMiB;
}
