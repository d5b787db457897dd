#pragma once
// How the program writes a length of time: the recording clock and the messages that name
// how long a recording is.

#include <QString>

#include <cstdint>

// "ЧЧ:ММ:СС" of a duration in whole seconds, hours not wrapped; a negative duration is 0.
QString FormatDuration(int64_t milliseconds);
