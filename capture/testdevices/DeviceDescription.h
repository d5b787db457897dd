#pragma once
// The text file that describes the synthetic cameras and microphones.
//
// One device per line, `#` starts a comment, blank lines are ignored:
//   camera name="Cam" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30/15,MJPG:1280x720@5-30 [fail-after=N]
//     [start-delay-ms=N]  (its first frame comes N ms after each start, as a USB camera's does)
//     [mjpg-replay=N]  (MJPG: N frames encoded once and replayed, as a camera that compresses in
//                       hardware; the stamp counts through the loop, the true number is the offset)
//     [flash=1]  (raw formats: a dark picture, white for the first 100 ms of every second)
//   microphone name="Mic" path=/dev/vistrel-synthetic/mic0 [freq=440] [rate=48000] [channels=1] [fail-after-ms=N]
//     [silent-first-ms=N]  (delivers no sound for its first N ms, as a microphone slow to open)
//     [beep=1]  (the tone loud for the first 100 ms of every second, 20 times quieter otherwise)
//     [clock-ppm=N]  (its clock runs N millionths fast, negative: slow)
// Values may be double-quoted (UTF-8, may contain spaces). A file with any malformed line
// describes no devices at all: a half-read set would silently hide a typo.

#include <optional>
#include <string>
#include <vector>

namespace testdevices {

// One size of one format with its frame rates: a list of whole rates (0 allowed, an odd
// but real capability) or a range.
struct VideoMode {
    std::string format;   // GStreamer raw format name, or "MJPG"
    int width = 0;
    int height = 0;
    std::vector<int> rates;  // the discrete list, in file order; empty for a range
    bool rateRange = false;
    int minRate = 0;
    int maxRate = 0;

    bool IsJpeg() const { return format == "MJPG"; }
};

struct CameraDescription {
    std::string name;
    std::string path;
    std::vector<VideoMode> modes;
    int failAfterFrames = -1;  // -1: never fails
    int startDelayMs = 0;      // the first frame comes this long after each start
    int mjpgReplayFrames = 0;  // 0: every MJPG frame encoded afresh
    int flash = 0;             // 1: white for the first 100 ms of every second (FlashAndBeep.h)
};

struct MicrophoneDescription {
    std::string name;
    std::string path;
    int frequency = 440;
    int rate = 48000;
    int channels = 1;
    int failAfterMs = -1;  // -1: never fails
    int silentFirstMs = 0; // no sound for this long after the start
    int beep = 0;          // 1: the tone loud for the first 100 ms of every second only
    int clockPpm = 0;      // its clock runs this many millionths fast (negative: slow)
};

struct DeviceDescription {
    enum class Kind { Camera, Microphone };
    Kind kind = Kind::Camera;
    CameraDescription camera;          // when kind == Camera
    MicrophoneDescription microphone;  // when kind == Microphone
    const std::string& Name() const { return kind == Kind::Camera ? camera.name : microphone.name; }
    const std::string& Path() const { return kind == Kind::Camera ? camera.path : microphone.path; }
};

struct DescriptionSet {
    std::vector<DeviceDescription> devices;  // empty when there are problems
    std::vector<std::string> problems;       // one readable line per fault, with its line number
};

// Parses the whole text of a description file.
DescriptionSet ParseDescriptions(const std::string& text);

// Parses a `formats=` value; nullopt (and a reason) when it is malformed.
std::optional<std::vector<VideoMode>> ParseFormats(const std::string& text, std::string* reason = nullptr);
// The `formats=` value that describes `modes` (ParseFormats reads it back).
std::string FormatsText(const std::vector<VideoMode>& modes);

// Reads and parses a file; a file that is missing, unreadable or describes nothing is a
// problem too.
DescriptionSet LoadDescriptionFile(const std::string& fileName);

}  // namespace testdevices
