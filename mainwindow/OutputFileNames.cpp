#include "OutputFileNames.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int CheckName(const QString& path)
{
    struct stat info {};
    // lstat: a link is taken even when its target is missing.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : errno;
}

QString DatedPrefix(const char* prefixFormat, QDate date)
{
    const bool valid = date.isValid();
    return QString::asprintf(prefixFormat, valid ? date.day() : 0, valid ? date.month() : 0, valid ? date.year() : 0);
}

FileNameChoice MakeUniqueFileName(const QString& folder, const char* prefixFormat, const char* firstTail,
                                  const char* furtherFormat, QDate date, const NameCheck& check)
{
    const QString stem = folder + DatedPrefix(prefixFormat, date);
    FileNameChoice choice{stem + QString::fromLatin1(firstTail), 0};
    for (int n = 1;; ++n) {
        const int found = check(choice.path);
        if (found == ENOENT)
            return choice;
        if (found != 0) {
            // Nothing is known about this name, and the next one would fare no better.
            choice.error = found;
            return choice;
        }
        if (n > kLastFileNumber) {
            choice.error = EEXIST;
            return choice;
        }
        choice.path = stem + QString::asprintf(furtherFormat, n);
    }
}

CreatedFile CreateUniqueFile(const QString& folder, const char* prefixFormat, const char* firstTail,
                             const char* furtherFormat, QDate date)
{
    CreatedFile created;
    // Each retry means another writer took the name we chose; the bound only ends a folder
    // that keeps refusing in an odd way.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const FileNameChoice name = MakeUniqueFileName(folder, prefixFormat, firstTail, furtherFormat, date);
        created.path = name.path;
        if (name.error != 0) {
            created.error = name.error;
            break;
        }
        created.file = OwnedFile::CreateNew(created.path, created.error);
        if (created.file.valid())
            return created;
        if (created.error != EEXIST)
            break;
    }
    return created;
}
