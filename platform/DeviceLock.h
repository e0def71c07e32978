// One instance per box: an advisory lock on a physical box, named by its key
// (platform::HidBoxIdentity::Key(), e.g. "hid:1209:0001:port=usb-0000:00:14.0-1"),
// held from a device's Open to its Close, so that two runs of the tool never
// drive the same box at once, also while the box is off the bus restarting.
//
// The lock conflicts between processes and also between two DeviceLock
// objects of one process. Keys of the simulated bus ("sim:...") name boxes
// that exist only inside their own process; their locks conflict within the
// process only, so separate test programs never refuse each other.
//
// On Linux the lock is flock(2) on a file in a folder only the user can
// write: $XDG_RUNTIME_DIR when that is a directory of the user with no access
// for anyone else, otherwise the private folder ~/.cache/zemk-r4b-update of
// the effective user (created with mode 0700 and checked), never a shared
// folder. The kernel drops the lock when the process ends, however it ends.
// Lock files are left in place: removing one would let a second instance lock
// a fresh file while the first still holds the old one. A lock file reaches
// only the runs of one user; runs of other users are kept off the box by the
// lock the device also takes on its open node (HidOpenOptions::exclusive).
//
// On Windows the lock is a named semaphore of count one in the Global
// namespace (platform/windows/DeviceLock.cpp), which instances of every user
// and session meet; the system drops it with the process.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class DeviceLockError {
    None,
    HeldByAnother,  // another instance holds the box: the only error that refuses a box
    Unusable,       // no safe lock file could be had; the reason says why
};

class DeviceLock {
public:
    DeviceLock();
    ~DeviceLock();  // releases a held lock
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of the box `boxKey` without waiting. True: this object
    // holds it until Release. False: not taken; `reason` (if given) holds one
    // line that says why ("Another instance is updating ..." when someone
    // else holds it, or why no lock file could be used) and `error` (if
    // given) which of the two it was. Acquiring while already holding a lock
    // releases the old lock first.
    bool Acquire(const std::wstring& boxKey, std::wstring* reason, DeviceLockError* error = nullptr);

    // Gives the lock up; nothing happens when none is held. Idempotent.
    void Release();

    bool IsHeld() const;

private:
    struct State;  // the platform's lock handle
    std::unique_ptr<State> m_state;
};

}  // namespace platform
