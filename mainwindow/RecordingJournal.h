#pragma once
// A note of the recording in progress, kept under the user's state folder
// ($XDG_STATE_HOME/vistrel or ~/.local/state/vistrel). It is written when a recording starts
// and removed when its file has been finished, so a note found at the next start names a file
// whose writer was killed before it could finish it.
//
// Each running copy of the program holds a lock on its own note while it records, so a note
// that can be locked belongs to nobody any more; a copy that finds it keeps the lock until
// the file has been dealt with, so two copies never repair the same file.

#include <QString>

#include <vector>

class RecordingJournal {
public:
    // The state folder named by the environment.
    static QString DefaultFolder();

    explicit RecordingJournal(QString folder = DefaultFolder());
    ~RecordingJournal();   // an unfinished note stays: this object going away is not a finished file
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    // Notes `recordingPath` as being written (replacing a note of this copy). False when the
    // note cannot be written; the recording goes on all the same.
    bool Begin(const QString& recordingPath);
    // The file has been finished: the note goes.
    void End();
    bool Active() const { return fd >= 0; }

    // A note left behind by a copy of the program that is gone: the recording it names and
    // the locked note, held until Forget.
    struct Orphan {
        QString recordingPath;
        QString notePath;
        int fd = -1;
    };
    // Takes every orphaned note of `folder` (notes of running copies are left alone).
    static std::vector<Orphan> TakeOrphans(const QString& folder = DefaultFolder());
    // The orphan's file has been dealt with: its note goes.
    static void Forget(Orphan& orphan);
    // Gives the note back untouched, to be tried again at a later start.
    static void Release(Orphan& orphan);

private:
    QString folder;
    QString notePath;
    int fd = -1;
};
