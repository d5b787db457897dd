#pragma once
// Names of the output files: folder + dated prefix + running number, the first free one, and
// the exclusive creation of the chosen file so that no other program or copy of this one can
// take the same name and no link in the folder can redirect the file elsewhere.
//
// The search runs on the UI thread, so it ends at once when a name cannot be checked at all
// (the folder cannot be searched, the path is too long, the disk fails): walking on to the
// next number would only meet the same error again, many thousand times.

#include "capture/core/OwnedFile.h"

#include <QDate>
#include <QString>

#include <functional>

inline constexpr char kVideoPrefixFormat[] = "video_%02d.%02d.%04d_";
inline constexpr char kVideoFirstTail[] = "0001.avi";
inline constexpr char kVideoFurtherFormat[] = "%04d.avi";
inline constexpr char kPhotoPrefixFormat[] = "img_%02d.%02d.%04d_";
inline constexpr char kPhotoFirstTail[] = "0001.jpg";
inline constexpr char kPhotoFurtherFormat[] = "%04d.jpg";

// The last running number tried; past it a day's names count as used up.
inline constexpr int kLastFileNumber = 99999;

// What the file system says of a name: 0 when anything has it (a file, a folder, a link, even
// one pointing nowhere), ENOENT when it is free, otherwise the error that kept it from being
// checked (EACCES, ENAMETOOLONG, ENOTDIR, EIO, ELOOP, ...).
using NameCheck = std::function<int(const QString& path)>;
int CheckName(const QString& path);

// The prefix filled with day, month and four-digit year of `date`.
QString DatedPrefix(const char* prefixFormat, QDate date);

// The outcome of a name search: `error` 0 and a free `path`; EEXIST when every number up to
// kLastFileNumber is taken; otherwise the error of the name `path` that could not be checked.
struct FileNameChoice {
    QString path;
    int error = 0;
};

// folder + prefix + first tail when that is free, else the first free folder + prefix +
// further format with 1, 2, ... Gaps are refilled; past 9999 the numbers simply go on.
// `folder` ends with a separator.
FileNameChoice MakeUniqueFileName(const QString& folder, const char* prefixFormat, const char* firstTail,
                                  const char* furtherFormat, QDate date = QDate::currentDate(),
                                  const NameCheck& check = CheckName);

// A file created by CreateUniqueFile: `file` is open for writing (removed again when dropped
// unless kept), or not valid with `error` (errno) when no file could be created; `path` is the
// name tried last.
struct CreatedFile {
    QString path;
    OwnedFile file;
    int error = 0;
};

// Picks the first free name and creates it with O_CREAT | O_EXCL | O_NOFOLLOW; a name taken
// between the choice and the creation makes it try the next free one. The file is open for
// reading too: a recording the disk cut short is read back to be made whole.
CreatedFile CreateUniqueFile(const QString& folder, const char* prefixFormat, const char* firstTail,
                             const char* furtherFormat, QDate date = QDate::currentDate());
