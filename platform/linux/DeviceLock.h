// Linux side of DeviceLock (platform/DeviceLock.h): where a box's lock lives.
#pragma once

#include <string>

namespace platform {

// The lock file of a (non-simulated) box locator: "$XDG_RUNTIME_DIR/" (or
// "/tmp/" when that is unset or empty) + "zemk-r4b-update-" + the locator with
// every character but [A-Za-z0-9.-] replaced by '_' (at most 48 characters) +
// "-" + 16 hex digits of the 64-bit FNV-1a hash of the locator's UTF-8 bytes
// + ".lock". Equal locators give equal names in every process and build.
std::string DeviceLockFileName(const std::wstring& devicePath);

}  // namespace platform
