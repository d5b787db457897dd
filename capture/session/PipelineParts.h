#pragma once
// Small pieces the session's pipelines share: building a branch behind a device's source
// element, dropping bus messages at once (errors go to a callback), turning errors into
// reasons and results, and what the preview's own elements share.
//
// Any thread, unless a function says otherwise.

#include "SessionResult.h"

#include "capture/core/GstOwned.h"

#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QString>

// The branch `name` made from `description`, with `source` (floating, always taken) linked in
// front of the element named `first`; nullptr with `reason` when it cannot be made.
OwnedElement BranchWithSource(const QByteArray& description, const char* name, GstElement* source, const char* first,
                             QString& reason);

// Nothing reads the session's buses: `handler` sees every message on the posting thread and
// must drop it. A null handler detaches.
void WatchBus(GstElement* pipeline, gpointer data, GstBusSyncHandler handler);

// The reason of an error message, "text (element)"; the details go to the log.
QString ErrorOfMessage(GstMessage* message);

QString ErrorText(GError* error, const char* fallback);

// The session's result for a failed file operation's errno.
SessionResult ResultOfErrno(int errorNumber);

// The caps negotiated on the sink pad of `sink` (null `sink` or not yet negotiated: none).
OwnedCaps CurrentSinkCaps(GstElement* sink);

// The running time of `pipeline` on its clock now, or -1 without a clock.
int64_t RunningTimeOf(GstElement* pipeline);

// Milliseconds on the monotonic clock: when a device was last heard from, for its watchdog.
inline qint64 MonotonicNowMs()
{
    return g_get_monotonic_time() / 1000;
}

// For the preview's own transforms: `caps` narrowed by a caps query's `filter` (may be null),
// as the new reference a transform_caps gives back.
GstCaps* FilteredCaps(OwnedCaps caps, GstCaps* filter);

// For the preview's own transforms, whose output size follows from the output caps alone:
// the size of an output frame (a GstBaseTransform transform_size).
gboolean VideoFrameSizeOfOutput(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps, gsize size,
                                GstCaps* othercaps, gsize* othersize);
