/*
 * Maps picture property ids to the GstColorBalance channels of a camera's source element.
 * DeviceColorBalance follows the newest live element through a weak reference and otherwise makes
 * one probe element from the device, which is never started; under one lock it stores first-seen
 * defaults and every value set. ColorBalanceControls turns an id into a channel label and fetches
 * the element and channel again on each call, so the controls follow whatever element Adopt named
 * last. Set records each value with Keep, and Adopt applies the kept values to each new element.
 */
#include "capture/core/GstColorBalance.h"

#include "capture/core/PictureProperties.h"

#include <gst/video/colorbalance.h>

#include <functional>

namespace {

using OwnedColorBalance = std::unique_ptr<GstColorBalance, GstObjectUnref>;

// The GstColorBalance of a live source element (the element itself or one inside its bin).
OwnedColorBalance BalanceOf(GstElement* element)
{
    if (!element)
        return nullptr;
    if (GST_IS_COLOR_BALANCE(element))
        return OwnedColorBalance(GST_COLOR_BALANCE(gst_object_ref(element)));
    // gst_bin_get_by_interface returns a referenced element, so it is owned here without another
    // ref.
    if (GST_IS_BIN(element))
        if (GstElement* inner = gst_bin_get_by_interface(GST_BIN(element), GST_TYPE_COLOR_BALANCE))
            return OwnedColorBalance(GST_COLOR_BALANCE(inner));
    return nullptr;
}

// Ids other than these four give nullptr, so GetRange, Get and Set return false for them.
const char* ChannelOfId(int id)
{
    switch (id) {
    case PictureIdBrightness: return "BRIGHTNESS";
    case PictureIdContrast: return "CONTRAST";
    case PictureIdHue: return "HUE";
    case PictureIdSaturation: return "SATURATION";
    default: return nullptr;
    }
}

// The first channel that matches wins. The full-label test ignores case, but the suffix test does
// not.
GstColorBalanceChannel* FindChannel(GstColorBalance* balance, const char* label)
{
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        if (channel->label && g_ascii_strcasecmp(channel->label, label) == 0)
            return channel;
        // Drivers often prefix the label ("V4L2_BRIGHTNESS" and the like).
        if (channel->label && g_str_has_suffix(channel->label, label))
            return channel;
    }
    return nullptr;
}

// Picture controls acting on the newest live element of a device.
class ColorBalanceControls final : public PictureControls {
public:
    explicit ColorBalanceControls(std::shared_ptr<DeviceColorBalance> device) : device(std::move(device)) {}
    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step, int32_t& defaultValue) override;
    bool Get(int id, int32_t& value) override;
    bool Set(int id, int32_t value, int flags) override;

private:
    // Runs `use` with the camera's colour balance and the channel named `label`; false (and
    // `use` not run) when the camera or the channel is not there.
    bool WithChannel(const char* label,
                     const std::function<void(GstColorBalance*, GstColorBalanceChannel*)>& use) const;

    std::shared_ptr<DeviceColorBalance> device;
};

bool ColorBalanceControls::WithChannel(
    const char* label, const std::function<void(GstColorBalance*, GstColorBalanceChannel*)>& use) const
{
    // The channel belongs to `balance`, which is held until the call returns, so `use` never sees
    // a released channel.
    const OwnedElement element = device->ControlElement();
    const OwnedColorBalance balance = BalanceOf(element.get());
    GstColorBalanceChannel* channel = balance ? FindChannel(balance.get(), label) : nullptr;
    if (channel)
        use(balance.get(), channel);
    return channel != nullptr;
}

bool ColorBalanceControls::GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step,
                                    int32_t& defaultValue)
{
    const char* label = ChannelOfId(id);
    return label && WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        minimum = channel->min_value;
        maximum = channel->max_value;
        // Colour balance channels declare no step, so every integer from min to max is offered.
        step = 1;
        int32_t fresh = 0;
        // Only the first reading is remembered, so later ranges report the same default even after
        // Set has changed the element's value.
        if (!device->DefaultOf(label, fresh)) {
            fresh = gst_color_balance_get_value(balance, channel);
            device->RememberDefault(label, fresh);
        }
        defaultValue = fresh;
    });
}

bool ColorBalanceControls::Get(int id, int32_t& value)
{
    const char* label = ChannelOfId(id);
    return label && WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        value = gst_color_balance_get_value(balance, channel);
    });
}

bool ColorBalanceControls::Set(int id, int32_t value, int flags)
{
    const char* label = ChannelOfId(id);
    if (!label)
        return false;
    // Colour balance has no automatic mode: automatic means the element's default.
    if (flags & FlagsAuto) {
        // Before GetRange has remembered a default, the value passed in is set unchanged.
        int32_t fresh = 0;
        if (device->DefaultOf(label, fresh))
            value = fresh;
    }
    return WithChannel(label, [&](GstColorBalance* balance, GstColorBalanceChannel* channel) {
        gst_color_balance_set_value(balance, channel, value);
        // Only values that reached a channel are kept and applied again to later elements.
        device->Keep(label, value);
    });
}

}  // namespace

DeviceColorBalance::DeviceColorBalance(GstDevice* device) : device(GST_DEVICE(gst_object_ref(device)))
{
    // A weak reference lets the session's element be destroyed freely; g_weak_ref_get then returns
    // null and ControlElement falls back to the probe.
    g_weak_ref_init(&lastElement, nullptr);
}

DeviceColorBalance::~DeviceColorBalance()
{
    g_weak_ref_clear(&lastElement);
}

void DeviceColorBalance::Adopt(GstElement* element)
{
    g_weak_ref_set(&lastElement, element);
    // The kept values are copied under the lock and applied outside it, so channel calls never
    // hold the guard.
    std::map<std::string, int32_t> values;
    {
        std::lock_guard lock(guard);
        values = kept;
    }
    if (values.empty())
        return;
    const OwnedColorBalance balance = BalanceOf(element);
    if (!balance)
        return;
    for (const auto& [label, value] : values)
        if (GstColorBalanceChannel* channel = FindChannel(balance.get(), label.c_str()))
            gst_color_balance_set_value(balance.get(), channel, value);
}

OwnedElement DeviceColorBalance::ControlElement() const
{
    // g_weak_ref_get returns a new reference, which OwnedElement takes over.
    if (auto* live = static_cast<GstElement*>(g_weak_ref_get(&lastElement)))
        return OwnedElement(live);
    std::lock_guard lock(guard);
    // The probe is made once; if the device makes no element, probe stays null and the next call
    // tries again.
    if (!probe)
        probe = AdoptFloating(gst_device_create_element(device.get(), nullptr));
    return OwnedElement(probe ? GST_ELEMENT(gst_object_ref(probe.get())) : nullptr);
}

bool DeviceColorBalance::DefaultOf(const char* label, int32_t& value) const
{
    std::lock_guard lock(guard);
    const auto found = defaults.find(label);
    if (found == defaults.end())
        return false;
    value = found->second;
    return true;
}

void DeviceColorBalance::RememberDefault(const char* label, int32_t value) const
{
    std::lock_guard lock(guard);
    // emplace leaves an existing entry alone, so the first default remembered stays.
    defaults.emplace(label, value);
}

void DeviceColorBalance::Keep(const char* label, int32_t value) const
{
    std::lock_guard lock(guard);
    kept[label] = value;
}

std::shared_ptr<PictureControls> ColorBalanceControlsOf(std::shared_ptr<DeviceColorBalance> balance)
{
    // Checks up front, so callers get nullptr instead of controls whose every call fails.
    if (!BalanceOf(balance->ControlElement().get()))
        return nullptr;
    return std::make_shared<ColorBalanceControls>(std::move(balance));
}
