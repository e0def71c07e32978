// Told when an update operation starts and ends a wait for the box to come
// back on the bus: the pause while it restarts plus WaitReopen's polling.
// Called on the thread that runs the operation; must not call back into the
// device. Nothing is deleted through it.
#pragma once

#include <cstdint>

class IBoxWaitObserver {
public:
    virtual void OnBoxWaitStarted() = 0;
    // `back`: the box came back in the mode asked for within the limit.
    virtual void OnBoxWaitEnded(bool back) = 0;
    // Each answer to VER while the observer is set: the version of the program
    // the box runs (main program or loader), as the box sent it.
    virtual void OnVersionAnswer(uint32_t version) { (void)version; }

protected:
    ~IBoxWaitObserver() = default;
};
