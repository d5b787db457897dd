#pragma once
#include <cstdint>

// What the main window knows of its camera picture. Negative: there is no picture.
enum CaptureState : int32_t {
    CaptureNoSignal = -2,   // a camera was chosen but failed to open or its preview failed
    CaptureNoCamera = -1,   // no camera has been started
    CaptureIdle = 0,        // a camera start or a recording stop is under way
    CapturePreview = 1,     // the live preview runs
    CaptureRecording = 2,   // the preview runs and the stream is being written to a file
};
