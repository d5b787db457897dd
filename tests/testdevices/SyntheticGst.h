#pragma once
// Helpers for tests that run the synthetic devices in real GStreamer pipelines: a private
// registry, the plugin from the build tree, real device providers ranked out, and a
// description file written into a temporary folder.

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include "DeviceProbe.h"

#include "capture/core/GstOwned.h"

#include <memory>
#include <string>
#include <vector>

namespace synthetic {

// Sets the environment once and initialises GStreamer (the environment must be in place
// before gst_init, so every test calls this first).
void StartGStreamer();

// Writes `text` as the description file and points VISTREL_SYNTHETIC_DEVICES at it.
// Returns the file's path.
std::string UseDescription(const QByteArray& text);
// Points VISTREL_SYNTHETIC_DEVICES at `path` (not necessarily an existing file), or unsets it.
void UseDescriptionPath(const std::string& path);
void UseNoDescription();

// What a device the monitor lists (ProbeDevices, DeviceProbe.h) says of itself.
std::string DisplayName(GstDevice* device);
std::string DeviceClass(GstDevice* device);
std::string DeviceProperty(GstDevice* device, const char* key);
// The first of `devices` named `name` (still owned by the list), or nullptr.
GstDevice* FindDevice(const std::vector<OwnedDevice>& devices, const std::string& name);

// A running pipeline ending in an appsink named "sink".
class Pipeline {
public:
    explicit Pipeline(OwnedElement pipeline);
    // Builds "<source> ! <tail> ! appsink name=sink" around a ready-made source element, which
    // the pipeline takes; nullptr without a source or when the tail does not parse.
    static std::unique_ptr<Pipeline> WithSource(OwnedElement source, const std::string& tail);
    ~Pipeline();
    // Sets PLAYING; false when the state change fails outright.
    bool Play();
    // The next sample, or nullptr after `timeoutMs` or at the end of the stream.
    OwnedSample Pull(int timeoutMs = 5000);
    // The first error on the bus within `timeoutMs` (with its domain and code), or nullptr.
    OwnedError WaitForError(int timeoutMs);
    bool SawEos();
    // The element of the pipeline named `name`, or nullptr.
    OwnedElement Element(const char* name);
    GstElement* Get() const { return pipeline_.get(); }

private:
    OwnedElement pipeline_;
    OwnedElement sink_;
};

// A copy of a BGRx/xRGB-free video sample as a QImage (the sample must be BGRx).
QImage ToImage(GstSample* sample);
// The mean luma (0..255) of a picture below the stamp band.
double MeanLumaBelowStamp(const QImage& image);

}  // namespace synthetic
