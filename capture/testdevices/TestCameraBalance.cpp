/*
 * Implements GstColorBalance for the synthetic camera. Four channels named from kChannelNames hold
 * values from -1000 to 1000 in the camera state, guarded by the object lock, and ApplyBalance
 * pushes them onto the running chain's videobalance. Values set while no chain runs are kept, and
 * BuildChain applies them through ApplyBalance once the chain is built.
 */
#include "TestCameraBalance.h"

namespace testcamera {
namespace {

constexpr int kChannelMin = -1000;
constexpr int kChannelMax = 1000;

// Matches the label against kChannelNames, and the position found is the slot in state.balance. A
// null channel, a null label or an unknown label gives -1.
int ChannelIndex(GstColorBalanceChannel* channel)
{
    for (size_t i = 0; i < kChannelNames.size(); ++i)
        if (channel && channel->label && g_str_equal(channel->label, kChannelNames[i]))
            return static_cast<int>(i);
    return -1;
}

const GList* ListChannels(GstColorBalance* balance)
{
    return VISTREL_TEST_CAMERA_SOURCE(balance)->state.channels.get();
}

void SetChannelValue(GstColorBalance* balance, GstColorBalanceChannel* channel, gint value)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(balance);
    const int index = ChannelIndex(channel);
    if (index < 0)
        return;
    // For example, 1500 is stored as 1000.
    value = CLAMP(value, kChannelMin, kChannelMax);
    GST_OBJECT_LOCK(self);
    const bool changed = self->state.balance[index] != value;
    self->state.balance[index] = value;
    GST_OBJECT_UNLOCK(self);
    // Called after unlocking because ApplyBalance takes the object lock itself.
    ApplyBalance(self);
    // The change signal is sent only when the stored value actually differs.
    if (changed)
        gst_color_balance_value_changed(balance, channel, value);
}

gint GetChannelValue(GstColorBalance* balance, GstColorBalanceChannel* channel)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(balance);
    const int index = ChannelIndex(channel);
    // An unknown channel reads as the neutral 0.
    if (index < 0)
        return 0;
    GST_OBJECT_LOCK(self);
    const int value = self->state.balance[index];
    GST_OBJECT_UNLOCK(self);
    return value;
}

GstColorBalanceType GetBalanceType(GstColorBalance*)
{
    return GST_COLOR_BALANCE_SOFTWARE;
}

}  // namespace

OwnedChannelList NewBalanceChannels()
{
    GList* channels = nullptr;
    for (const char* name : kChannelNames) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(g_object_new(GST_TYPE_COLOR_BALANCE_CHANNEL, nullptr));
        channel->label = g_strdup(name);
        channel->min_value = kChannelMin;
        channel->max_value = kChannelMax;
        channels = g_list_append(channels, channel);
    }
    return OwnedChannelList(channels);
}

void ApplyBalance(VistrelTestCameraSource* self)
{
    GST_OBJECT_LOCK(self);
    // The values and a reference to the balancer are taken under the lock, so g_object_set runs
    // without holding it.
    const auto values = self->state.balance;
    GstElement* running = self->state.chain.balancer.get();
    const OwnedElement balancer(running ? GST_ELEMENT(gst_object_ref(running)) : nullptr);
    GST_OBJECT_UNLOCK(self);
    // There is no balancer in the replay chain or when no chain runs, so the values stay stored
    // only. For example, contrast 500 becomes 1.5 and brightness -1000 becomes -1.0.
    if (!balancer)
        return;
    // Channel units -1000..1000 map onto videobalance's ranges with 0 as the neutral value.
    g_object_set(balancer.get(), "brightness", values[0] / 1000.0, "contrast", 1.0 + values[1] / 1000.0, "hue",
                 values[2] / 1000.0, "saturation", 1.0 + values[3] / 1000.0, nullptr);
}

void InitColorBalance(GstColorBalanceInterface* iface)
{
    iface->list_channels = ListChannels;
    iface->set_value = SetChannelValue;
    iface->get_value = GetChannelValue;
    iface->get_balance_type = GetBalanceType;
}

}  // namespace testcamera
