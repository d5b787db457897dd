/*
 * Turns parsed video modes into GStreamer caps and picks one fixed output from caps a consumer
 * accepts. BuildCameraCaps makes one structure per mode with square pixels. ChooseOutputCaps walks
 * the accepted structures in order, drops zero rates from lists, and fixates the size toward
 * 640x480 and the rate toward 30/1. It returns the first structure that still has a nonzero size.
 */
#include "CameraCaps.h"

namespace testdevices {
namespace {

void SetFraction(GValue* value, int numerator)
{
    g_value_init(value, GST_TYPE_FRACTION);
    gst_value_set_fraction(value, numerator, 1);
}

bool IsZeroFraction(const GValue* value)
{
    return GST_VALUE_HOLDS_FRACTION(value) && gst_value_get_fraction_numerator(value) == 0;
}

bool HasZeroSize(const GstStructure* structure)
{
    // Only fields held as plain ints are checked here; a width given as a range or list passes and
    // is checked again after fixation.
    for (const char* field : {"width", "height"}) {
        int size = 0;
        if (gst_structure_get_int(structure, field, &size) && size <= 0)
            return true;
    }
    return false;
}

// Drops 0/1 from a rate list when the list has another rate; true when a usable rate remains.
bool PreferNonZeroRate(GstStructure* structure)
{
    const GValue* rate = gst_structure_get_value(structure, "framerate");
    if (!rate)
        return true;
    // Only lists are filtered, so a lone 0/1 fraction or a range stays as it is. Example: {0/1,
    // 15/1, 30/1} becomes {15/1, 30/1}.
    if (GST_VALUE_HOLDS_LIST(rate)) {
        GValue kept = G_VALUE_INIT;
        g_value_init(&kept, GST_TYPE_LIST);
        const guint size = gst_value_list_get_size(rate);
        for (guint i = 0; i < size; ++i) {
            const GValue* item = gst_value_list_get_value(rate, i);
            if (!IsZeroFraction(item))
                gst_value_list_append_value(&kept, item);
        }
        // If every entry was 0/1, the new list is empty and is dropped, so the original list stays
        // and a zero rate can still be chosen.
        if (gst_value_list_get_size(&kept) > 0)
            gst_structure_take_value(structure, "framerate", &kept);
        else
            g_value_unset(&kept);
    }
    return true;
}

}  // namespace

OwnedCaps BuildCameraCaps(const std::vector<VideoMode>& modes)
{
    OwnedCaps caps(gst_caps_new_empty());
    for (const VideoMode& mode : modes) {
        GstStructure* structure = mode.IsJpeg()
            ? gst_structure_new_empty("image/jpeg")
            : gst_structure_new("video/x-raw", "format", G_TYPE_STRING, mode.format.c_str(), nullptr);
        gst_structure_set(structure, "width", G_TYPE_INT, mode.width, "height", G_TYPE_INT, mode.height, nullptr);
        GValue rate = G_VALUE_INIT;
        // A range becomes a fraction range of whole rates, one rate becomes a plain fraction, and
        // several become a list in file order; the structure then takes ownership of the value.
        if (mode.rateRange) {
            g_value_init(&rate, GST_TYPE_FRACTION_RANGE);
            gst_value_set_fraction_range_full(&rate, mode.minRate, 1, mode.maxRate, 1);
        } else if (mode.rates.size() == 1) {
            SetFraction(&rate, mode.rates.front());
        } else {
            g_value_init(&rate, GST_TYPE_LIST);
            for (int r : mode.rates) {
                GValue item = G_VALUE_INIT;
                SetFraction(&item, r);
                gst_value_list_append_and_take_value(&rate, &item);
            }
        }
        gst_structure_take_value(structure, "framerate", &rate);
        gst_structure_set(structure, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        gst_caps_append_structure(caps.get(), structure);
    }
    return caps;
}

OwnedCaps ChooseOutputCaps(const GstCaps* acceptable)
{
    if (!acceptable || gst_caps_is_any(acceptable))
        return nullptr;
    const guint count = gst_caps_get_size(acceptable);
    for (guint i = 0; i < count; ++i) {
        const GstStructure* candidate = gst_caps_get_structure(acceptable, i);
        if (HasZeroSize(candidate))
            continue;
        OwnedStructure structure(gst_structure_copy(candidate));
        PreferNonZeroRate(structure.get());
        // Fixation picks the value nearest the target inside a range or list. A width range
        // 320-1280 gives 640, and a rate list {15/1, 60/1} gives 15/1, which is 15 away from 30
        // against 30.
        gst_structure_fixate_field_nearest_int(structure.get(), "width", 640);
        gst_structure_fixate_field_nearest_int(structure.get(), "height", 480);
        if (gst_structure_has_field(structure.get(), "framerate"))
            gst_structure_fixate_field_nearest_fraction(structure.get(), "framerate", 30, 1);
        else
            gst_structure_set(structure.get(), "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        if (HasZeroSize(structure.get()))
            continue;
        // gst_caps_fixate settles any field still unfixed, such as a list of formats; the new caps
        // own the released structure.
        return OwnedCaps(gst_caps_fixate(gst_caps_new_full(structure.release(), nullptr)));
    }
    return nullptr;
}

}  // namespace testdevices
