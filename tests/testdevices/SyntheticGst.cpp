/*
 * Shared helpers for the synthetic-device tests. StartGStreamer must run first: it sets the plugin
 * path, a private registry and provider ranks in the environment before gst_init reads them.
 * UseDescription writes description text to a file in a per-process temporary directory and sets
 * the variable that names that file; the tests call it before probing. Pipeline joins a source
 * element to a parsed tail that always ends in an appsink named "sink", then plays it, pulls
 * samples and reads error and EOS from the bus. ToImage and MeanLumaBelowStamp turn BGRx samples
 * into QImages and measure them.
 */
#include "SyntheticGst.h"

#include "FrameStampPattern.h"
#include "tests/common/TestRegistry.h"

#include <QDir>
#include <QFile>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace synthetic {
namespace {

// A function-local static, so one directory serves the whole process for the registry and every
// description file; QTemporaryDir removes it on exit.
QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

// The static flag makes repeat calls return at once, so only the first call sets the environment
// and initialises GStreamer.
void StartGStreamer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The plugin of this build tree; VISTREL_BINARY_DIR points at another tree when set.
    const QByteArray binary = qgetenv("VISTREL_BINARY_DIR");
    const QByteArray pluginDir =
        binary.isEmpty() ? QByteArray(VISTREL_TESTDEVICES_PLUGIN_DIR) : binary + "/capture/testdevices";
    qputenv("GST_PLUGIN_PATH", pluginDir);
    UseTestRegistry(TempDir().filePath("registry.bin"));
    // Ranking these providers NONE keeps the monitor from using them, so a probe does not list
    // real hardware or connect to a sound server.
    qputenv("GST_PLUGIN_FEATURE_RANK",
            "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,"
            "pipewiredeviceprovider:NONE,decklinkdeviceprovider:NONE,libcameraprovider:NONE,vulkandeviceprovider:NONE");
    gst_init(nullptr, nullptr);
}

std::string UseDescription(const QByteArray& text)
{
    // The counter gives each call its own file (devices-0.txt, devices-1.txt, …), so a later
    // description never overwrites an earlier one.
    static std::atomic<int> counter{0};
    const QString path = TempDir().filePath(QStringLiteral("devices-%1.txt").arg(counter++));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    file.close();
    UseDescriptionPath(QFile::encodeName(path).toStdString());
    // Returns the same encoded path that was put in the variable, so tests can find it in printed
    // messages.
    return QFile::encodeName(path).toStdString();
}

void UseDescriptionPath(const std::string& path)
{
    qputenv("VISTREL_SYNTHETIC_DEVICES", QByteArray::fromStdString(path));
}

void UseNoDescription()
{
    qunsetenv("VISTREL_SYNTHETIC_DEVICES");
}

std::string DisplayName(GstDevice* device)
{
    const OwnedString name(gst_device_get_display_name(device));
    return name ? name.get() : "";
}

std::string DeviceClass(GstDevice* device)
{
    const OwnedString name(gst_device_get_device_class(device));
    return name ? name.get() : "";
}

// Gives "" when the device has no properties or no such key. Strings are copied as they are, and
// other types are serialised, so a boolean reads "true".
std::string DeviceProperty(GstDevice* device, const char* key)
{
    const OwnedStructure properties(gst_device_get_properties(device));
    const GValue* value = properties ? gst_structure_get_value(properties.get(), key) : nullptr;
    if (!value)
        return "";
    const OwnedString text(G_VALUE_HOLDS_STRING(value) ? g_value_dup_string(value) : gst_value_serialize(value));
    return text ? text.get() : "";
}

// Returns the first device with that display name, or null. The pointer is borrowed from `devices`
// and is valid only as long as that vector.
GstDevice* FindDevice(const std::vector<OwnedDevice>& devices, const std::string& name)
{
    for (const OwnedDevice& device : devices)
        if (DisplayName(device.get()) == name)
            return device.get();
    return nullptr;
}

// gst_bin_get_by_name searches nested bins too, so the sink is found inside the parsed tail bin.
// With no element named "sink", sink_ stays null and Pull returns null.
Pipeline::Pipeline(OwnedElement pipeline)
    : pipeline_(std::move(pipeline))
    , sink_(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"))
{
}

std::unique_ptr<Pipeline> Pipeline::WithSource(OwnedElement source, const std::string& tail)
{
    if (!source)
        return nullptr;
    // A leading identity lets the tail start with bare caps, as after an element in gst-launch.
    const std::string description =
        "identity ! " + (tail.empty() ? std::string("appsink name=sink") : tail + " ! appsink name=sink");
    GError* parseError = nullptr;
    const OwnedElement rest = AdoptFloating(gst_parse_bin_from_description(description.c_str(), TRUE, &parseError));
    const OwnedError error(parseError);
    if (!rest)
        return nullptr;
    OwnedElement pipeline = AdoptFloating(gst_pipeline_new(nullptr));
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), rest.get(), nullptr);
    gst_element_link(source.get(), rest.get());
    // The appsink lives inside the parsed bin; find it through the pipeline.
    return std::make_unique<Pipeline>(std::move(pipeline));
}

// Setting NULL stops the streaming threads before the elements are released.
Pipeline::~Pipeline()
{
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

// sync off hands samples to Pull as they arrive rather than at their clock time, and max-buffers
// bounds the queue at 200. An ASYNC state change counts as success.
bool Pipeline::Play()
{
    if (sink_)
        g_object_set(sink_.get(), "max-buffers", 200u, "sync", FALSE, nullptr);
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

OwnedSample Pipeline::Pull(int timeoutMs)
{
    if (!sink_)
        return nullptr;
    return OwnedSample(
        gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND));
}

// Waits up to timeoutMs for an error message. Messages of other types popped on the way are
// discarded, which is why SawEos also asks the appsink.
OwnedError Pipeline::WaitForError(int timeoutMs)
{
    const OwnedBus bus(gst_element_get_bus(pipeline_.get()));
    const OwnedMessage message(
        gst_bus_timed_pop_filtered(bus.get(), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND, GST_MESSAGE_ERROR));
    if (!message)
        return nullptr;
    GError* error = nullptr;
    gst_message_parse_error(message.get(), &error, nullptr);
    return OwnedError(error);
}

bool Pipeline::SawEos()
{
    const OwnedBus bus(gst_element_get_bus(pipeline_.get()));
    const OwnedMessage message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_EOS));
    return message != nullptr || (sink_ && gst_app_sink_is_eos(GST_APP_SINK(sink_.get())));
}

OwnedElement Pipeline::Element(const char* name)
{
    return OwnedElement(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name));
}

QImage ToImage(GstSample* sample)
{
    GstVideoInfo info;
    if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx)
        return {};
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return {};
    // RGB32 is read as 32-bit 0xffRRGGBB words, which on a little-endian machine are laid out in
    // memory as B, G, R, x, matching BGRx.
    QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                 GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
    // The QImage only wraps the mapped memory, so it is deep-copied before the unmap.
    QImage copy = image.copy();
    gst_video_frame_unmap(&frame);
    return copy;
}

// Averages qGray over every fourth pixel in each direction, starting one row below the stamp band.
// It returns 0 when no row is left below the band.
double MeanLumaBelowStamp(const QImage& image)
{
    const int top = framestamp::BandHeight(image.height()) + 1;
    double sum = 0;
    int count = 0;
    for (int y = top; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return count ? sum / count : 0;
}

}  // namespace synthetic
