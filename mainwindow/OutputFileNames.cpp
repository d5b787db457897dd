#include "OutputFileNames.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PathIsTaken(const QString& path)
{
    struct stat info {};
    // lstat: a link is taken even when its target is missing.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

QString DatedPrefix(const char* prefixFormat, QDate date)
{
    const bool valid = date.isValid();
    return QString::asprintf(prefixFormat, valid ? date.day() : 0, valid ? date.month() : 0, valid ? date.year() : 0);
}

QString MakeUniqueFileName(const QString& folder, const char* prefixFormat, const char* firstTail,
                           const char* furtherFormat, QDate date, const PathTakenTest& taken)
{
    const QString stem = folder + DatedPrefix(prefixFormat, date);
    QString path = stem + QString::fromLatin1(firstTail);
    for (int n = 1; taken(path) && n < INT_MAX; ++n)
        path = stem + QString::asprintf(furtherFormat, n);
    return path;
}

CreatedFile CreateUniqueFile(const QString& folder, const char* prefixFormat, const char* firstTail,
                             const char* furtherFormat, QDate date)
{
    CreatedFile created;
    // Each retry means another writer took the name we chose; the bound only ends a folder
    // that keeps refusing in an odd way.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        created.path = MakeUniqueFileName(folder, prefixFormat, firstTail, furtherFormat, date);
        created.fd = ::open(QFile::encodeName(created.path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (created.fd >= 0) {
            created.error = 0;
            return created;
        }
        created.error = errno;
        if (created.error != EEXIST)
            break;
    }
    return created;
}
