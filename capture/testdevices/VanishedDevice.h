#pragma once
// How a synthetic device vanishes mid-stream, as a device whose node is taken away does: an
// error once, then no more data and no end of stream.
//
// Streaming thread, from a buffer probe.

#include "capture/core/GstOwned.h"

#include <gst/gst.h>

namespace testdevices {

// Ends the stream at `buffer` (the probe's, released here); `detail` says when it stopped,
// posted with the error unless `alreadyGone`.
inline GstPadProbeReturn VanishAt(GstElement* device, GstPadProbeInfo* info, GstBuffer* buffer, bool alreadyGone,
                                  const gchar* detail)
{
    if (!alreadyGone)
        GST_ELEMENT_ERROR(device, RESOURCE, READ, ("Device has been disconnected"), ("%s", detail));
    const OwnedBuffer dropped(buffer);   // a handled buffer is the probe's to release
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_FLUSHING;
    return GST_PAD_PROBE_HANDLED;
}

}  // namespace testdevices
