/*
 * Rewrites each buffer's timestamp on a source's output pad to a capture time in the running time
 * of the source's pipeline. KeepCaptureTimes hangs a buffer probe on the pad, with a Stamping of
 * its own that the probe deletes when it goes. For every buffer, StampBuffer reads the running
 * time now and the buffer's duration, asks the timeline for the capture time, and writes it only
 * when it differs from the buffer's own. The timeline keeps its offset, previous time and previous
 * end between calls, so buffers must reach it in stream order.
 */
#include "CaptureTimes.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"

#include <gst/audio/audio.h>

#include <algorithm>

// A source's time counts as taken now when it lies at most kEarliestAhead after the arrival and at
// most kLongestHold before it. At an arrival of 5 s, 3.9 s fails, while 4.2 s and 5.01 s pass.
bool CaptureTimeline::Plausible(GstClockTime time, GstClockTime arrival) const
{
    return time <= arrival + kEarliestAhead && time + kLongestHold >= arrival;
}

GstClockTime CaptureTimeline::CaptureTime(GstClockTime pts, GstClockTime duration, GstClockTime arrival)
{
    // Capped at the arrival, so `arrival - held` below never goes under zero.
    const GstClockTime held = GST_CLOCK_TIME_IS_VALID(duration) ? std::min(duration, arrival) : 0;
    GstClockTime time = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        // Once found, the offset applies to every later stamp. A shifted time below zero counts as
        // implausible and finds a new offset.
        const gint64 shifted = gint64(pts) + (haveOffset ? offset : 0);
        if (shifted >= 0 && Plausible(GstClockTime(shifted), arrival)) {
            time = GstClockTime(shifted);
        } else {
            // Another clock, or a count that started again: carried over from here on, so
            // the source's own spacing of its buffers is kept.
            offset = gint64(arrival - held) - gint64(pts);
            haveOffset = true;
            time = arrival - held;
        }
    } else {
        // A 20 ms block arriving at 1.030 s starts at 1.010 s. If the previous block ended at
        // 1.000 s, the 10 ms lies within kSoundSlack and the block starts at 1.000 s instead.
        time = arrival - held;
        // Sound follows on without a gap or an overlap while the arrivals agree.
        if (kind == Kind::Sound && GST_CLOCK_TIME_IS_VALID(lastEnd)
            && (time > lastEnd ? time - lastEnd : lastEnd - time) <= kSoundSlack)
            time = lastEnd;
    }
    // Never back in time: the recorder takes capture times as they come.
    if (GST_CLOCK_TIME_IS_VALID(last) && time < last)
        time = last;
    // The clamped time, not the computed one, is what the next buffer is measured against, and
    // lastEnd follows from it. With no known duration, the next sound block is placed by its
    // arrival alone.
    last = time;
    lastEnd = GST_CLOCK_TIME_IS_VALID(duration) ? time + duration : GST_CLOCK_TIME_NONE;
    return time;
}

namespace {

// One source's timeline, plus whether its replaced timestamps have been logged; owned by the
// probe.
struct Stamping {
    CaptureTimeline timeline;
    // Only the first replacement is logged, so a source that never stamps does not log every
    // buffer.
    bool told = false;
};

// The running time now of the pipeline `element` plays in; false while it has no clock.
bool RunningTimeOf(GstElement* element, GstClockTime& now)
{
    OwnedClock clock(gst_element_get_clock(element));
    if (!clock)
        return false;
    const GstClockTime time = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(element);
    // A clock behind the base time gives 0 rather than wrapping below zero.
    now = time > base ? time - base : 0;
    return true;
}

// The duration of a buffer: its own, or for raw sound the length of its samples.
GstClockTime DurationOf(GstPad* pad, GstBuffer* buffer)
{
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_BUFFER_DURATION(buffer);
    OwnedCaps caps(gst_pad_get_current_caps(pad));
    // Only the first structure of the current caps is looked at; without caps, nothing is known.
    if (!caps || gst_caps_is_empty(caps.get())
        || !gst_structure_has_name(gst_caps_get_structure(caps.get(), 0), "audio/x-raw"))
        return GST_CLOCK_TIME_NONE;
    GstAudioInfo audio;
    if (!gst_audio_info_from_caps(&audio, caps.get()) || GST_AUDIO_INFO_BPF(&audio) <= 0
        || GST_AUDIO_INFO_RATE(&audio) <= 0)
        return GST_CLOCK_TIME_NONE;
    // 48 kHz stereo S16 has 4 bytes a frame, so 3840 bytes are 960 frames, and 960 × GST_SECOND /
    // 48000 = 20 ms. Trailing bytes short of a whole frame are dropped by the division.
    const gsize frames = gst_buffer_get_size(buffer) / gsize(GST_AUDIO_INFO_BPF(&audio));
    return gst_util_uint64_scale_int(frames, GST_SECOND, GST_AUDIO_INFO_RATE(&audio));
}

GstPadProbeReturn StampBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* stamping = static_cast<Stamping*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // The parent element supplies the clock and base time. Without it, or while its pipeline has
    // no clock, the buffer passes unchanged.
    OwnedElement element(gst_pad_get_parent_element(pad));
    GstClockTime now = 0;
    if (!buffer || !element || !RunningTimeOf(element.get(), now))
        return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = DurationOf(pad, buffer);
    const GstClockTime time = stamping->timeline.CaptureTime(pts, duration, now);
    // Buffers whose own stamp is kept go through untouched, with no copy made.
    if (time != pts) {
        // The writable buffer may be a copy that replaces the original, so it is put back into the
        // probe info for the pad to push on.
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = time;
        // DTS is cleared so it cannot contradict the new PTS.
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        // A duration derived from the sound caps is stored too, matching what the timeline used
        // for lastEnd.
        if (GST_CLOCK_TIME_IS_VALID(duration))
            GST_BUFFER_DURATION(buffer) = duration;
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        if (!stamping->told) {
            stamping->told = true;
            qCInfo(lcSession).noquote() << "timestamps of" << GST_OBJECT_NAME(element.get())
                                        << (GST_CLOCK_TIME_IS_VALID(pts) ? "are not in the pipeline's running time"
                                                                         : "are missing")
                                        << "- capture times come from the pipeline's clock";
        }
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

void KeepCaptureTimes(GstElement* source, CaptureTimeline::Kind kind)
{
    OwnedPad pad(gst_element_get_static_pad(source, "src"));
    if (!pad) {
        qCWarning(lcSession) << "the source" << GST_OBJECT_NAME(source) << "has no output to take capture times from";
        return;
    }
    // The probe, not this function, keeps the Stamping; the destroy notify frees it when the probe
    // is removed or the pad goes away.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &StampBuffer, new Stamping{CaptureTimeline(kind)},
                      [](gpointer data) { delete static_cast<Stamping*>(data); });
}
