#pragma once
// Capture times in the session's running time, whatever timestamps a source brings.
//
// The recorder places every frame and every block of sound by its capture time, measured in
// the running time of the capture pipelines (their shared clock less their base time). Not
// every source keeps to that: PipeWire's source (0.3) leaves its buffers without timestamps
// when the node it reads gives none, a device may stamp them in a clock of its own, or restart
// its count. A source's times are therefore kept only while they are plausible for a buffer
// arriving now (not in the future, not older than a device may hold a buffer); otherwise its
// times are carried over into the running time by the offset found at the first implausible
// one, and a buffer without a time gets its arrival: a frame when it arrived, sound when its
// first sample was taken, following on the previous block without a gap while arrivals agree.
//
// Not thread-safe: one timeline serves one stream, on that stream's streaming thread.

#include <gst/gst.h>

class CaptureTimeline {
public:
    enum class Kind { Picture, Sound };

    // How far behind its arrival a source's own time may lie and still be taken as it is
    // (a device's buffering), and how far ahead (scheduling noise).
    static constexpr GstClockTime kLongestHold = GST_SECOND;
    static constexpr GstClockTime kEarliestAhead = 20 * GST_MSECOND;
    // Sound blocks follow on the previous one while their arrival agrees within this: sound
    // servers deliver in bursts, and a block that arrives late was still taken in its turn.
    static constexpr GstClockTime kSoundSlack = 250 * GST_MSECOND;

    explicit CaptureTimeline(Kind kind) : kind(kind) {}

    // The capture time of a buffer stamped `pts` (GST_CLOCK_TIME_NONE: no stamp) lasting
    // `duration` (GST_CLOCK_TIME_NONE: unknown), arriving at running time `arrival`.
    GstClockTime CaptureTime(GstClockTime pts, GstClockTime duration, GstClockTime arrival);

private:
    bool Plausible(GstClockTime time, GstClockTime arrival) const;

    Kind kind;
    bool haveOffset = false;
    gint64 offset = 0;                          // added to the source's own times
    GstClockTime lastEnd = GST_CLOCK_TIME_NONE; // sound: where the previous block ended
    GstClockTime last = GST_CLOCK_TIME_NONE;    // the previous capture time given
};

// Gives every buffer leaving `source`'s output pad its capture time in the running time of the
// pipeline the source plays in (it uses that pipeline's clock and base time). Call once, from
// the thread building the pipeline, before it plays.
void KeepCaptureTimes(GstElement* source, CaptureTimeline::Kind kind);
