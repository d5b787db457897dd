#pragma once
// What the session's operations answer.

// Results of the session's operations: 0 success, 1 nothing to act on, negative a failure.
enum SessionResult : int {
    SessionOk = 0,
    SessionNothingToDo = 1,
    SessionFailed = -1,         // the platform refused (element missing, state change failed)
    SessionNoCamera = -2,       // no camera stream is running
    SessionFileFailed = -3,     // the file could not be created or written
    SessionSoundFailed = -4,    // the sound source could not join
    SessionDeviceLost = -5,     // the camera or the sound source went away during the recording
    SessionNoSpace = -6,        // the file system is full
    SessionFileExists = -7,     // the path is already taken (a file, a folder or a link)
};
