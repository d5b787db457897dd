#pragma once
#include <cstdint>

// Milliseconds on a clock that never jumps (the recording clock counts on it).
int64_t MonotonicMs();
