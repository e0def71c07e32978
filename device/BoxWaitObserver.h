// Told when an update operation starts and ends a wait for the box to come
// back on the bus: the pause while it restarts plus WaitReopen's polling.
// Called on the thread that runs the operation; must not call back into the
// device. Nothing is deleted through it.
#pragma once

#include <cstdint>

// The two parts of a wait for the box, each with its own bound: the fixed
// pause while the box restarts, then WaitReopen's polling for the mode it
// should come back in.
enum class BoxWaitKind : int32_t {
    Restart = 1,              // the pause; bound = the pause
    ReturnAsLoader = 2,       // WaitReopen(true); bound = the re-open limit
    ReturnAsMainProgram = 3,  // WaitReopen(false); bound = the re-open limit
};

enum class BoxWaitState : int32_t {
    Started = 0,  // elapsedMs 0
    Running = 1,  // at least once a second during the pause, after each re-open attempt
    Ended = 2,    // `back` says how a return ended; a pause always ends so
};

struct BoxWaitProgress {
    BoxWaitKind kind = BoxWaitKind::Restart;
    BoxWaitState state = BoxWaitState::Started;
    uint32_t elapsedMs = 0;  // since this part started, on the tool's clock
    uint32_t boundMs = 0;    // what this part may take at most
    bool back = false;       // Ended: the pause is over / the box came back in the mode asked for

    bool operator==(const BoxWaitProgress&) const = default;
};

class IBoxWaitObserver {
public:
    virtual void OnBoxWaitStarted() = 0;
    // `back`: the box came back in the mode asked for within the limit.
    virtual void OnBoxWaitEnded(bool back) = 0;
    // Each answer to VER while the observer is set: the version of the program
    // the box runs (main program or loader), as the box sent it.
    virtual void OnVersionAnswer(uint32_t version) { (void)version; }
    // Each part of the wait as it goes, between OnBoxWaitStarted and
    // OnBoxWaitEnded: Started, Running..., Ended for the pause, then for the
    // return (a direct WaitReopen reports its return alone).
    virtual void OnBoxWaitProgress(const BoxWaitProgress& progress) { (void)progress; }

protected:
    ~IBoxWaitObserver() = default;
};
