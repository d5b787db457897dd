#pragma once
// What the session's operations answer: a result, and for the operations that report more
// than that, one outcome each, handed on whole through the session's signals.
//
// Threads: plain values, copied freely between threads.

#include <QMetaType>
#include <QSize>
#include <QString>

// The numbers are those of the program's test event file ("result"); keep them.
enum class SessionResult : int {
    Ok = 0,
    NothingToDo = 1,
    Failed = -1,         // the platform refused (element missing, state change failed)
    NoCamera = -2,       // no camera stream is running
    FileFailed = -3,     // the file could not be created or written
    SoundFailed = -4,    // the sound source could not join
    DeviceLost = -5,     // the camera or the sound source went away during the recording
    NoSpace = -6,        // the file system is full
    FileExists = -7,     // the path is already taken (a file, a folder or a link)
};

// A result that is neither success nor "nothing to act on".
inline bool IsFailure(SessionResult result)
{
    return int(result) < 0;
}

// How a camera's preview start ended.
struct PreviewOutcome {
    SessionResult result = SessionResult::Ok;   // Ok: the camera runs; else there is no picture
    QString reason;
};

// How a recording's start ended. Ok: the file is being written; else the recording is over,
// nothing is on disk, and `reason` says why (NothingToDo: stopped before its first frame).
struct RecordingStartOutcome {
    SessionResult result = SessionResult::Ok;
    QString path;
    QString reason;
};

// How a recording that started ended: what the file holds and what the window tells of it.
struct RecordingOutcome {
    SessionResult result = SessionResult::Ok;   // Ok: a complete file; else why it ended early
    QString path;
    QString reason;
    // The recording ended by itself (camera lost, disk full, size limit, write error) rather
    // than by a stop.
    bool endedBySession = false;
    // Real frames in the file. The places marked empty for missing frames come in two kinds:
    // frames a disk too slow to take them lost, and frames the camera never delivered; all
    // three together are the recording's length.
    quint64 framesWritten = 0;
    quint64 framesLostToDisk = 0;
    quint64 framesNotDelivered = 0;
    // Silence standing in for sound a working microphone did not deliver (0: none worth
    // telling; a microphone that went away is told as soon as it goes, not here).
    qint64 soundMissingMs = 0;

    quint64 FramesMissing() const { return framesLostToDisk + framesNotDelivered; }
    quint64 FrameSlots() const { return framesWritten + FramesMissing(); }
};

// How a photo ended. Ok: `path` holds the photo of `size`; else no file is left.
struct PhotoOutcome {
    SessionResult result = SessionResult::Ok;
    QString path;
    QSize size;
    QString reason;
};

Q_DECLARE_METATYPE(PreviewOutcome)
Q_DECLARE_METATYPE(RecordingStartOutcome)
Q_DECLARE_METATYPE(RecordingOutcome)
Q_DECLARE_METATYPE(PhotoOutcome)
