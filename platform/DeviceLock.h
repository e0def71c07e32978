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
// On Windows the lock is a named mutex in the Global namespace, which
// instances of every user and session meet, owned by a thread of the lock's
// own (platform/windows/DeviceLock.cpp): only that thread can release it,
// no other user may change or remove it, and the system hands it on when
// its holder dies. There nothing else keeps a second instance off the box (the
// device path stays shared), so every lock error refuses the box.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class DeviceLockError {
    None,
    HeldByAnother,  // another instance holds the box: the box is refused
    // The lock cannot be had safely (its name is taken by an object that is
    // not a lock of this tool, or the lock cannot be opened or taken) and
    // nothing else would keep other instances off the box: the box is
    // refused; the reason names the lock's object. (Windows)
    Untrusted,
    // No safe lock file could be had; the reason says why. The box is still
    // updated: the lock on its open node keeps other instances off it while
    // it is on the bus. (Linux)
    Unusable,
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
    // else holds it, otherwise why the lock could not be had) and `error`
    // (if given) which kind of failure it was. Acquiring while already
    // holding a lock releases the old lock first. Acquire and Release may be
    // called on different threads (one at a time).
    bool Acquire(const std::wstring& boxKey, std::wstring* reason, DeviceLockError* error = nullptr);

    // Gives the lock up; nothing happens when none is held. Idempotent.
    void Release();

    bool IsHeld() const;

private:
    struct State;  // the platform's lock handle
    std::unique_ptr<State> m_state;
};

}  // namespace platform
