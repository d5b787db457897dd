#pragma once
// Telling the user, once, that the synthetic device description cannot be used.

#include "DeviceDescription.h"

namespace testdevices {

// The environment variable that names the description file.
inline constexpr const char* kDescriptionVariable = "VISTREL_SYNTHETIC_DEVICES";

// Prints the problems of a description file on stderr, each distinct message once per
// process (the device monitor reads the file at every probe).
void ReportProblemsOnce(const std::string& fileName, const DescriptionSet& set);

// The devices of the file named by the environment variable; nothing (and no message) when
// the variable is unset, nothing and a message when the file cannot be used.
DescriptionSet LoadDescribedDevices();

}  // namespace testdevices
