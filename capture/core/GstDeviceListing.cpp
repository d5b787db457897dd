#include "capture/core/GstDeviceListing.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstCapsFormats.h"
#include "capture/core/GstColorBalance.h"
#include "capture/core/GstOwned.h"
#include "capture/core/V4l2PictureControls.h"

#include <QFileInfo>

#include <utility>

namespace {

// A device's properties (null when it has none).
OwnedStructure PropertiesOf(GstDevice* device)
{
    return OwnedStructure(gst_device_get_properties(device));
}

QString StringProperty(const GstStructure* properties, const char* key)
{
    const GValue* value = properties ? gst_structure_get_value(properties, key) : nullptr;
    if (!value)
        return {};
    if (G_VALUE_HOLDS_STRING(value))
        return QString::fromUtf8(g_value_get_string(value));
    // Providers give numbers (a card's index) as text, but a number is read as one too.
    OwnedString text(gst_value_serialize(value));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// The device node or the sound server's object path, whichever the provider gives.
QString DevicePathOf(GstDevice* device)
{
    const OwnedStructure properties = PropertiesOf(device);
    for (const char* key : {"api.v4l2.path", "device.path", "object.path", "node.name", "device.string",
                            "api.alsa.path", "udev.id"}) {
        QString path = StringProperty(properties.get(), key);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// A source that lends out memory its device may take back at any moment (PipeWire's source
// hands out the daemon's buffers, which go when the node renegotiates or disappears) is asked
// to copy each frame: the session keeps frames for photos, the preview converts them and a
// recording writes them after the source has moved on.
void KeepFramesOwn(GstElement* element)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "always-copy"))
        g_object_set(element, "always-copy", TRUE, nullptr);
}

// PipeWire's group of its timer driver (the "Dummy-Driver" of its default configuration).
constexpr const char* kTimerDriverGroup = "pipewire.dummy";
constexpr const char* kTimerCycle = "512/48000";

// A camera read through PipeWire joins the timer driver's group. PipeWire before 0.3.70 gives
// every graph without a driver of its own (a virtual microphone, a filter chain's source) to
// the first driver that has active followers; a camera node is a driver, and once the camera
// is read it drives such a microphone too: once per frame, a few milliseconds of sound each
// time, and the rest of the sound is lost before it reaches any program. In the timer's group
// the camera is read on the timer's cycles (it still delivers every frame as it comes), and
// the timer, now with followers, is the driver that microphones are given. The cycles are
// kept short (about 11 ms), so a frame waits at most that long for one: frames keep their
// places in a recording by when they arrive.
void JoinTimerDriverGroup(GstElement* element)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
        return;
    GstStructure* given = nullptr;
    g_object_get(element, "stream-properties", &given, nullptr);
    const OwnedStructure properties(given ? given : gst_structure_new_empty("props"));
    if (!gst_structure_has_field(properties.get(), "node.group"))
        gst_structure_set(properties.get(), "node.group", G_TYPE_STRING, kTimerDriverGroup, nullptr);
    if (!gst_structure_has_field(properties.get(), "node.latency"))
        gst_structure_set(properties.get(), "node.latency", G_TYPE_STRING, kTimerCycle, nullptr);
    g_object_set(element, "stream-properties", properties.get(), nullptr);
}

// A sound source's ring buffer holds a second instead of GStreamer's 200 ms. The audio sources
// count samples against the pipeline's clock, and when their reading falls behind by more than
// the ring buffer (a busy machine holding up the sound server or this program for a moment),
// they jump their timestamps ahead by its length: the sound after such a moment would seem to
// follow 200 ms of nothing, though none of it was lost. The latency stays one period.
void LeaveRoomForAStall(GstElement* element)
{
    constexpr gint64 kRingBufferMicroseconds = 1000000;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "buffer-time"))
        g_object_set(element, "buffer-time", kRingBufferMicroseconds, nullptr);
}

class GstDeviceFilter final : public MediaFilter {
public:
    explicit GstDeviceFilter(GstDevice* device)
        : device(GST_DEVICE(gst_object_ref(device))), balance(std::make_shared<DeviceColorBalance>(device))
    {
    }

    GstElement* CreateSourceElement(const char* name) const override
    {
        GstElement* element = gst_device_create_element(device.get(), name);
        if (!element)
            return nullptr;
        KeepFramesOwn(element);
        if (gst_device_has_classes(device.get(), "Video"))
            JoinTimerDriverGroup(element);
        else
            LeaveRoomForAStall(element);
        balance->Adopt(element);
        return element;
    }

    MediaResult EnumPins(std::vector<std::shared_ptr<MediaPin>>& pins) const override
    {
        pins.clear();
        pins.push_back(CreateDevicePin(device.get()));
        return kMediaOk;
    }

    MediaResult QueryPictureControls(std::shared_ptr<PictureControls>& controls) const override
    {
        // The V4L2 node the device names (a PipeWire camera names its node as well), else
        // its path; without one, the source element's colour balance.
        QString path = V4l2NodeOf(PropertiesOf(device.get()).get());
        if (path.isEmpty())
            path = DevicePathOf(device.get());
        if (auto v4l2 = OpenV4l2PictureControls(path)) {
            controls = std::move(v4l2);
            return kMediaOk;
        }
        controls = ColorBalanceControlsOf(balance);
        return controls ? kMediaOk : kMediaNoInterface;
    }

private:
    OwnedDevice device;
    std::shared_ptr<DeviceColorBalance> balance;
};

class GstDeviceEntry final : public MediaDeviceEntry {
public:
    explicit GstDeviceEntry(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device))) {}

    MediaResult OpenProperties() override { return kMediaOk; }
    MediaResult ReadProperty(DeviceProperty property, QString& value) override;
    MediaResult Bind(std::shared_ptr<MediaFilter>& filter) override
    {
        // A device that cannot make its element any more is not bindable.
        if (!AdoptFloating(gst_device_create_element(device.get(), nullptr))) {
            OwnedString name(gst_device_get_display_name(device.get()));
            qCWarning(lcCapture) << "device" << (name ? name.get() : "?") << "cannot be bound: it makes no element";
            return kMediaDeviceGone;
        }
        filter = std::make_shared<GstDeviceFilter>(device.get());
        return kMediaOk;
    }

private:
    OwnedDevice device;
};

MediaResult GstDeviceEntry::ReadProperty(DeviceProperty property, QString& value)
{
    switch (property) {
    case DeviceProperty::FriendlyName: {
        OwnedString name(gst_device_get_display_name(device.get()));
        if (!name)
            return kMediaFail;
        value = QString::fromUtf8(name.get());
        return kMediaOk;
    }
    case DeviceProperty::Clsid: {
        // The kind of element the device makes, named after its factory.
        OwnedElement element = AdoptFloating(gst_device_create_element(device.get(), nullptr));
        if (!element)
            return kMediaFail;
        GstElementFactory* factory = gst_element_get_factory(element.get());
        value = factory ? QString::fromUtf8(GST_OBJECT_NAME(factory))
                        : QString::fromUtf8(G_OBJECT_TYPE_NAME(element.get()));
        return kMediaOk;
    }
    case DeviceProperty::Hardware:
        value = HardwareOfDevice(PropertiesOf(device.get()).get(), gst_device_has_classes(device.get(), "Video"));
        return value.isEmpty() ? kMediaFail : kMediaOk;
    case DeviceProperty::DevicePath: {
        const QString path = DevicePathOf(device.get());
        if (path.isEmpty())
            return kMediaFail;
        value = path;
        return kMediaOk;
    }
    }
    return kMediaFail;
}

}  // namespace

QString V4l2NodeOf(const GstStructure* properties)
{
    QString node;
    if (properties) {
        node = StringProperty(properties, "api.v4l2.path");
        const QString path = StringProperty(properties, "device.path");
        const QString object = StringProperty(properties, "object.path");
        if (node.isEmpty() && path.startsWith(QLatin1String("/dev/video")))
            node = path;
        if (node.isEmpty() && object.startsWith(QLatin1String("v4l2:/dev/")))
            node = object.mid(5);
    }
    // One node under several names (/dev/v4l/by-id/... links) is one camera.
    const QString canonical = node.isEmpty() ? QString() : QFileInfo(node).canonicalFilePath();
    return canonical.isEmpty() ? node : canonical;
}

QString HardwareOfDevice(const GstStructure* properties, bool video)
{
    if (video)
        return V4l2NodeOf(properties);
    if (!properties)
        return {};
    // PulseAudio names the card and device as "alsa.card"/"alsa.device", PipeWire as well
    // or as "api.alsa.pcm.card"/"api.alsa.pcm.device".
    for (const auto& [cardKey, deviceKey] : {std::pair{"alsa.card", "alsa.device"},
                                             std::pair{"api.alsa.pcm.card", "api.alsa.pcm.device"}}) {
        const QString card = StringProperty(properties, cardKey);
        if (card.isEmpty())
            continue;
        QString device = StringProperty(properties, deviceKey);
        return QStringLiteral("alsa:%1,%2").arg(card, device.isEmpty() ? QStringLiteral("0") : device);
    }
    // A PipeWire node without a card (a virtual microphone, a Bluetooth headset, a program's
    // source) is named alike by PipeWire's provider and, through pipewire-pulse, by PulseAudio's.
    const QString node = StringProperty(properties, "node.name");
    return node.isEmpty() ? QString() : QStringLiteral("node:") + node;
}

std::shared_ptr<MediaDeviceEntry> CreateDeviceEntry(GstDevice* device)
{
    return std::make_shared<GstDeviceEntry>(device);
}

MediaResult ListMonitoredDevices(DeviceCategory category, std::vector<std::shared_ptr<MediaDeviceEntry>>& devices)
{
    devices.clear();
    const OwnedDeviceMonitor monitor(gst_device_monitor_new());
    if (!monitor) {
        qCWarning(lcCapture) << "devices cannot be listed: GStreamer made no device monitor";
        return kMediaFail;
    }
    gst_device_monitor_add_filter(monitor.get(), category == DeviceCategory::Video ? "Video/Source" : "Audio/Source",
                                  nullptr);
    const OwnedObjectList list(gst_device_monitor_get_devices(monitor.get()));
    for (const GList* item = list.get(); item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        // A sound server's monitor of an output (what the desktop plays) is not a microphone.
        if (StringProperty(PropertiesOf(device).get(), "device.class") != QLatin1String("monitor"))
            devices.push_back(CreateDeviceEntry(device));
    }
    return devices.empty() ? kMediaFalse : kMediaOk;
}
