#pragma once
// The free-space rule of recordings: at least 100 MiB available to this user in the video
// folder.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

inline constexpr uint64_t kMinimumFreeMiB = 100;

// Bytes available to this user (statvfs f_bavail) on the file system that holds `folder`, or
// the nearest existing folder above it when it does not exist yet; nothing when that fails.
std::optional<uint64_t> FreeBytesAvailable(const QString& folder);
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const QString& folder)>;

// False only when the query succeeded and found less than 100 MiB; a failed query lets the
// recording go ahead.
bool EnoughSpaceToRecord(std::optional<uint64_t> freeBytes);
