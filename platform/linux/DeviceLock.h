// Linux side of DeviceLock (platform/DeviceLock.h): where a box's lock lives.
#pragma once

#include <string>

namespace platform {

// The file name of a box's lock inside the lock folder: "zemk-r4b-update-" +
// the key with every character but [A-Za-z0-9.-] replaced by '_' (at most 48
// characters) + "-" + 16 hex digits of the 64-bit FNV-1a hash of the key's
// UTF-8 bytes + ".lock". Equal keys give equal names in every process and build.
std::string DeviceLockBaseName(const std::wstring& boxKey);

// The lock folder, opened (O_DIRECTORY) and checked: `runtimeDir` when it is
// an absolute path of a directory owned by the effective user with no access
// for group or others; otherwise `home` + "/.cache/zemk-r4b-update", created
// (with "/.cache") with mode 0700 when missing and then held to the same
// rules, never followed through a link. `fd` is -1 when neither will do;
// `reason` then says why.
struct LockFolder {
    int fd = -1;
    std::string name;
    std::string reason;
};
LockFolder OpenLockFolder(const char* runtimeDir, const std::string& home);

// The lock folder of this process: $XDG_RUNTIME_DIR and the home folder of
// the effective user's account (not $HOME, which sudo may leave naming the
// invoking user's home).
LockFolder OpenLockFolder();

}  // namespace platform
