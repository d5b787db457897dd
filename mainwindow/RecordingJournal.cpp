/*
 * Keeps one small note file per running copy of the program, named by its process id, holding the
 * absolute path of the recording being written and locked with flock for as long as the copy holds
 * it. Begin writes and locks the note and End removes it. TakeOrphans lists a folder's notes and
 * keeps those whose lock can be taken, meaning their owner is gone. Each orphan taken must then go
 * through Forget, which deletes its note, or Release, which only drops the lock so the note is
 * found again later.
 */
#include "RecordingJournal.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcJournal, "vistrel.journal", QtWarningMsg)

namespace {

const QString kNotePrefix = QStringLiteral("recording-");
const QString kNoteSuffix = QStringLiteral(".note");

// Loops because write may accept only part of the buffer; an interrupted write is retried, while
// an error or a zero-byte write gives false with part of the data possibly already written.
bool WriteAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads from the start to end of file in 4096-byte chunks, retrying interrupted reads; a read
// error ends the loop and returns what was read so far, so a failing note comes back short or
// empty rather than failing.
QByteArray ReadAll(int fd)
{
    QByteArray data;
    char chunk[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(chunk, n);
    }
    return data;
}

}  // namespace

// XDG_STATE_HOME is used only when set to an absolute path; a relative value such as "state/dir"
// falls back to ~/.local/state like an unset one.
QString RecordingJournal::DefaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/vistrel");
}

RecordingJournal::RecordingJournal(QString folder) : folder(std::move(folder)) {}

RecordingJournal::~RecordingJournal()
{
    if (fd >= 0)
        ::close(fd);
}

bool RecordingJournal::Begin(const QString& recordingPath)
{
    // Closes and removes any note this object still holds, so each object has at most one note and
    // no descriptor is left open.
    End();
    if (!QDir().mkpath(folder)) {
        qCInfo(lcJournal) << "cannot make" << folder;
        return false;
    }
    // Written under a temporary name and renamed, so a note is either complete or absent; the
    // lock taken before the rename stays with the file.
    notePath = folder + QLatin1Char('/') + kNotePrefix + QString::number(::getpid()) + kNoteSuffix;
    QByteArray temp = QFile::encodeName(notePath + QStringLiteral(".XXXXXX"));
    // mkstemp replaces the six X's in place, which is why the buffer is mutable; `temp` then holds
    // the real temporary name that rename and unlink below use.
    const int noteFd = ::mkstemp(temp.data());
    if (noteFd < 0) {
        qCInfo(lcJournal) << "cannot write a note in" << folder << ":" << strerror(errno);
        return false;
    }
    // Each step runs only if the one before succeeded, so errno in the log belongs to the failing
    // step; the fsync makes the content durable before it appears under the final name.
    const bool written = ::flock(noteFd, LOCK_EX | LOCK_NB) == 0
                         && WriteAll(noteFd, QFileInfo(recordingPath).absoluteFilePath().toUtf8() + '\n')
                         && ::fsync(noteFd) == 0
                         && ::rename(temp.constData(), QFile::encodeName(notePath).constData()) == 0;
    if (!written) {
        qCInfo(lcJournal) << "cannot write the note" << notePath << ":" << strerror(errno);
        ::unlink(temp.constData());
        ::close(noteFd);
        return false;
    }
    // The descriptor stays open because the flock lasts only as long as this open file; closing it
    // would let another copy's TakeOrphans lock a live note.
    fd = noteFd;
    return true;
}

// Unlinks before closing, so the lock is still held while the name disappears; a copy that opened
// the note just before can lock it only afterwards, and its existence check then skips it.
void RecordingJournal::End()
{
    if (fd < 0)
        return;
    ::unlink(QFile::encodeName(notePath).constData());
    ::close(fd);
    fd = -1;
}

std::vector<RecordingJournal::Orphan> RecordingJournal::TakeOrphans(const QString& folder)
{
    std::vector<Orphan> orphans;
    // Matches recording-*.note only, so Begin's temporary files, which end in ".note." plus six
    // characters, are never picked up.
    const QStringList notes = QDir(folder).entryList({kNotePrefix + QLatin1Char('*') + kNoteSuffix}, QDir::Files);
    for (const QString& name : notes) {
        Orphan orphan;
        orphan.notePath = folder + QLatin1Char('/') + name;
        // O_NOFOLLOW refuses a note that is a symbolic link, and O_CLOEXEC keeps the descriptor,
        // and with it the lock, out of child processes.
        orphan.fd = ::open(QFile::encodeName(orphan.notePath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (orphan.fd < 0)
            continue;
        if (::flock(orphan.fd, LOCK_EX | LOCK_NB) != 0) {   // that copy is still recording
            ::close(orphan.fd);
            continue;
        }
        // The note may have been removed by its owner between the listing and the lock.
        if (!QFile::exists(orphan.notePath)) {
            ::close(orphan.fd);
            continue;
        }
        // Trimming removes the newline Begin wrote after the path; an empty note gives an empty
        // recordingPath, passed to the caller as it is.
        orphan.recordingPath = QString::fromUtf8(ReadAll(orphan.fd)).trimmed();
        orphans.push_back(orphan);
    }
    return orphans;
}

void RecordingJournal::Forget(Orphan& orphan)
{
    // A forgotten or released orphan has fd -1, so a second call on it does nothing.
    if (orphan.fd < 0)
        return;
    ::unlink(QFile::encodeName(orphan.notePath).constData());
    ::close(orphan.fd);
    orphan.fd = -1;
}

// Closing without unlinking drops the lock, so the next TakeOrphans, in this or another copy, can
// take the note again.
void RecordingJournal::Release(Orphan& orphan)
{
    if (orphan.fd < 0)
        return;
    ::close(orphan.fd);
    orphan.fd = -1;
}
