#pragma once
// Frame rates as GStreamer caps give them: the rates a framerate field lists, and the choice of
// the rate a camera runs at for the rate the program asks for. Pure functions: any thread.

#include <gst/gst.h>

#include <optional>
#include <utility>
#include <vector>

// A rate as numerator/denominator frames per second.
using FrameRate = std::pair<int, int>;

// Each rate a framerate field lists: the rate itself, each rate of a list, or both ends of a
// range, in that order; zero and negative rates included as they stand. Any thread.
std::vector<FrameRate> ListedRates(const GValue* rates);

// The rates a framerate field lets a camera run at, for a request of n/d: each listed rate, and
// of a range its ends and the rate asked for when it lies inside. Zero rates are left out.
// Any thread.
std::vector<FrameRate> RatesToChooseFrom(const GValue* rates, int n, int d);

// Whether rate `a` suits a request of n/d better than rate `b`: a rate that reaches the request
// beats one that does not; of two that reach it the lower, of two that do not the higher.
// Any thread.
bool BetterRate(FrameRate a, FrameRate b, int n, int d);

// The rate a camera offering `offered` (the device's caps narrowed to the chosen format and size;
// the camera may list the size more than once, with lists or ranges of rates) runs at for a
// request of n/d: of all its rates the lowest that reaches the request, else its fastest. A zero
// rate (variable) is never chosen; none when no structure offers a usable rate. Any thread.
std::optional<FrameRate> ChooseFrameRate(const GstCaps* offered, int n, int d);
