/*
 * Owns an output file's descriptor and path, and on close or destruction closes the descriptor and
 * unlinks the path unless Keep was called.
 */
#include "OwnedFile.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

OwnedFile::OwnedFile(int fd, QString path) : descriptor(fd), filePath(std::move(path)) {}

OwnedFile OwnedFile::CreateNew(const QString& path, int& errorNumber)
{
    // With O_CREAT, O_EXCL fails when the name already exists, O_NOFOLLOW refuses a final symbolic
    // link, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    errorNumber = fd < 0 ? errno : 0;
    return fd < 0 ? OwnedFile() : OwnedFile(fd, path);
}

OwnedFile::~OwnedFile()
{
    Close();
}

OwnedFile::OwnedFile(OwnedFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), filePath(std::move(other.filePath)),
      kept(std::exchange(other.kept, false))
{
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept
{
    if (this != &other) {
        // The file held before is closed, and removed unless kept, before the other's is taken
        // over.
        Close();
        descriptor = std::exchange(other.descriptor, -1);
        filePath = std::move(other.filePath);
        kept = std::exchange(other.kept, false);
    }
    return *this;
}

void OwnedFile::Close()
{
    if (descriptor < 0)
        return;
    ::close(descriptor);
    descriptor = -1;
    // An empty path is closed but never unlinked.
    if (!kept && !filePath.isEmpty())
        ::unlink(QFile::encodeName(filePath).constData());
}
