// One instance per box: an advisory lock on a box's locator (its device path,
// e.g. "hid:1209:0001:SN0001"), held from a device's Open to its Close, so
// that two runs of the tool never drive the same box at once.
//
// The lock conflicts between processes and also between two DeviceLock
// objects of one process. Locators of the simulated bus ("sim:...") name boxes
// that exist only inside their own process; their locks conflict within the
// process only, so separate test programs never refuse each other.
//
// On Linux the lock is flock(2) on a file in $XDG_RUNTIME_DIR (or /tmp when
// that is unset), named "zemk-r4b-update-<readable part>-<hash>.lock". The
// kernel drops the lock when the process ends, however it ends. Lock files are
// left in place: removing one would let a second instance lock a fresh file
// while the first still holds the old one.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DeviceLock {
public:
    DeviceLock();
    ~DeviceLock();  // releases a held lock
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of `devicePath` without waiting. True: this object holds
    // it until Release. False: not taken; `reason` (if given) holds one line
    // that says why ("Another instance of the tool is updating this box ..."
    // when someone else holds it, or why the lock file could not be opened).
    // Acquiring while already holding a lock releases the old lock first.
    bool Acquire(const std::wstring& devicePath, std::wstring* reason);

    // Gives the lock up; nothing happens when none is held. Idempotent.
    void Release();

    bool IsHeld() const;

private:
    struct State;  // the platform's lock handle
    std::unique_ptr<State> m_state;
};

}  // namespace platform
