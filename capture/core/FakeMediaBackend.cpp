#include "capture/core/FakeMediaBackend.h"

#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

FakeMediaControls::Control& FakeMediaControls::Add(int id, int32_t minimum, int32_t maximum, int32_t step,
                                                   int32_t defaultValue, int32_t value)
{
    // Re-adding an id resets every flag to its default. The returned reference stays valid as
    // other ids are added, since map entries do not move.
    Control& control = controls[id];
    control = Control{};
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = defaultValue;
    control.value = value;
    return control;
}

bool FakeMediaControls::GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step,
                                 int32_t& defaultValue)
{
    const auto found = controls.find(id);
    // A vanished camera, an unknown id or an unreadable range all give false and leave the outputs
    // untouched.
    if (vanished || found == controls.end() || !found->second.rangeReadable)
        return false;
    minimum = found->second.minimum;
    maximum = found->second.maximum;
    step = found->second.step;
    defaultValue = found->second.defaultValue;
    return true;
}

bool FakeMediaControls::Get(int id, int32_t& value)
{
    const auto found = controls.find(id);
    if (vanished || found == controls.end() || !found->second.valueReadable)
        return false;
    value = found->second.value;
    return true;
}

bool FakeMediaControls::Set(int id, int32_t value, int flags)
{
    const auto found = controls.find(id);
    // The value is stored even when the automatic flag is set: flags 3 (auto and manual) store it
    // and mark the control automatic.
    const bool accepted = !vanished && found != controls.end() && found->second.settable;
    if (accepted) {
        found->second.value = value;
        found->second.automatic = (flags & FlagsAuto) != 0;
    }
    // Rejected calls are logged too, and before the callback runs, so onSet can inspect the whole
    // log including this call.
    setCalls.push_back({id, value, flags, accepted});
    if (onSet)
        onSet(setCalls.back());
    return accepted;
}

MediaResult FakeMediaPin::QueryDirection(PinDirection& value)
{
    value = direction;
    return kMediaOk;
}

MediaResult FakeMediaPin::QueryCategory(PinCategory& value)
{
    if (categoryResult == kMediaOk)
        value = category;
    return categoryResult;
}

MediaResult FakeMediaPin::GetCapabilities(std::vector<MediaCapability>& list)
{
    // Counted even when the read fails, which then yields an empty list.
    ++capabilityReads;
    list.clear();
    if (capabilitiesResult == kMediaOk)
        list = capabilities;
    return capabilitiesResult;
}

MediaResult FakeMediaPin::GetFormat(MediaFormatRequest& format)
{
    if (getFormatResult == kMediaOk)
        format = current;
    return getFormatResult;
}

MediaResult FakeMediaPin::SetFormat(const MediaFormatRequest& format, SharedCaps& appliedCaps)
{
    // Rejected requests are recorded as well; on failure the current format and appliedCaps stay
    // as they were.
    setRequests.push_back(format);
    if (setFormatResult != kMediaOk)
        return setFormatResult;
    current = format;
    // A request without caps answers with empty appliedCaps. Empty caps are copied without a
    // framerate, since there is no structure to set it on.
    OwnedCaps applied(format.caps ? gst_caps_copy(format.caps.get()) : nullptr);
    if (applied && !gst_caps_is_empty(applied.get()))
        gst_caps_set_simple(applied.get(), "framerate", GST_TYPE_FRACTION, format.rateNumerator,
                            format.rateDenominator, nullptr);
    appliedCaps = SharedCaps(std::move(applied));
    return kMediaOk;
}

MediaResult FakeMediaFilter::EnumPins(std::vector<std::shared_ptr<MediaPin>>& list) const
{
    ++pinEnumerations;
    list.clear();
    // On failure the list stays empty rather than partly filled.
    if (MediaFailed(enumPinsResult))
        return enumPinsResult;
    list.assign(pins.begin(), pins.end());
    return enumPinsResult;
}

MediaResult FakeMediaFilter::QueryPictureControls(std::shared_ptr<PictureControls>& controls) const
{
    ++controlQueries;
    controls = pictureControls;
    return pictureControls ? kMediaOk : kMediaNoInterface;
}

MediaResult FakeMediaDevice::OpenProperties()
{
    return openResult;
}

MediaResult FakeMediaDevice::ReadProperty(DeviceProperty property, QString& value)
{
    // Any property other than these three reads the path.
    const std::optional<QString>* source = property == DeviceProperty::FriendlyName ? &name
        : property == DeviceProperty::Clsid                                          ? &clsid
        : property == DeviceProperty::Hardware                                       ? &hardware
                                                                                     : &path;
    // An unset optional fails with the value left untouched.
    if (!source->has_value())
        return kMediaFail;
    value = **source;
    return kMediaOk;
}

MediaResult FakeMediaDevice::Bind(std::shared_ptr<MediaFilter>& bound)
{
    ++binds;
    // On failure `bound` keeps whatever it held. A non-failing code other than kMediaOk still
    // binds and is passed back.
    if (MediaFailed(bindResult))
        return bindResult;
    bound = filter;
    return bindResult;
}

MediaResult FakeMediaBackend::ListDevices(DeviceCategory category,
                                          std::vector<std::shared_ptr<MediaDeviceEntry>>& devices)
{
    ++listings;
    devices.clear();
    if (MediaFailed(listResult))
        return listResult;
    const auto& source = category == DeviceCategory::Video ? cameras : microphones;
    devices.assign(source.begin(), source.end());
    // No devices is not a failure but kMediaFalse, which the enumeration reads as zero devices.
    return devices.empty() ? kMediaFalse : kMediaOk;
}

std::shared_ptr<FakeMediaDevice> FakeMediaBackend::AddCamera(const QString& name, const QString& path)
{
    auto device = std::make_shared<FakeMediaDevice>();
    device->name = name;
    device->clsid = QStringLiteral("fakecamerasrc");
    device->path = path;
    // A default pin: an output of the capture category without capabilities. Microphones get no
    // pin.
    device->filter->pins.push_back(std::make_shared<FakeMediaPin>());
    cameras.push_back(device);
    return device;
}

std::shared_ptr<FakeMediaDevice> FakeMediaBackend::AddMicrophone(const QString& name, const QString& path)
{
    auto device = std::make_shared<FakeMediaDevice>();
    device->name = name;
    device->clsid = QStringLiteral("fakeaudiosrc");
    device->path = path;
    microphones.push_back(device);
    return device;
}

MediaCapability MakeVideoCapability(const QString& subtype, int32_t width, int32_t height, int32_t maxRate,
                                    int32_t minRate)
{
    MediaCapability capability;
    const bool jpeg = subtype == QLatin1String("MJPG");
    capability.mediaType = jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw");
    capability.format = jpeg ? QString() : subtype;
    capability.width = width;
    capability.height = height;
    // Intervals are in 100-nanosecond units: maxRate 30 gives 10'000'000 / 30 = 333333. With
    // minRate 0 the longest interval is 100 times that, 33333300; with maxRate 0 both are 0.
    capability.minFrameInterval = maxRate > 0 ? 10'000'000 / maxRate : 0;
    capability.maxFrameInterval = minRate > 0 ? 10'000'000 / minRate : capability.minFrameInterval * 100;
    int64_t bitsPerPixel = 16;
    if (subtype == QLatin1String("I420") || subtype == QLatin1String("YV12") || subtype == QLatin1String("NV12"))
        bitsPerPixel = 12;
    else if (subtype == QLatin1String("BGRx") || subtype == QLatin1String("xRGB"))
        bitsPerPixel = 32;
    else if (subtype == QLatin1String("BGR") || subtype == QLatin1String("RGB"))
        bitsPerPixel = 24;
    // 640×480 YUY2 at 30 gives 640 × 480 × 16 × 30 = 147456000. MJPG keeps the 16-bit default, and
    // a negative rate counts as 0.
    capability.maxBitsPerSecond = int64_t(width) * height * bitsPerPixel * std::max(maxRate, 0);
    // Caps need an initialised GStreamer, so a test need not initialise it itself.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // The caps carry media type, format and size only; the rate stays open as in a camera's
    // capabilities. The structure is released into the caps, which then own it.
    OwnedStructure structure(gst_structure_new_empty(capability.mediaType.toUtf8().constData()));
    if (!jpeg)
        gst_structure_set(structure.get(), "format", G_TYPE_STRING, subtype.toUtf8().constData(), nullptr);
    gst_structure_set(structure.get(), "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
    capability.caps = SharedCaps(OwnedCaps(gst_caps_new_full(structure.release(), nullptr)));
    return capability;
}
