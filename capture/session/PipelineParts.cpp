/*
 * Gathers small helpers used across the session's pipelines. They keep no state between calls:
 * each builds, queries or translates something from GStreamer objects the caller hands in. Two of
 * them serve as GstBaseTransform callbacks for the preview's own elements.
 */
#include "PipelineParts.h"

#include <gst/video/video.h>

#include "SessionResult.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"

#include <cerrno>

OwnedElement BranchWithSource(const QByteArray& description, const char* name, GstElement* source, const char* first,
                              QString& reason)
{
    // `taken` holds the source from entry, so the failure returns release it; once added, the bin
    // holds its own reference.
    const OwnedElement taken = AdoptFloating(source);
    GError* rawError = nullptr;
    // FALSE means unlinked pads of the branch are not ghosted onto the bin. A parse with missing
    // elements may still return a bin along with an error, so both are checked.
    OwnedElement bin(AdoptFloating(gst_parse_bin_from_description(description.constData(), FALSE, &rawError)));
    OwnedError error(rawError);
    if (!bin || error) {
        reason = QString("the %1 branch cannot be made: %2").arg(name, ErrorText(error.get(), "missing element"));
        return nullptr;
    }
    gst_object_set_name(GST_OBJECT(bin.get()), name);
    gst_bin_add(GST_BIN(bin.get()), source);
    OwnedElement head(gst_bin_get_by_name(GST_BIN(bin.get()), first));
    if (!gst_element_link(source, head.get())) {
        reason = QString("the %1 source does not fit its branch (%2 cannot link to %3)")
                     .arg(name, QString::fromUtf8(GST_OBJECT_NAME(source)), first);
        return nullptr;
    }
    return bin;
}

void WatchBus(GstElement* pipeline, gpointer data, GstBusSyncHandler handler)
{
    OwnedBus bus(gst_element_get_bus(pipeline));
    // There is no destroy notify, so `data` must outlive the handler until it is detached with a
    // null one.
    gst_bus_set_sync_handler(bus.get(), handler, data, nullptr);
}

QString ErrorText(GError* error, const char* fallback)
{
    return QString::fromUtf8(error && error->message ? error->message : fallback);
}

QString ErrorOfMessage(GstMessage* message)
{
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    gst_message_parse_error(message, &rawError, &rawDebug);
    OwnedError error(rawError);
    OwnedString debug(rawDebug);
    const QString reason = QString("%1 (%2)").arg(ErrorText(error.get(), "stream error"),
                                                  QString::fromUtf8(GST_OBJECT_NAME(message->src)));
    // One line per failure, whatever the element put in its details.
    const QString details = QString::fromUtf8(debug ? debug.get() : "").simplified();
    qCWarning(lcSession).noquote() << "stream error:" << reason << "-" << details;
    return reason;
}

SessionResult ResultOfErrno(int errorNumber)
{
    switch (errorNumber) {
    // A full disk and an exhausted quota both count as no space. A name that exists, loops through
    // symlinks or names a directory counts as a file in the way. Any other error is a plain file
    // failure.
    case ENOSPC: case EDQUOT:
        return SessionResult::NoSpace;
    case EEXIST: case ELOOP: case EISDIR:
        return SessionResult::FileExists;
    default:
        return SessionResult::FileFailed;
    }
}

int64_t RunningTimeOf(GstElement* pipeline)
{
    if (!pipeline)
        return -1;
    OwnedClock clock(gst_element_get_clock(pipeline));
    if (!clock)
        return -1;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(pipeline);
    // Before the clock reaches the base time, the result is 0, never negative; -1 is kept for no
    // clock.
    return now >= base ? int64_t(now - base) : 0;
}

OwnedCaps CurrentSinkCaps(GstElement* sink)
{
    if (!sink)
        return {};
    OwnedPad pad(gst_element_get_static_pad(sink, "sink"));
    // Null until the pad has negotiated caps.
    return OwnedCaps(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
}

GstCaps* FilteredCaps(OwnedCaps caps, GstCaps* filter)
{
    if (!filter)
        return caps.release();
    // The filter comes first so its order of preference survives. The result is a new reference,
    // and `caps` is released on return.
    return gst_caps_intersect_full(filter, caps.get(), GST_CAPS_INTERSECT_FIRST);
}

gboolean VideoFrameSizeOfOutput(GstBaseTransform*, GstPadDirection direction, GstCaps*, gsize, GstCaps* othercaps,
                                gsize* othersize)
{
    GstVideoInfo info;
    // Only the sink-to-source direction is answered, from the output caps alone: 640 × 360 BGRx is
    // 921600 bytes. The input size is not consulted.
    if (direction != GST_PAD_SINK || !gst_video_info_from_caps(&info, othercaps))
        return FALSE;
    *othersize = GST_VIDEO_INFO_SIZE(&info);
    return TRUE;
}
