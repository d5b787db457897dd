#pragma once
// Owned GStreamer and GLib references: each releases itself when it goes out of scope, so no
// early return leaks one.

#include <gst/gst.h>

#include <memory>

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstMiniObjectUnref {
    void operator()(gpointer object) const { gst_mini_object_unref(GST_MINI_OBJECT_CAST(object)); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using OwnedElement = std::unique_ptr<GstElement, GstObjectUnref>;
using OwnedPad = std::unique_ptr<GstPad, GstObjectUnref>;
using OwnedBus = std::unique_ptr<GstBus, GstObjectUnref>;
using OwnedClock = std::unique_ptr<GstClock, GstObjectUnref>;
using OwnedCaps = std::unique_ptr<GstCaps, GstMiniObjectUnref>;
using OwnedSample = std::unique_ptr<GstSample, GstMiniObjectUnref>;
using OwnedBuffer = std::unique_ptr<GstBuffer, GstMiniObjectUnref>;
using OwnedMessage = std::unique_ptr<GstMessage, GstMiniObjectUnref>;
using OwnedError = std::unique_ptr<GError, GErrorFree>;
using OwnedString = std::unique_ptr<gchar, GFree>;

// Takes a floating reference (a new element) as an owned one.
inline OwnedElement AdoptFloating(GstElement* element)
{
    return OwnedElement(element ? GST_ELEMENT(gst_object_ref_sink(element)) : nullptr);
}

// Devices, their providers and monitors, lists of devices, buffer pools and structures.
struct GstStructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
// A GList of GstObjects (devices as a monitor or provider lists them), each released with it.
struct GstObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, gst_object_unref); }
};

using OwnedDevice = std::unique_ptr<GstDevice, GstObjectUnref>;
using OwnedDeviceProvider = std::unique_ptr<GstDeviceProvider, GstObjectUnref>;
using OwnedDeviceMonitor = std::unique_ptr<GstDeviceMonitor, GstObjectUnref>;
using OwnedBufferPool = std::unique_ptr<GstBufferPool, GstObjectUnref>;
using OwnedObjectList = std::unique_ptr<GList, GstObjectListFree>;
using OwnedStructure = std::unique_ptr<GstStructure, GstStructureFree>;
