// Windows side of DeviceLock (platform/DeviceLock.h): the name of a box's lock.
#pragma once

#include <string>

namespace platform {

// The name of a box's lock object (a mutex) in the namespace that every
// session and user of the machine shares: "Global\zemk-r4b-update-" + the key
// with every character but [A-Za-z0-9.-] replaced by '_' (at most 48
// characters) + "-" + 16 hex digits of the 64-bit FNV-1a hash of the key's
// UTF-8 bytes (as the Linux lock file's name). Equal keys give equal names in
// every process and build; no name holds a backslash after the namespace or
// outgrows MAX_PATH.
std::wstring DeviceLockObjectName(const std::wstring& boxKey);

}  // namespace platform
