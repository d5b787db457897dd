#pragma once
// Results of the capture engine's operations, in the COM style the rest of the program expects:
// negative is a failure, 0 success, 1 when there was nothing to act on or nothing was found.

#include <cstdint>

using MediaResult = int32_t;

inline constexpr MediaResult kMediaOk = 0;
inline constexpr MediaResult kMediaFalse = 1;
inline constexpr MediaResult kMediaFail = static_cast<int32_t>(0x80004005u);
inline constexpr MediaResult kMediaNoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr MediaResult kMediaNotImplemented = static_cast<int32_t>(0x80004001u);
inline constexpr MediaResult kMediaInvalidArgument = static_cast<int32_t>(0x80070057u);
inline constexpr MediaResult kMediaDeviceGone = static_cast<int32_t>(0x80070015u);  // device not ready

inline constexpr bool MediaSucceeded(MediaResult result) { return result >= 0; }
inline constexpr bool MediaFailed(MediaResult result) { return result < 0; }
