#include "SyntheticGst.h"

#include "FrameStampPattern.h"
#include "tests/common/TestRegistry.h"

#include <QDir>
#include <QFile>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdlib>

namespace synthetic {
namespace {

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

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
    qputenv("GST_PLUGIN_FEATURE_RANK",
            "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,"
            "pipewiredeviceprovider:NONE,decklinkdeviceprovider:NONE,libcameraprovider:NONE,vulkandeviceprovider:NONE");
    gst_init(nullptr, nullptr);
}

std::string UseDescription(const QByteArray& text)
{
    static std::atomic<int> counter{0};
    const QString path = TempDir().filePath(QStringLiteral("devices-%1.txt").arg(counter++));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    file.close();
    UseDescriptionPath(QFile::encodeName(path).toStdString());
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

DeviceList::~DeviceList()
{
    for (GstDevice* device : devices)
        gst_object_unref(device);
}

std::unique_ptr<DeviceList> MonitorDevices(const char* classes)
{
    // Probed as the program lists devices, without starting the monitor: a started monitor
    // starts every provider, the hidden ones too (a sound server's connect to it).
    auto list = std::make_unique<DeviceList>();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, classes, nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next)
        list->devices.push_back(GST_DEVICE(item->data));
    g_list_free(devices);
    gst_object_unref(monitor);
    return list;
}

std::string DisplayName(GstDevice* device)
{
    gchar* name = gst_device_get_display_name(device);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

std::string DeviceClass(GstDevice* device)
{
    gchar* name = gst_device_get_device_class(device);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

std::string DeviceProperty(GstDevice* device, const char* key)
{
    GstStructure* properties = gst_device_get_properties(device);
    std::string result;
    if (properties) {
        const GValue* value = gst_structure_get_value(properties, key);
        if (value) {
            gchar* text = G_VALUE_HOLDS_STRING(value) ? g_value_dup_string(value) : gst_value_serialize(value);
            result = text ? text : "";
            g_free(text);
        }
        gst_structure_free(properties);
    }
    return result;
}

GstDevice* FindDevice(const DeviceList& list, const std::string& name)
{
    for (GstDevice* device : list.devices)
        if (DisplayName(device) == name)
            return device;
    return nullptr;
}

Pipeline::Pipeline(GstElement* pipeline)
    : pipeline_(pipeline)
    , sink_(gst_bin_get_by_name(GST_BIN(pipeline), "sink"))
{
}

std::unique_ptr<Pipeline> Pipeline::WithSource(GstElement* source, const std::string& tail)
{
    if (!source)
        return nullptr;
    GError* error = nullptr;
    // A leading identity lets the tail start with bare caps, as after an element in gst-launch.
    const std::string description =
        "identity ! " + (tail.empty() ? std::string("appsink name=sink") : tail + " ! appsink name=sink");
    GstElement* rest = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!rest) {
        g_clear_error(&error);
        gst_object_unref(gst_object_ref_sink(source));
        return nullptr;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, rest, nullptr);
    gst_element_link(source, rest);
    // The appsink lives inside the parsed bin; find it through the pipeline.
    auto result = std::make_unique<Pipeline>(pipeline);
    return result;
}

Pipeline::~Pipeline()
{
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (sink_)
        gst_object_unref(sink_);
    gst_object_unref(pipeline_);
}

bool Pipeline::Play()
{
    if (sink_)
        g_object_set(sink_, "max-buffers", 200u, "sync", FALSE, nullptr);
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

GstSample* Pipeline::Pull(int timeoutMs)
{
    if (!sink_)
        return nullptr;
    return gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
}

bool Pipeline::WaitForError(int timeoutMs, GError** error)
{
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
                                                     GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return false;
    gst_message_parse_error(message, error, nullptr);
    gst_message_unref(message);
    return true;
}

bool Pipeline::SawEos()
{
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_EOS);
    gst_object_unref(bus);
    if (message)
        gst_message_unref(message);
    return message != nullptr || (sink_ && gst_app_sink_is_eos(GST_APP_SINK(sink_)));
}

GstElement* Pipeline::Element(const char* name)
{
    return gst_bin_get_by_name(GST_BIN(pipeline_), name);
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
    QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                 GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
    QImage copy = image.copy();
    gst_video_frame_unmap(&frame);
    return copy;
}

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
