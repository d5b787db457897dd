#pragma once
// Names of the output files: folder + dated prefix + running number, the first free one, and
// the exclusive creation of the chosen file so that no other program or copy of this one can
// take the same name and no link in the folder can redirect the file elsewhere.

#include <QDate>
#include <QString>

#include <functional>

inline constexpr char kVideoPrefixFormat[] = "video_%02d.%02d.%04d_";
inline constexpr char kVideoFirstTail[] = "0001.avi";
inline constexpr char kVideoFurtherFormat[] = "%04d.avi";
inline constexpr char kPhotoPrefixFormat[] = "img_%02d.%02d.%04d_";
inline constexpr char kPhotoFirstTail[] = "0001.jpg";
inline constexpr char kPhotoFurtherFormat[] = "%04d.jpg";

// True when anything has this name: a file, a folder, a link (even one pointing nowhere).
using PathTakenTest = std::function<bool(const QString& path)>;
bool PathIsTaken(const QString& path);

// The prefix filled with day, month and four-digit year of `date`.
QString DatedPrefix(const char* prefixFormat, QDate date);

// folder + prefix + first tail when that is free, else the first free folder + prefix +
// further format with 1, 2, ... Gaps are refilled; past 9999 the numbers simply go on.
// `folder` ends with a separator.
QString MakeUniqueFileName(const QString& folder, const char* prefixFormat, const char* firstTail,
                           const char* furtherFormat, QDate date = QDate::currentDate(),
                           const PathTakenTest& taken = PathIsTaken);

// A file created by CreateUniqueFile: `fd` is open for writing (the caller closes it), or -1
// with `error` (errno) when no file could be created; `path` is the name tried last.
struct CreatedFile {
    QString path;
    int fd = -1;
    int error = 0;
};

// Picks the first free name and creates it with O_CREAT | O_EXCL | O_NOFOLLOW; a name taken
// between the choice and the creation makes it try the next free one.
CreatedFile CreateUniqueFile(const QString& folder, const char* prefixFormat, const char* firstTail,
                             const char* furtherFormat, QDate date = QDate::currentDate());
